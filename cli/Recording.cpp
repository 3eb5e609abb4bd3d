#include "cli/Recording.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/Cli.h"
#include "cli/Drives.h"
#include "cli/KeepAwake.h"
#include "cli/Translate.h"
#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "platform/Text.h"
#include "workflow/ProjectFile.h"
#include "workflow/ErrorText.h"
#include "workflow/MediaText.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = 200ms;
constexpr double kMegabyte = 1048576.0;
constexpr auto kAbortWatchEvery = 50ms;
// How many left-out folders and files are named one by one.
constexpr size_t kLeftOutsNamed = 20;

// Ctrl-C asks the engine to abort; the operation then ends as failed. The
// signal handler only raises a flag: a watcher thread passes it on, since
// Abort takes locks and wakes waits, which a handler must not do. Without a
// scope to pass it to, the signal ends the program as it normally would.
std::atomic<bool> gScopeAlive{false};
std::atomic<bool> gAbortSignalled{false};
std::atomic<bool> gAbortSeen{false};
extern "C" void NoteAbortSignal(int signal) {
  if (!gScopeAlive) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  gAbortSignalled = true;
  gAbortSeen = true;
}

// The engine's states (engine::StateText, without its blanks) as the
// progress line names them.
// TRANSLATORS: the state of the drive at the start of the progress line;
// "GEN. SM. REF": looking for identical files to store them once.
constexpr const char* kStateNames[] = {
    N_("IDLE"),      N_("WRITING"),  N_("ERASING"),           N_("BACKGROUND FORMAT"), N_("CLOSING TRACK"),
    N_("CLOSING DISC"), N_("PREPARING"), N_("ABORTING"),      N_("IMPORTING SESSION"), N_("BURN ERROR: ABORTING"),
    N_("VERIFYING"), N_("GEN. SM. REF"),
};
std::string StateName(uint16_t state) { return state < std::size(kStateNames) ? _(kStateNames[state]) : ""; }

// One line on stderr, rewritten in place, when stderr is a terminal.
class ProgressLine {
 public:
  ProgressLine(engine::TKorvendPro& kvnd, ProgressKind kind)
      : kvnd_(kvnd), kind_(kind), shown_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}
  ~ProgressLine() {
    if (drawn_) std::fputs("\r\033[K", stderr);
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update() {
    if (!shown_ || Clock::now() - last_ < kRedrawEvery) return;
    last_ = Clock::now();
    const double seconds = std::chrono::duration<double>(last_ - start_).count();
    if (kind_ == ProgressKind::Erase) {
      std::fprintf(stderr, "\r\033[K%s  %.0f s", StateName(kvnd_.GetState()).c_str(), seconds);
    } else {
      DrawRecording(seconds);
    }
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  void DrawRecording(double seconds) {
    // While verifying, the bar counts the sectors read back.
    const bool verifying = kvnd_.GetState() == engine::esVerifying;
    const double total = kvnd_.GetSectorsToWrite() * 2048.0 / kMegabyte;
    const double done = (verifying ? kvnd_.GetVerifyPosition() : kvnd_.GetSectorsWritten()) * 2048.0 / kMegabyte;
    const double cache = kvnd_.GetCacheUsed() / kMegabyte;
    std::fprintf(stderr, "\r\033[K%s  %.1f / %.1f MB  %3.0f%%", StateName(kvnd_.GetState()).c_str(), done, total,
                 total > 0 ? 100.0 * done / total : 0.0);
    if (kind_ == ProgressKind::Drive) {
      const int32_t bufferSize = kvnd_.GetDriveBufferSize();
      const int32_t bufferUsed = kvnd_.GetDriveBufferUsed();
      std::fprintf(stderr, _("  %s  cache %.0f / %u MB  drive buffer %3.0f%%"),
                   workflow::FormatSpeed(kvnd_.GetActualWriteSpeed()).c_str(), cache, kvnd_.CacheSize(),
                   bufferSize > 0 ? 100.0 * bufferUsed / bufferSize : 0.0);
    } else {
      std::fprintf(stderr, _("  %.1f MB/s  cache %.0f / %u MB"), seconds > 0 ? done / seconds : 0.0, cache,
                   kvnd_.CacheSize());
    }
  }

  engine::TKorvendPro& kvnd_;
  ProgressKind kind_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_;
  Clock::time_point last_{};
};

}  // namespace

const char* const kPathRules = N_(
    "Each folder becomes a folder of the same name in the root of the disc, with its whole tree;\n"
    "each file lands in the root. Joliet names are added unless --no-joliet, a UDF 1.50 bridge with --udf.");

const char* const kReadyPollingHelp = N_(
    "A drive busy with a format, blank or close is asked again every 5 seconds\n"
    "(OMBREL_READY_POLL_MS=N: every N ms) and given up after 3 hours.");

void DeclareCompilationOptions(CLI::App& command, CompilationOptions& o) {
  command.add_option("-V,--volume-id", o.Label, _("volume label"))->type_name("LABEL")->capture_default_str();
  command.add_flag_callback("--no-joliet", [&o] { o.Joliet = false; }, _("no Joliet long names"));
  command.add_flag("--iso1999", o.Iso1999, _("add an ISO 9660:1999 descriptor"));
  command.add_flag("--udf", o.Udf, _("add a UDF 1.50 bridge"));
  command.add_option("--boot", o.BootImage,
                     _("bootable on BIOS machines with this boot image: a file of the disc, by its path\n"
                       "on the disc (e.g. /isolinux/isolinux.bin), or a file outside it; a 1.2, 1.44 or 2.88 MB\n"
                       "floppy image emulates its floppy, anything else boots without emulation"))
      ->type_name("FILE");
  command.add_option("--boot-emulation", o.BootEmulation,
                     _("how the BIOS loads the boot image: auto (floppy images emulate their floppy),\n"
                       "none, or floppy"))
      ->type_name("MODE")
      ->check(CLI::IsMember({"auto", "none", "floppy"}))
      ->capture_default_str();
  command.add_option("--boot-load-size", o.BootLoadSectors,
                     _("512-byte sectors of the boot image the BIOS loads (no emulation)"))
      ->type_name("SECTORS")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  command.add_flag("--boot-info-table", o.BootInfoTable,
                   _("write the boot information table into the disc's copy of the boot image\n"
                     "(boot loaders such as ISOLINUX read it; the file itself stays as it is)"));
  command.add_option("--boot-catalog", o.BootCatalog,
                     _("the boot catalog as a file of the disc at this path (e.g. /isolinux/boot.cat),\n"
                       "in place of a file of that name; its folder must be on the disc\n"
                       "(default: the catalog is no file of the disc)"))
      ->type_name("DISC_PATH");
  command.add_option("--efi-boot", o.EfiBootImage,
                     _("bootable on UEFI machines with this FAT image (holding EFI/BOOT/BOOTX64.EFI)"))
      ->type_name("FILE");
  command.add_flag("--hybrid", o.Hybrid,
                   _("add partition tables, so that the image written to a USB stick boots too:\n"
                     "an MBR, and with --efi-boot a GPT with the EFI image as EFI system partition"));
  command.add_option("--hybrid-mbr", o.HybridMBR, _("MBR boot code of a hybrid image (e.g. isohdpfx.bin)"))
      ->type_name("FILE");
  command.add_flag("--dedupe", o.Dedupe, _("store identical files once (every name keeps its content)"));
  command.add_flag_callback("--no-rock-ridge", [&o] { o.RockRidge = false; },
                            _("no Rock Ridge (Linux names, permissions and times)"));
  command.add_flag("--keep-owners", o.KeepOwners,
                   _("Rock Ridge records each file's mode, owner and group as they are\n"
                     "(default: readable by all, executable where the owner may execute, owned by 0)"));
  command.add_flag("--follow-links", o.FollowLinks,
                   _("take the files and folders symbolic links point to, instead of the links\n"
                     "(default: a link stays a link in Rock Ridge and UDF; a link to a file of the\n"
                     "disc is a copy of that file in ISO 9660 and Joliet); a link that leads back\n"
                     "to a folder holding it is refused"));
  command.add_option("--cache-size", o.CacheSizeMB, _("image cache in MB"))
      ->type_name("MB")
      ->check(CLI::Range(1u, 2047u))
      ->capture_default_str();
  command.add_option("--project", o.Project, _("a saved compilation: its folders, files and options"))
      ->type_name("FILE");
  command.add_option("PATH", o.Paths, _("folders and files to put into the image"));
  // PATH or a project: one of them names what to record.
  command.parse_complete_callback([&o] {
    if (o.Paths.empty() && o.Project.empty()) throw CLI::RequiredError("PATH");
  });
}

bool TakeCompilation(const CompilationOptions& o, workflow::TRecordingRequest& request, int& status) {
  request.Compilation = CompilationSettings(o);
  request.Paths = o.Paths;
  if (o.Project.empty()) return true;
  workflow::TProject project;
  std::string error;
  if (!workflow::LoadProject(o.Project, project, error)) {
    status = Failure(error);
    return false;
  }
  const CompilationOptions defaults;
  workflow::TCompilationSettings& c = request.Compilation;
  const workflow::TCompilationSettings& p = project.Compilation;
  if (o.Label == defaults.Label) c.Label = p.Label;
  c.Joliet = c.Joliet && p.Joliet;
  c.RockRidge = c.RockRidge && p.RockRidge;
  c.Udf = c.Udf || p.Udf;
  c.Iso1999 = c.Iso1999 || p.Iso1999;
  c.KeepOwners = c.KeepOwners || p.KeepOwners;
  c.FollowLinks = c.FollowLinks || p.FollowLinks;
  if (c.BootImage.empty()) c.BootImage = p.BootImage;
  if (c.BootCatalog.empty()) c.BootCatalog = p.BootCatalog;
  if (c.EfiBootImage.empty()) c.EfiBootImage = p.EfiBootImage;
  if (c.HybridMBR.empty()) c.HybridMBR = p.HybridMBR;
  if (o.BootEmulation == defaults.BootEmulation) c.BootEmulation = p.BootEmulation;
  if (o.BootLoadSectors == defaults.BootLoadSectors) c.BootLoadSectors = p.BootLoadSectors;
  c.BootInfoTable = c.BootInfoTable || p.BootInfoTable;
  c.Hybrid = c.Hybrid || p.Hybrid;
  workflow::TDiscSettings& d = request.Disc;
  d.TestWrite = d.TestWrite || project.Disc.TestWrite;
  d.Finalize = d.Finalize || project.Disc.Finalize;
  d.BurnProof = d.BurnProof && project.Disc.BurnProof;
  d.Verify = d.Verify || project.Disc.Verify;
  d.KeepFilesOnDisc = d.KeepFilesOnDisc && project.Disc.KeepFilesOnDisc;
  request.Paths = project.Paths;
  request.Paths.insert(request.Paths.end(), o.Paths.begin(), o.Paths.end());
  return true;
}

void InstallAbortSignals() {
  std::signal(SIGINT, NoteAbortSignal);
  std::signal(SIGTERM, NoteAbortSignal);
}

AbortOnSignalScope::AbortOnSignalScope(std::function<void()> abort) {
  // A signal that came before the scope (there is none before it) is not
  // lost: the watcher passes it on at once.
  gScopeAlive = true;
  InstallAbortSignals();
  watcher_ = std::jthread([abort = std::move(abort)](std::stop_token stop) {
    // The wait ends at once when the scope closes, so that a short run
    // does not linger for the rest of a watch period.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      if (gAbortSignalled.exchange(false)) abort();
      wake.wait_for(lock, stop, kAbortWatchEvery, [] { return false; });
    }
  });
}

AbortOnSignalScope::AbortOnSignalScope(engine::TKorvendPro& kvnd) : AbortOnSignalScope([&kvnd] { kvnd.Abort(); }) {}

bool AbortOnSignalScope::Signalled() const { return gAbortSeen; }

AbortOnSignalScope::~AbortOnSignalScope() {
  watcher_.request_stop();
  watcher_.join();
  gScopeAlive = false;
}

void TrackWriteDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome) {
  kvnd.SetOnWriteDone([&outcome](engine::TKorvendPro*, uint8_t, bool failed) {
    outcome.Done = true;
    outcome.Failed = failed;
  });
}

void TrackEraseDone(engine::TKorvendPro& kvnd, OperationOutcome& outcome) {
  kvnd.SetOnEraseDone([&outcome](engine::TKorvendPro*, uint8_t, bool failed) {
    outcome.Done = true;
    outcome.Failed = failed;
  });
}

bool WaitForOutcome(engine::TKorvendPro& kvnd, OperationOutcome& outcome, ProgressKind kind) {
  ProgressLine progress(kvnd, kind);
  while (!outcome.Done) {
    kvnd.MessageWindow()->WaitAndProcess(100ms);
    progress.Update();
  }
  return !outcome.Failed;
}

void ApplyReadyPolling(engine::TKorvendPro& kvnd) {
  const char* text = std::getenv("OMBREL_READY_POLL_MS");
  if (!text || !*text) return;
  char* end = nullptr;
  const unsigned long ms = std::strtoul(text, &end, 10);
  if (*end != 0 || ms == 0 || ms > engine::kReadyPollMs) return;
  kvnd.SetReadyPolling(static_cast<uint32_t>(ms), engine::kReadyWaitLimitMs);
}

}  // namespace cli

namespace cli {

bool ParseSpeed(const std::string& text, uint8_t mediaType, uint16_t& speed) {
  if (text == "max") {
    speed = 0;
    return true;
  }
  if (text.size() < 2 || (text.back() != 'x' && text.back() != 'X')) return false;
  const std::string digits = text.substr(0, text.size() - 1);
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int64_t multiple = std::stoll(digits);
  if (multiple < 1) return false;
  speed = workflow::SpeedOfMultiple(multiple, workflow::SpeedUnit(mediaType));
  return true;
}

void DeclareDiscOptions(CLI::App& command, DiscOptions& o) {
  AddDriveOption(command, o.Drive);
  command.add_option("--speed", o.Speed, _("write speed: Nx of the medium's unit, or max"))
      ->type_name("Nx|max")
      ->capture_default_str();
  command.add_flag("--test-write", o.TestWrite, _("rehearse: the drive writes nothing onto the medium"));
  command.add_flag("--finalize", o.Finalize, _("close the disc: no further session can be added"));
  command.add_flag("--no-burnproof", o.NoBurnProof, _("no buffer-underrun protection"));
  command.add_flag("--eject", o.Eject, _("open the tray when the recording succeeded"));
  command.add_flag("--blank", o.Blank, _("overwrite a DVD-RW (or for burn-iso any rewritable medium) holding data"));
  command.add_flag("--verify", o.Verify, _("read the recorded data back and compare it with the image"));
}

bool DiscSettings(engine::TKorvendPro& kvnd, const DiscOptions& o, workflow::TDiscSettings& settings, int& status) {
  uint16_t speed = 0;
  if (!ParseSpeed(o.Speed, kvnd.GetMediaType(), speed)) {
    status = UsageError(Format(_("--speed takes Nx (e.g. 8x) or max, not '%s'"), o.Speed.c_str()));
    return false;
  }
  settings.TestWrite = o.TestWrite;
  settings.Finalize = o.Finalize;
  settings.BurnProof = !o.NoBurnProof;
  settings.Verify = o.Verify;
  settings.SpeedKBs = speed;
  settings.OverwriteDvdRw = o.Blank;
  return true;
}

workflow::TCompilationSettings CompilationSettings(const CompilationOptions& o) {
  workflow::TCompilationSettings settings;
  settings.Label = platform::AnsiToWide(o.Label);
  settings.Joliet = o.Joliet;
  settings.Iso1999 = o.Iso1999;
  settings.Udf = o.Udf;
  settings.RockRidge = o.RockRidge;
  settings.KeepOwners = o.KeepOwners;
  settings.FollowLinks = o.FollowLinks;
  settings.BootImage = o.BootImage;
  settings.BootEmulation = o.BootEmulation == "none"     ? workflow::TBootEmulation::None
                           : o.BootEmulation == "floppy" ? workflow::TBootEmulation::Floppy
                                                         : workflow::TBootEmulation::Auto;
  settings.BootLoadSectors = o.BootLoadSectors;
  settings.BootInfoTable = o.BootInfoTable;
  settings.BootCatalog = o.BootCatalog;
  // A path on the disc counts from its root, with or without the first slash.
  if (!settings.BootCatalog.empty() && settings.BootCatalog.front() != '/') settings.BootCatalog.insert(0, 1, '/');
  settings.EfiBootImage = o.EfiBootImage;
  settings.Hybrid = o.Hybrid;
  settings.HybridMBR = o.HybridMBR;
  settings.CacheSizeMB = o.CacheSizeMB;
  settings.Dedupe = o.Dedupe;
  return settings;
}

namespace {

// The job's questions answered on the terminal: the command line asks
// nothing; what the user would be asked is refused, and the options say
// how to allow it.
class TerminalJobHandler : public workflow::TJobHandler {
 public:
  void StepBegins(workflow::TStep) override {}
  void Tell(const std::string& line) override {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void Warn(const std::string& line) override { std::fprintf(stderr, _("ombrel-cli: warning: %s\n"), line.c_str()); }
  void Imported(const engine::TImportOutcome& imported) override {
    std::printf(_("Keeping the files already on the disc: %d files in %d folders (%s names)\n"), imported.Files,
                imported.Folders, engine::ImportNamesText(imported.Names));
    // A catalog belongs to its session: the new one boots only as asked.
    for (const engine::TBootEntryInfo& entry : imported.BootEntries) {
      std::printf(_("The disc's last session boots: %s\n"), engine::BootEntryText(entry).c_str());
    }
    std::fflush(stdout);
  }
  void StoredIdenticalOnce(int64_t saved) override {
    std::printf(_("Identical files stored once: %lld bytes saved (%lld MB)\n"), static_cast<long long>(saved),
                static_cast<long long>(saved / 1048576));
    std::fflush(stdout);
  }
  bool AskForMedium(const std::string&) override { return false; }
  bool AskOverwriteDvdRw(uint32_t) override { return false; }
  bool AskRecordWithoutLeftOuts(const std::vector<workflow::LeftOut>& leftOuts) override {
    for (size_t i = 0; i < leftOuts.size() && i < kLeftOutsNamed; ++i) {
      std::fprintf(stderr, leftOuts[i].OnDisc ? _("ombrel-cli: cannot keep %s: %s\n") : _("ombrel-cli: cannot add %s: %s\n"),
                   leftOuts[i].Path.c_str(), leftOuts[i].Reason.c_str());
    }
    if (leftOuts.size() > kLeftOutsNamed) {
      std::fprintf(stderr, _("ombrel-cli: ... and %zu more\n"), leftOuts.size() - kLeftOutsNamed);
    }
    return false;
  }
  bool AskRecordDespiteCheck(const engine::TCheckReport&) override { return true; }
  void WaitForEngine(engine::TKorvendPro& kvnd, std::chrono::milliseconds wait) override {
    kvnd.MessageWindow()->WaitAndProcess(wait);
  }
};

// A refusal in the words of the command line: the job's reason, with the
// option that allows what was refused.
std::string RefusalMessage(const workflow::TRecordingJob& job) {
  const std::string& text = job.RefusalText();
  const bool image = job.Request().Target == workflow::TTarget::ImageFile;
  switch (job.Refusal()) {
    case workflow::TRefusal::DvdRwHoldsData:
      return text + _("; give --blank to overwrite it");
    case workflow::TRefusal::UdfHidesOldFiles:
      return _("--udf cannot show the files already on the disc; burn without --udf, or give --no-import to leave "
               "the old files out of the new volume");
    case workflow::TRefusal::ImportFailed:
      return text + _("; give --no-import to write a volume without them");
    case workflow::TRefusal::LeftOut: {
      const std::vector<workflow::LeftOut>& leftOuts = job.LeftOuts();
      const bool onDisc = std::any_of(leftOuts.begin(), leftOuts.end(), [](const auto& l) { return l.OnDisc; });
      return (image ? _("no image made: ") : _("nothing written: ")) + text +
             (onDisc ? _("; give --no-import to write a volume without the files already on the disc") : "");
    }
    case workflow::TRefusal::StartFailed:
      return (image ? "" : _("recording failed: ")) + text;
    default:
      return text;
  }
}

// The outcome of a recording that started.
int ReportOutcome(engine::TKorvendPro& kvnd, const workflow::TRecordingJob& job, const workflow::TRecordingReport& report,
                  const DiscOptions* disc) {
  if (!report.Succeeded && !report.VerifyFailed) {
    const std::string what = disc ? _("recording failed: ") : "";
    return Failure(what + report.Error.Full() + (report.MediumText.empty() ? "" : "\n  " + report.MediumText));
  }
  if (disc) {
    std::printf(_("Recording finished: %s written%s\n"), workflow::FormatBlocksAsMegabytes(job.Sectors()).c_str(),
                disc->TestWrite ? _(" (test write: the medium is unchanged)") : "");
    if (disc->Verify && disc->TestWrite) std::printf("%s", _("Nothing to verify after a test write\n"));
  }
  if (report.VerifyFailed) return Failure(report.VerifyText);
  if (!report.VerifyText.empty()) std::printf("%s\n", report.VerifyText.c_str());
  std::fflush(stdout);
  if (disc && disc->Eject) kvnd.EjectMedia(false);
  return kExitOk;
}

}  // namespace

int RunRecording(engine::TKorvendPro& kvnd, const workflow::TRecordingRequest& request, const DiscOptions* disc) {
  TerminalJobHandler handler;
  workflow::TRecordingJob job(kvnd, request, handler);
  const AbortOnSignalScope abortOnSignal([&job] { job.Cancel(); });
  kvnd.SetOnGenerateSmartReferencesDone(
      [&job](engine::TKorvendPro*, bool failed, int64_t saved) { job.SmartReferencesDone(failed, saved); });
  if (!job.Prepare()) return Failure(RefusalMessage(job));

  std::optional<desktop::SleepInhibition> awake;
  if (disc) awake.emplace(CommandSleepInhibitor(), desktop::kRecordingReason);
  OperationOutcome outcome;
  TrackWriteDone(kvnd, outcome);
  if (!job.Start()) {
    kvnd.MessageWindow()->ProcessMessages();  // a start given up reports once
    return Failure(RefusalMessage(job));
  }
  WaitForOutcome(kvnd, outcome, disc ? ProgressKind::Drive : ProgressKind::ImageFile);
  return ReportOutcome(kvnd, job, job.Finish(outcome.Failed), disc);
}

}  // namespace cli
