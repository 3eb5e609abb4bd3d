#include "workflow/RecordingJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/krvDeviceTypes.h"
#include "platform/Readable.h"
#include "platform/Text.h"
#include "workflow/MediaText.h"

namespace workflow {
namespace {

using namespace std::chrono_literals;

constexpr auto kEngineWait = 100ms;

// A PATH as the compilation takes it.
struct Source {
  std::string Path;
  bool IsFolder = false;
  std::string RootName;  // of a folder: its name in the root of the disc
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string CountOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

bool IsOverwritableMedium(uint8_t type) {
  return type == engine::mtDVDRAM || type == engine::mtDVDPLUSRW || type == engine::mtBDRE;
}

bool IsDvdRw(uint8_t type) {
  return type == engine::mtDVDRW || type == engine::mtDVDRWRO || type == engine::mtDVDRWSR;
}

std::string FolderName(const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p.filename().string();
}

engine::TCheckReport FindingsReadersSee(const engine::TCheckReport& report, bool iso9660Names) {
  const bool onlyView = std::all_of(report.Views.begin(), report.Views.end(),
                                    [](engine::TCheckView view) { return view == engine::TCheckView::ISO9660; });
  if (iso9660Names || onlyView) return report;
  engine::TCheckReport seen = report;
  std::erase_if(seen.Names, [](const engine::TCheckedName& name) { return name.View == engine::TCheckView::ISO9660; });
  for (engine::TCheckedLink& link : seen.Links) std::erase(link.Missing, engine::TCheckView::ISO9660);
  return seen;
}

bool ChangesAnything(const engine::TCheckReport& findings) {
  return !findings.Names.empty() || !findings.LeftOut.empty() || findings.LinksMissingFromViews() > 0;
}

bool MakeDriveReady(engine::TKorvendPro& kvnd) {
  constexpr int kAttempts = 4;
  bool loaded = false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (kvnd.TestUnitReady()) return true;
    const std::string sense = kvnd.DescribeLastSense();
    if (sense.starts_with("06/28") || sense.starts_with("06/29")) continue;
    if (sense.starts_with("02/3A/02") && !loaded) {
      loaded = true;
      kvnd.LoadMedia(false);  // waits until the tray is in
      continue;
    }
    return false;
  }
  return false;
}

TRecordingJob::TRecordingJob(engine::TKorvendPro& kvnd, TRecordingRequest request, TJobHandler& handler)
    : kvnd_(kvnd), request_(std::move(request)), handler_(handler) {}

bool TRecordingJob::Refuse(TRefusal why, std::string text) {
  refusal_ = why;
  refusalText_ = std::move(text);
  return false;
}

bool TRecordingJob::StopIfCancelled() {
  if (!cancelled_) return false;
  return !Refuse(TRefusal::Cancelled, "Aborted by user");
}

void TRecordingJob::Cancel() {
  cancelled_ = true;
  // Stops a tree walk, the import, the linking or the layout that runs, or
  // the recording once it started.
  kvnd_.Abort();
}

void TRecordingJob::SmartReferencesDone(bool failed, int64_t savedBytes) {
  smartRefSaved_ = savedBytes;
  smartRefs_ = failed ? 2 : 1;
}

bool TRecordingJob::Prepare() {
  if (StopIfCancelled()) return false;
  if (request_.Target == TTarget::Disc) {
    if (!InspectMedium()) return false;
    if (RecordsAsImage()) return CheckRoomForImage() && !StopIfCancelled();
    if (!DecidePlacement()) return false;
  } else {
    placement_ = TPlacement::Blank;
  }
  // An abort requested before the compilation was emptied belongs to
  // nothing that follows.
  kvnd_.ClearFiles();
  kvnd_.SetReplaceFile(true);
  kvnd_.SetRecordLeftOut(request_.CheckNames);
  if (cancelled_) kvnd_.Abort();
  if (!KeepFilesOnDisc() || StopIfCancelled()) return false;
  if (!BuildCompilation() || StopIfCancelled()) return false;
  if (!ApplySettings()) return false;
  if (request_.Compilation.Dedupe && !StoreIdenticalFilesOnce()) return false;
  if (StopIfCancelled()) return false;
  if (request_.CheckNames && !CheckNames()) return false;
  if (!LayOut() || !Fits() || StopIfCancelled()) return false;
  TellWhereItGoes();
  TellAboutLinks();
  return true;
}

bool TRecordingJob::Check(engine::TCheckReport& report) {
  checkOnly_ = true;
  if (StopIfCancelled()) return false;
  if (request_.Target == TTarget::Disc && !InspectMedium()) return false;
  kvnd_.ClearFiles();
  kvnd_.SetReplaceFile(true);
  kvnd_.SetRecordLeftOut(true);
  if (cancelled_) kvnd_.Abort();
  if (!BuildCompilation() || !ApplySettings() || StopIfCancelled()) return false;
  handler_.StepBegins(TStep::Check);
  report = kvnd_.CheckCompilation(request_.Target == TTarget::Disc ? int64_t{medium_.Free} : -1);
  return !StopIfCancelled();
}

// --- The medium ---

TRefusal TRecordingJob::LookAtMedium(std::string& problem) {
  medium_.Type = kvnd_.GetMediaType();
  if (medium_.Type == engine::mtUNKNOWN && !kvnd_.TestUnitReady()) {
    problem = "no medium in the drive: " + EngineErrorText(kvnd_);
    return TRefusal::NoMedium;
  }
  if (!kvnd_.IsWritable()) {
    problem = "the medium in the drive (" + MediaDisplayName(medium_.Type) +
              ") cannot be written: it is not recordable or it is closed";
    return TRefusal::NotWritable;
  }
  medium_.Total = static_cast<uint32_t>(std::max(kvnd_.GetTotalBlocks(), 0));
  medium_.Free = kvnd_.GetFreeBlocks();
  medium_.Used = medium_.Total > medium_.Free ? medium_.Total - medium_.Free : 0;
  return TRefusal::None;
}

// A drive that is no recorder is refused at once; an empty tray or a medium
// that cannot be written is put to the user, who may insert another disc.
bool TRecordingJob::InspectMedium() {
  handler_.StepBegins(TStep::InspectMedium);
  if (!kvnd_.IsWriter()) return Refuse(TRefusal::NotRecorder, "the drive cannot write any medium: it is not a recorder");
  for (;;) {
    std::string problem;
    MakeDriveReady(kvnd_);
    const TRefusal found = LookAtMedium(problem);
    if (found == TRefusal::None) return true;
    if (StopIfCancelled()) return false;
    if (!handler_.AskForMedium(problem)) return Refuse(found, problem);
    if (StopIfCancelled()) return false;
  }
}

bool TRecordingJob::DecidePlacement() {
  if (medium_.Used == 0) {
    placement_ = TPlacement::Blank;
  } else if (IsDvdRw(medium_.Type)) {
    placement_ = TPlacement::FormatsAnew;
    if (!request_.Disc.OverwriteDvdRw && !handler_.AskOverwriteDvdRw(medium_.Used)) {
      return Refuse(TRefusal::DvdRwHoldsData, "the DVD-RW holds data, which the recording would format away");
    }
  } else if (IsOverwritableMedium(medium_.Type)) {
    placement_ = TPlacement::BehindVolume;
  } else {
    placement_ = TPlacement::NewSession;
  }
  return !StopIfCancelled();
}

bool TRecordingJob::RecordsAsImage() const { return !request_.SourceImage.empty() || request_.SourceSectors > 0; }

// The sectors of the image file to record; false (refused) when it is none.
bool TRecordingJob::ImageFileSectors(const std::string& image) {
  struct stat st;
  if (stat(image.c_str(), &st) != 0) {
    return Refuse(TRefusal::BadSource, "cannot open " + Quoted(image) + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    return Refuse(TRefusal::BadSource, Quoted(image) + " is no image file: it is empty or not a file");
  }
  sectors_ = static_cast<uint32_t>(
      std::min<uint64_t>((static_cast<uint64_t>(st.st_size) + engine::kSectorSize - 1) / engine::kSectorSize, UINT32_MAX));
  return true;
}

// An image file starts a medium at sector 0: a sequential medium holding
// sessions cannot take it, and a rewritable one holding data is overwritten
// only when asked.
bool TRecordingJob::CheckRoomForImage() {
  if (request_.SourceSectors > 0) {
    sectors_ = request_.SourceSectors;
  } else if (!ImageFileSectors(request_.SourceImage)) {
    return false;
  }
  const bool overwrites = IsOverwritableMedium(medium_.Type) || IsDvdRw(medium_.Type);
  placement_ = medium_.Used > 0 ? TPlacement::FormatsAnew : TPlacement::Blank;
  if (medium_.Used > 0 && !overwrites) {
    return Refuse(TRefusal::MediumNotBlank,
                  "the medium already holds a session; an image file is written from sector 0 and needs a blank medium");
  }
  if (medium_.Used > 0 && !request_.Disc.OverwriteDvdRw && !handler_.AskOverwriteDvdRw(medium_.Used)) {
    return Refuse(TRefusal::DvdRwHoldsData, "the medium holds data, which the image would overwrite from sector 0");
  }
  const uint32_t room = overwrites ? medium_.Total : medium_.Free;
  if (sectors_ > room) return Refuse(TRefusal::TooLarge, "Data exceeds the size of the media");
  return ApplySettings();
}

// --- The compilation ---

// The files of the last session join the compilation before the new ones.
// The UDF bridge describes only data of the new volume, so it is refused
// when old files are kept.
bool TRecordingJob::KeepFilesOnDisc() {
  const bool appends = placement_ == TPlacement::BehindVolume || placement_ == TPlacement::NewSession;
  if (!appends || !request_.Disc.KeepFilesOnDisc) return true;
  if (request_.Compilation.Udf) {
    return Refuse(TRefusal::UdfHidesOldFiles, "the UDF bridge cannot show the files already on the disc");
  }
  handler_.StepBegins(TStep::ReadDisc);
  if (!kvnd_.ImportSession()) {
    if (StopIfCancelled()) return false;
    std::string text = "cannot read the files already on the disc";
    const std::string& problem = kvnd_.GetImportOutcome().Problem;
    if (!problem.empty()) text += ": " + problem;
    return Refuse(TRefusal::ImportFailed, text);
  }
  const engine::TImportOutcome& outcome = kvnd_.GetImportOutcome();
  imported_ = outcome.Read;
  if (!imported_) return true;  // nothing recorded yet
  handler_.Imported(outcome);
  // The new volume would hide what could not be imported: named like the
  // new entries that cannot be taken.
  for (const engine::TLeftOutEntry& entry : outcome.LeftOutEntries) {
    leftOuts_.push_back({platform::WideToAnsi(entry.Path), entry.Reason, true});
  }
  // The outcome names only the first of them; the count goes on.
  const size_t named = outcome.LeftOutEntries.size();
  if (outcome.LeftOut > 0 && static_cast<size_t>(outcome.LeftOut) > named) {
    const size_t unnamed = static_cast<size_t>(outcome.LeftOut) - named;
    leftOuts_.push_back({"...", "and " + CountOf(unnamed, "entry", "entries") + " more that cannot be kept", true});
  }
  return true;
}

// The front end's rule for names, then the image file being made, which
// is never taken into itself.
// An entry that cannot be read is left out rather than failing the
// recording half-way; a file is named in unreadable (a folder is named by
// the source check, which lists it). Whether it can be read is told from
// the listing's owner and mode where they settle it (platform/Readable),
// so that a walk into an image file asks the kernel nothing more per file;
// a recording onto a disc asks the kernel about every file, so that one an
// access control list denies is named before the disc is spent, not found
// half-way through the recording.
engine::TAddFileEvent TRecordingJob::AddFileRule(std::vector<LeftOut>& unreadable) {
  engine::TAddFileEvent own = request_.AddFile;
  const bool toImage = request_.Target == TTarget::ImageFile;
  // A check keeps what cannot be read in the tree, where it names it; a
  // symbolic link is recorded, never read.
  const bool leaveOutUnreadable = !checkOnly_;
  return [own, toImage, leaveOutUnreadable, &unreadable,
          image = ImageFileTest(toImage ? request_.ImageFile : std::string())](
             engine::TKorvendPro* sender, const char16_t* path, engine::WIN32_FIND_DATAW& fd, bool& skip) {
    if (own) own(sender, path, fd, skip);
    if (path == nullptr || skip) return;
    if (toImage && image.IsImage(fd.cFileName, path)) {
      skip = true;
      return;
    }
    if ((fd.dwFileAttributes & platform::FILE_ATTRIBUTE_REPARSE_POINT) != 0) return;
    const bool folder = (fd.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool askKernel = !toImage;
    if (!askKernel && platform::ModeGrantsRead(fd.unixAttributes, folder, platform::AccessIds::OfProcess())) return;
    const std::string narrow = platform::WideToAnsi(path);
    if (platform::MayRead(fd.unixAttributes, folder, narrow.c_str(), askKernel)) return;
    if (!folder) unreadable.push_back({narrow, std::string("cannot read the file: ") + std::strerror(errno)});
    skip = leaveOutUnreadable;
  };
}

// Every PATH is added as a folder of the same name in the root, with its
// whole tree, or as a file in the root. The sources are checked at the same
// time, on a core of their own, against the engine's limits, so that what
// the tree would leave out is named with its reason.
bool TRecordingJob::BuildCompilation() {
  handler_.StepBegins(TStep::AddFiles);
  std::vector<Source> sources;
  std::unordered_map<std::string, int> folderNames;
  std::vector<LeftOut> changed;
  for (const std::string& path : request_.Paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (!request_.PathsMayHaveChanged) {
        return Refuse(TRefusal::BadSource, "cannot find " + Quoted(path) + ": " + std::strerror(errno));
      }
      changed.push_back({path, std::string("it is gone since it was added (") + std::strerror(errno) + ")"});
      continue;
    }
    if (request_.PathsMayHaveChanged && access(path.c_str(), S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK) != 0) {
      changed.push_back({path, std::string("it cannot be read any more (") + std::strerror(errno) + ")"});
      continue;
    }
    Source& source = sources.emplace_back(Source{path, S_ISDIR(st.st_mode), {}});
    if (!source.IsFolder && !S_ISREG(st.st_mode)) {
      return Refuse(TRefusal::BadSource,
                    "cannot add " + Quoted(path) + ": only folders and regular files can be recorded");
    }
    if (!source.IsFolder) continue;
    source.RootName = FolderName(path);
    if (source.RootName.empty() || source.RootName == "..") {
      return Refuse(TRefusal::BadSource, "cannot use " + Quoted(path) + " as a folder of the disc: it has no name");
    }
    ++folderNames[source.RootName];
  }

  ImageSources check(request_.Target == TTarget::ImageFile ? request_.ImageFile : std::string(),
                     {request_.LongNamesShortened, &cancelled_, request_.Compilation.FollowLinks});
  std::future<void> checked = std::async(std::launch::async, [&] {
    for (const Source& source : sources) {
      if (source.IsFolder) {
        check.CheckFolder(source.Path, source.RootName, folderNames[source.RootName] > 1);
      } else {
        check.CheckFile(source.Path);
      }
    }
  });
  std::vector<LeftOut> notTaken;
  kvnd_.SetFollowLinks(request_.Compilation.FollowLinks);
  const engine::TAddFileEvent frontEndsOwn = kvnd_.OnAddFile();
  std::vector<LeftOut> unreadable;
  kvnd_.SetOnAddFile(AddFileRule(unreadable));
  for (const Source& source : sources) {
    if (cancelled_) break;
    if (source.IsFolder) {
      if (!kvnd_.MakeDir("\\", source.RootName, source.Path) ||
          !kvnd_.InsertDir("\\" + source.RootName, source.Path, "*.*", true, false)) {
        notTaken.push_back({source.Path, "the folder could not be taken whole"});
      }
    } else if (!kvnd_.InsertFile("\\", source.Path)) {
      notTaken.push_back({source.Path, "the file could not be taken"});
    }
  }
  kvnd_.SetOnAddFile(frontEndsOwn);
  checked.get();
  if (StopIfCancelled()) return false;
  if (!check.Loops().empty()) {
    const size_t more = check.Loops().size() - 1;
    return Refuse(TRefusal::BadSource, "cannot follow the links: " + Quoted(check.Loops().front()) +
                                           " leads back to a folder that holds it" +
                                           (more ? " (and " + CountOf(more, "link", "links") + " more)" : ""));
  }
  std::vector<LeftOut> found;
  for (const LeftOut& leftOut : check.LeftOuts()) {
    if (leftOut.NotAFile) {
      handler_.Warn("left out: " + leftOut.Path + ": " + leftOut.Reason);
    } else {
      found.push_back(leftOut);
    }
  }
  found.insert(found.end(), unreadable.begin(), unreadable.end());
  found.insert(found.begin(), changed.begin(), changed.end());
  // The check names the entry and its reason; the tree's own refusal is
  // named only where the check found nothing inside that PATH.
  for (const LeftOut& leftOut : notTaken) {
    const bool named = std::any_of(found.begin(), found.end(), [&](const LeftOut& f) {
      return f.Path.compare(0, leftOut.Path.size(), leftOut.Path) == 0;
    });
    if (!named) found.push_back(leftOut);
  }
  leftOuts_.insert(leftOuts_.end(), found.begin(), found.end());
  if (checkOnly_ || leftOuts_.empty() || handler_.AskRecordWithoutLeftOuts(leftOuts_)) return true;
  const auto onDisc = static_cast<size_t>(
      std::count_if(leftOuts_.begin(), leftOuts_.end(), [](const LeftOut& l) { return l.OnDisc; }));
  if (onDisc == 0) {
    return Refuse(TRefusal::LeftOut, "it would miss " +
                                         CountOf(leftOuts_.size(), "folder or file", "folders or files") +
                                         " of those given");
  }
  return Refuse(TRefusal::LeftOut, "the new volume would miss " + CountOf(leftOuts_.size(), "entry", "entries") +
                                       ", " + std::to_string(onDisc) + " of them already on the disc");
}

bool TRecordingJob::ApplySettings() {
  const TCompilationSettings& c = request_.Compilation;
  kvnd_.SetVolumeIDW(c.Label);
  kvnd_.SetJolietFileSystem(c.Joliet);
  kvnd_.SetISO9660v1999FS(c.Iso1999);
  kvnd_.SetUDFBridge(c.Udf);
  kvnd_.SetRockRidge(c.RockRidge);
  kvnd_.SetKeepOwners(c.KeepOwners);
  kvnd_.SetCacheSize(c.CacheSizeMB);
  if (!ApplyBootSettings()) return false;
  const TDiscSettings& d = request_.Disc;
  kvnd_.SetVerify(d.Verify);
  if (request_.Target == TTarget::Disc) {
    kvnd_.SetTestWrite(d.TestWrite);
    kvnd_.SetFinalizeDisc(d.Finalize);
    kvnd_.SetBurnProof(d.BurnProof);
    if (d.SpeedKBs >= 0) kvnd_.SetSpeed(0, static_cast<uint16_t>(std::min(d.SpeedKBs, 0xFFFF)));
  }
  return true;
}

// The BIOS image is a file of the compilation where the compilation holds
// one at that path, else a file outside it.
bool TRecordingJob::ApplyBootImage() {
  const TCompilationSettings& c = request_.Compilation;
  kvnd_.SetBootLoadSectors(c.BootLoadSectors);
  kvnd_.SetBootInfoTable(c.BootInfoTable);
  if (c.BootImage.empty()) return true;
  if (c.BootEmulation != TBootEmulation::Floppy && c.BootImage.front() == '/' &&
      kvnd_.SetBootImageOnDisc(platform::AnsiToWide(c.BootImage))) {
    return true;
  }
  kvnd_.SetBootNoEmulation(false);
  kvnd_.SetBootImage(c.BootImage);
  // Taken with emulation: 2048 bytes or a floppy image.
  const bool floppy = kvnd_.BootImage() == c.BootImage && kvnd_.BootImageSize() != 2048;
  if (c.BootEmulation == TBootEmulation::Floppy) {
    if (floppy) return true;
    return Refuse(TRefusal::BadOption, "cannot use " + Quoted(c.BootImage) +
                                           " as floppy boot image: it must be readable and a 1.2, 1.44 or 2.88 MB "
                                           "floppy image");
  }
  if (floppy && c.BootEmulation == TBootEmulation::Auto) return true;
  kvnd_.SetBootNoEmulation(true);
  kvnd_.SetBootImage(c.BootImage);
  if (kvnd_.BootImage() == c.BootImage) return true;
  return Refuse(TRefusal::BadOption, "cannot use " + Quoted(c.BootImage) +
                                         " as boot image: it is neither a file of the disc nor a readable file "
                                         "of at most 1 GiB");
}

bool TRecordingJob::ApplyBootSettings() {
  const TCompilationSettings& c = request_.Compilation;
  if (!ApplyBootImage()) return false;
  if (!c.EfiBootImage.empty()) {
    kvnd_.SetEfiBootImage(c.EfiBootImage);
    if (kvnd_.EfiBootImage() != c.EfiBootImage) {
      return Refuse(TRefusal::BadOption, "cannot use " + Quoted(c.EfiBootImage) +
                                             " as EFI boot image: it must be readable, not empty and at most 1 GiB");
    }
  }
  const bool bootable = !c.BootImage.empty() || !c.EfiBootImage.empty();
  if (c.Hybrid && !bootable) {
    return Refuse(TRefusal::BadOption, "a hybrid image needs a boot image (--boot or --efi-boot)");
  }
  if (!c.BootCatalog.empty() && !bootable) {
    return Refuse(TRefusal::BadOption, "a boot catalog needs a boot image (--boot or --efi-boot)");
  }
  kvnd_.SetBootCatalogPath(platform::AnsiToWide(c.BootCatalog));
  kvnd_.SetHybridImage(c.Hybrid);
  if (!kvnd_.SetHybridMBRCode(c.Hybrid ? c.HybridMBR : std::string())) {
    return Refuse(TRefusal::BadOption, "cannot use " + Quoted(c.HybridMBR) +
                                           " as MBR boot code: it must be readable and of at most 512 bytes");
  }
  return true;
}

bool TRecordingJob::StoreIdenticalFilesOnce() {
  handler_.StepBegins(TStep::StoreIdenticalOnce);
  smartRefs_ = 0;
  if (!kvnd_.GenerateSmartReferences()) {
    return Refuse(TRefusal::StartFailed, EngineErrorText(kvnd_));
  }
  while (smartRefs_ == 0) handler_.WaitForEngine(kvnd_, kEngineWait);
  if (StopIfCancelled()) return false;
  if (smartRefs_ == 2) return Refuse(TRefusal::StartFailed, EngineErrorText(kvnd_));
  handler_.StoredIdenticalOnce(smartRefSaved_);
  return true;
}

bool TRecordingJob::CheckNames() {
  handler_.StepBegins(TStep::Check);
  const engine::TCheckReport report = kvnd_.CheckCompilation();
  if (StopIfCancelled()) return false;
  laidOut_ = report.LaidOut;
  if (laidOut_) sectors_ = kvnd_.GetSectorsToWrite();
  // A layout that fails or does not fit is refused below with its reason.
  if (!report.LaidOut || !ChangesAnything(FindingsReadersSee(report, request_.CheckIso9660Names))) return true;
  if (handler_.AskRecordDespiteCheck(report)) return true;
  return Refuse(TRefusal::Declined, "some names would be cut, renamed or left out");
}

bool TRecordingJob::LayOut() {
  if (laidOut_) return true;  // by the check, the same way
  handler_.StepBegins(TStep::Layout);
  if (kvnd_.PrepareImage() == 0) {
    if (StopIfCancelled()) return false;
    return Refuse(TRefusal::LayoutFailed, kvnd_.GetLastErrorText());
  }
  sectors_ = kvnd_.GetSectorsToWrite();
  return true;
}

bool TRecordingJob::Fits() {
  if (request_.Target != TTarget::Disc) return true;
  const uint32_t room = placement_ == TPlacement::FormatsAnew ? medium_.Total : medium_.Free;
  if (sectors_ > room) return Refuse(TRefusal::TooLarge, "Data exceeds the size of the media");
  return true;
}

// Links that some view does not show are recorded on purpose: said, so
// that nothing is left out of a view without a word.
void TRecordingJob::TellAboutLinks() {
  constexpr size_t kNamed = 10;
  const std::vector<engine::TCheckedLink> links = kvnd_.GetLinksMissingFromViews();
  for (size_t i = 0; i < links.size() && i < kNamed; ++i) handler_.Warn(engine::CheckedLinkLine(links[i]));
  if (links.size() > kNamed) {
    handler_.Warn("and " + CountOf(links.size() - kNamed, "link", "links") + " more that some views do not show");
  }
}

// Where the new volume goes, said before it is written.
void TRecordingJob::TellWhereItGoes() {
  const char* const oldFiles =
      imported_ ? "its files stay visible in the new volume" : "the new volume leaves its files out";
  switch (placement_) {
    case TPlacement::Blank:
      return;
    case TPlacement::FormatsAnew:
      handler_.Tell("The DVD-RW is formatted anew: the " + std::to_string(medium_.Used) +
                    " blocks it holds are overwritten");
      return;
    case TPlacement::BehindVolume:
      handler_.Tell("Appending behind the volume already on the medium (" + std::to_string(medium_.Used) +
                    " blocks); " + oldFiles);
      return;
    case TPlacement::NewSession:
      handler_.Tell("Writing a new session after the " + std::to_string(medium_.Used) + " blocks already recorded; " +
                    oldFiles);
      return;
  }
}

// --- The recording ---

bool TRecordingJob::Start() {
  if (StopIfCancelled()) return false;
  bool started = false;
  if (request_.Target == TTarget::ImageFile) {
    started = kvnd_.SaveToISOFile(request_.ImageFile);
  } else if (request_.SourceSectors > 0) {
    started = kvnd_.BurnFromSourceDevice(request_.SourceSectors, request_.SourceRetries);
  } else if (!request_.SourceImage.empty()) {
    started = kvnd_.BurnISOImage(request_.SourceImage);
  } else {
    started = kvnd_.BurnDisc();
  }
  started_ = started;
  if (started) return true;
  startError_ = TakeEngineError(kvnd_);
  const std::string state = request_.Target == TTarget::Disc ? kvnd_.GetMediumStateText() : std::string();
  return Refuse(TRefusal::StartFailed, startError_.Full() + (state.empty() ? "" : "\n  " + state));
}

TRecordingReport TRecordingJob::Finish(bool writeFailed) {
  TRecordingReport report;
  report.Succeeded = !writeFailed;
  if (writeFailed) {
    report.Error = TakeEngineError(kvnd_);
    report.MediumText = kvnd_.GetMediumStateText();
  }
  if (kvnd_.GetVerifyResult() != engine::TVerifyResult::NotRun) {
    report.VerifyText = kvnd_.GetVerifyText();
    report.VerifyFailed = kvnd_.GetVerifyResult() != engine::TVerifyResult::Passed;
    if (report.VerifyFailed) report.Succeeded = false;
  }
  return report;
}

}  // namespace workflow
