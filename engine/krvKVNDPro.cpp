/*
 * Puts one compilation and one drive context behind a single object and passes each call to the
 * engine only when its guard allows it. Setters check and store options, tree calls are refused
 * while an operation runs, and drive calls are refused while the drive is in use. Longer work
 * begins with BeginOperation: imports, listings and the layout end it before they return, while
 * recordings, erasing and smart references are handed on together with a completion event. With an
 * owner, those events come back through a hidden window. A refusal leaves a start error that
 * GetLastErrorText reports before any other.
 */
#include "engine/krvKVNDPro.h"

#include "engine/krvVerify.h"

#include "engine/krvBoot.h"
#include "engine/krvCDBurner.h"
#include "engine/krvCommonLib.h"
#include "engine/krvErase.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvOperation.h"
#include "engine/krvSmartReferences.h"
#include "engine/krvSCSILib.h"
#include "engine/krvSenseText.h"
#include "engine/krvISO9660.h"
#include "engine/krvSysUtilsW.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace engine {
namespace {

// 2047 << 20 is 2,146,435,072, which stays below 2^31 as well.
constexpr uint32_t kMaxCacheMegabytes = 2047;  // the byte count is 32-bit

// Cuts UTF-8 text to at most maxBytes without splitting a character.
std::string_view CutUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[end] is the first byte dropped, and it exists because the text is longer than maxBytes.
  // While it is a continuation byte the cut moves back: "aé" is three bytes, so with maxBytes 2
  // the cut falls on the second byte of é, end becomes 1 and "a" remains.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Cuts UTF-16 text to at most maxUnits without splitting a surrogate pair.
std::u16string_view CutUtf16(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  size_t end = maxUnits;
  // One step back is enough, since a pair has just two units. With a pair at units 3 and 4 and
  // maxUnits 4, the cut would keep the high half alone, so end becomes 3. A low surrogate without
  // its high half before it does not move the cut.
  if (end > 0 && text[end] >= 0xDC00 && text[end] <= 0xDFFF && text[end - 1] >= 0xD800 &&
      text[end - 1] <= 0xDBFF) {
    --end;
  }
  return text.substr(0, end);
}

// Size of a file opened for reading, or -1 when it cannot be opened.
int64_t ReadableFileSize(std::string_view path) {
  // The callers' size tests refuse -1 as they refuse a wrong size, so a file that cannot be opened
  // needs no branch of its own on the first look.
  platform::FileHandle file;
  if (!file.Open(path, platform::FileMode::Read)) return -1;
  return file.Size();
}

}  // namespace

// The largest boot loader or EFI image taken: its sectors must fit the
// image's 32-bit counts with room to spare.
constexpr int64_t kMaxBootLoaderBytes = int64_t{1} << 30;

// The sizes are exact: 2048 bytes is one disc sector, and the others are the 1.2, 1.44 and 2.88 MB
// floppies, that is 2400, 2880 and 5760 sectors of 512 bytes. An image one byte longer is refused.
bool IsBootImageSize(uint64_t size) {
  return size == 2048 || size == 1228800 || size == 1474560 || size == 2949120;
}

// The defaults go through the public setters so that their clamping and paired fields apply from
// the start. Without an owner no window is made here, and nothing then calls HiddenWindowProc.
TKorvendPro::TKorvendPro(bool hasOwner) {
  SetBurnProof(true);
  SetTestWrite(false);
  SetFinalizeDisc(false);
  SetReplaceFile(false);
  SetVolumeID("");
  SetCacheSize(32);
  SetJolietFileSystem(true);
  SetISO9660v1999FS(false);
  SetUDFBridge(false);
  engine::ClearFiles(FCompilation);
  if (hasOwner) {
    // The window's callback holds this pointer, so the object must stay at its address for as long
    // as the window lives.
    FWindow = std::make_unique<platform::TMessageWindow>(
        [this](platform::TMessage& message) { HiddenWindowProc(message); });
    FCompilation.FWindow = FWindow.get();
    FDevice.FNotifyWindow = FWindow.get();
  }
  FDevice.FCloseAfterCommand = true;
}

// The workers end (aborted, woken, joined) before anything they use goes.
TKorvendPro::~TKorvendPro() {
  StopWorkers(FCompilation);
  // The source context borrows its drives from FDevice, so it is closed while those are still
  // there.
  if (FSourceDevice) CloseDevice(*FSourceDevice);
  CloseDevice(FDevice);
  FreeTree(FCompilation);
}

// The narrow and wide labels are kept in step. The wide one is made from the narrow one after its
// cut, so it never holds text the narrow one lost. An empty label clears both.
void TKorvendPro::SetVolumeID(std::string_view label) {
  TCompilation& c = FCompilation;
  if (label.empty()) {
    c.FVolumeID[0] = 0;
    c.FVolumeIDW[0] = 0;
    return;
  }
  StrLCopy(c.FVolumeID, CutUtf8(label, kVolumeIDSize - 1), kVolumeIDSize);
  const std::u16string wide = platform::AnsiToWide(c.FVolumeID);
  WStrLCopy(c.FVolumeIDW, std::u16string(CutUtf16(wide, kVolumeIDWSize - 1)).c_str(), kVolumeIDWSize);
}

// The mirror of SetVolumeID: here the wide label is cut first and the narrow one derived from it.
// One UTF-16 unit can need three UTF-8 bytes, so the narrow label may be cut again even where the
// wide one fitted.
void TKorvendPro::SetVolumeIDW(std::u16string_view label) {
  TCompilation& c = FCompilation;
  if (label.empty()) {
    c.FVolumeID[0] = 0;
    c.FVolumeIDW[0] = 0;
    return;
  }
  WStrLCopy(c.FVolumeIDW, std::u16string(CutUtf16(label, kVolumeIDWSize - 1)).c_str(), kVolumeIDWSize);
  const std::string narrow = platform::WideToAnsi(c.FVolumeIDW);
  StrLCopy(c.FVolumeID, CutUtf8(narrow, kVolumeIDSize - 1), kVolumeIDSize);
}

void TKorvendPro::SetCacheSize(uint32_t megabytes) {
  // 2048 MiB and more would overflow the 32-bit byte count: limit them.
  const uint32_t bytes = std::min(megabytes, kMaxCacheMegabytes) << 20;
  // A request of 32 gives 33,554,432 bytes, 5000 is taken as 2047 MiB, and 0 is raised to
  // kMinCacheSize.
  FCompilation.FCacheSize = std::max(bytes, kMinCacheSize);
}

// Nothing is returned, so a caller sees a refusal only in the stored path. A file refused at the
// first look leaves the earlier image in place; one that changes or disappears before the second
// look leaves no image at all.
void TKorvendPro::SetBootImage(std::string_view path) {
  TCompilation& c = FCompilation;
  // A path that is too long is refused, not shortened, because a shortened path would name another
  // file.
  if (path.empty() || path.size() >= kBootImagePathSize) return;
  const int64_t size = ReadableFileSize(path);
  // Without emulation a boot loader may have any size up to what the
  // image's 32-bit counts hold.
  const auto accepted = [&c](int64_t bytes) {
    // The mode in force at this moment decides, so SetBootNoEmulation must come before the image:
    // a loader of 5000 bytes is taken only when emulation is already off.
    if (c.FBoot.NoEmulation) return bytes > 0 && bytes <= kMaxBootLoaderBytes;
    return bytes >= 0 && IsBootImageSize(static_cast<uint64_t>(bytes));
  };
  if (!accepted(size)) return;
  // Taken again: the file may have changed since it was first looked at.
  const int64_t again = ReadableFileSize(path);
  if (again < 0) {
    c.FBootImage[0] = 0;
    return;
  }
  // The limit of 2^30 bytes keeps the narrowing to int32_t exact even if the file grew between the
  // two looks.
  c.FBootImageSize = static_cast<int32_t>(std::min<int64_t>(again, kMaxBootLoaderBytes));
  if (accepted(again)) {
    StrLCopy(c.FBootImage, path, kBootImagePathSize);
    // The boot image comes either from a file outside the compilation or from an entry inside it.
    // Taking one gives up the other; SetBootImageOnDisc does the reverse.
    c.FBoot.DiscPath.clear();
  } else {
    c.FBootImage[0] = 0;
  }
}

// Turning emulation off keeps any image, since the sizes allowed with emulation are also allowed
// without it. Turning it on drops a 5000-byte loader but keeps one of 2048 bytes.
void TKorvendPro::SetBootNoEmulation(bool value) {
  TCompilation& c = FCompilation;
  c.FBoot.NoEmulation = value ? 1 : 0;
  // An image taken without emulation may have no size emulation allows.
  if (!value && c.FBootImage[0] != 0 && !IsBootImageSize(static_cast<uint64_t>(std::max(c.FBootImageSize, 0)))) {
    c.FBootImage[0] = 0;
  }
}

void TKorvendPro::SetBootLoadSectors(uint16_t sectors) {
  // Zero is ignored and the earlier count stays.
  if (sectors > 0) FCompilation.FBoot.LoadSectors = sectors;
}

// An empty path removes the choice. Otherwise the path must resolve to an entry already in the
// compilation, so the files have to be added before this call.
bool TKorvendPro::SetBootImageOnDisc(std::u16string_view path) {
  TCompilation& c = FCompilation;
  if (path.empty()) {
    c.FBoot.DiscPath.clear();
    c.FBoot.DiscEntry = nullptr;
    return true;
  }
  const std::u16string before = c.FBoot.DiscPath;
  // ResolveBootFile is given only the compilation, so the new path has to be stored before the
  // test and put back if the test fails.
  c.FBoot.DiscPath = path;
  if (!ResolveBootFile(c)) {
    c.FBoot.DiscPath = before;
    // The false result is the whole report of this failure. The error state is cleared so that a
    // later GetLastErrorText does not bring it up as the error of an operation.
    c.FErrorCode = ecNone;
    c.FFailedFileName.clear();
    return false;
  }
  // Given up only once the entry was found, so a failed call leaves the earlier image file chosen.
  c.FBootImage[0] = 0;
  return true;
}

// A path without a leading slash is taken from the root: "boot.cat" becomes "/boot.cat". An empty
// path stays empty.
bool TKorvendPro::SetBootCatalogPath(std::u16string_view path) {
  TBootSetup& boot = FCompilation.FBoot;
  std::u16string absolute;
  if (!path.empty() && path.front() != u'/') absolute = u"/";
  absolute.append(path);
  // Tested before the entry, so that setting the same path again succeeds even after a layout has
  // made the catalog file.
  if (absolute == boot.CatalogPath) return true;
  // The file an earlier layout made stays in the tree until ClearFiles.
  if (boot.CatalogEntry) return false;
  boot.CatalogPath = std::move(absolute);
  return true;
}

// Independent of the image SetBootImage takes, so a compilation can carry both. An empty path
// removes the EFI image; a file that is unreadable, empty or larger than kMaxBootLoaderBytes
// leaves the earlier one in place.
void TKorvendPro::SetEfiBootImage(std::string_view path) {
  TCompilation& c = FCompilation;
  if (path.empty()) {
    c.FBoot.EfiImage.clear();
    c.FBoot.EfiImageSize = 0;
    return;
  }
  const int64_t size = ReadableFileSize(path);
  if (size <= 0 || size > kMaxBootLoaderBytes) return;
  c.FBoot.EfiImage = std::string(path);
  c.FBoot.EfiImageSize = static_cast<uint64_t>(size);
}

// Takes a file of 1 to 512 bytes, so a whole boot sector may be given, but keeps at most its first
// kMBRCodeBytes. An empty path removes the code.
bool TKorvendPro::SetHybridMBRCode(std::string_view path) {
  TCompilation& c = FCompilation;
  if (path.empty()) {
    c.FBoot.MBRCode.clear();
    return true;
  }
  platform::FileHandle file;
  if (!file.Open(path, platform::FileMode::Read)) return false;
  const int64_t size = file.Size();
  if (size <= 0 || size > 512) return false;
  std::vector<uint8_t> code(static_cast<size_t>(size));
  // A short read counts as failure. The bytes are gathered in a local buffer, so the code set
  // earlier survives every failure.
  if (file.Read(code.data(), code.size()) != size) return false;
  code.resize(std::min(code.size(), kMBRCodeBytes));
  c.FBoot.MBRCode = std::move(code);
  return true;
}

bool TKorvendPro::BeginOperation(bool usesDrive) { return engine::BeginOperation(FCompilation, usesDrive); }

// The guard for calls that change the tree. True means refused: the caller returns its empty
// result, and ecBusy waits in FStartError without disturbing the running operation's own error
// code.
bool TKorvendPro::RefusedWhileBusy() {
  if (!OperationRunning(FCompilation)) return false;
  FCompilation.FStartError = ecBusy;
  return true;
}

// The guard for calls that use the drive or change its context. It asks about the drive alone, not
// about whether an operation is running.
bool TKorvendPro::RefusedWhileDriveInUse() {
  if (!DriveInUse(FCompilation)) return false;
  FCompilation.FStartError = ecBusy;
  return true;
}

// The object keeps its own copies of these two options so that ScanDevices can set them in FDevice
// again after a scan.
void TKorvendPro::ApplyRecordingOptions() {
  FDevice.FTestWrite = FTestWrite;
  FDevice.FFinalizeDisc = FFinalizeDisc;
}

void TKorvendPro::SetBurnProof(bool value) {
  if (RefusedWhileDriveInUse()) return;
  FDevice.FBurnProof = value;
}

void TKorvendPro::SetTestWrite(bool value) {
  if (RefusedWhileDriveInUse()) return;
  FTestWrite = value;
  ApplyRecordingOptions();
}

void TKorvendPro::SetFinalizeDisc(bool value) {
  if (RefusedWhileDriveInUse()) return;
  FFinalizeDisc = value;
  ApplyRecordingOptions();
}

// SelectSourceDevice copies both values when it selects, so a later change here does not reach a
// source drive already chosen.
void TKorvendPro::SetReadyPolling(uint32_t milliseconds, uint64_t limitMilliseconds) {
  if (RefusedWhileDriveInUse()) return;
  FDevice.FReadyPollMs = milliseconds;
  FDevice.FReadyWaitLimitMs = limitMilliseconds;
}

void TKorvendPro::ClearFiles() {
  if (RefusedWhileBusy()) return;
  // An abort requested before the compilation was emptied stops none of
  // the tree walks that fill it again.
  FCompilation.FAbort = 0;
  engine::ClearFiles(FCompilation);
}

TDirNode* TKorvendPro::MakeDir(std::string_view parentPath, std::string_view name, std::string_view sourceFolder) {
  if (RefusedWhileBusy()) return nullptr;
  // Copied at every call, so an event assigned between two calls takes effect with the next one.
  FCompilation.FAddFileHandler = FOnAddFile;
  return engine::MakeDir(FCompilation, parentPath, name, sourceFolder);
}

TEntryResult TKorvendPro::InsertFile(std::string_view destPath, std::string_view fileName) {
  if (RefusedWhileBusy()) return {};
  FCompilation.FAddFileHandler = FOnAddFile;
  return engine::InsertFile(FCompilation, destPath, fileName);
}

TDirNode* TKorvendPro::InsertDir(std::string_view destPath, std::string_view sourceDir,
                                 std::string_view fileMask, bool recursive, bool keepSourcePath) {
  if (RefusedWhileBusy()) return nullptr;
  FCompilation.FAddFileHandler = FOnAddFile;
  return engine::InsertDir(FCompilation, destPath, sourceDir, fileMask, recursive, keepSourcePath);
}

std::u16string TKorvendPro::GetFileName(int32_t index) const {
  if (index < 0 || index >= FCompilation.FFileCount) return {};
  return std::u16string(FCompilation.FFiles[static_cast<size_t>(index)]->LongName);
}

// A medium with nothing recorded is a success: Read is false but Problem is empty. A refused start
// leaves the outcome of the import before it unchanged.
bool TKorvendPro::ImportSession() {
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  FImportOutcome = engine::ImportSession(FCompilation, FDevice);
  const bool aborted = EndOperation(FCompilation);
  // An abort replaces whatever problem the import itself reported. Entries already added are not
  // taken out of the tree here.
  if (aborted) FImportOutcome.Problem = "Aborted by user";
  return !aborted && (FImportOutcome.Read || FImportOutcome.Problem.empty());
}

// Both results are emptied before the start is tried, so a refused call cannot leave an earlier
// listing in them. The result follows the same rule as ImportSession, but the compilation gets no
// entries.
bool TKorvendPro::ListLastSession(std::vector<TImportedEntry>& entries, TImportOutcome& outcome) {
  entries.clear();
  outcome = TImportOutcome{};
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  entries = engine::ListSessionEntries(FDevice, outcome);
  if (EndOperation(FCompilation)) {
    entries.clear();
    outcome.Problem = "Aborted by user";
    return false;
  }
  return outcome.Read || outcome.Problem.empty();
}

// The layout is an operation of its own: refused while another runs, and
// an abort requested while it runs makes it fail (0, error 4) instead of
// being lost to the next start.
int32_t TKorvendPro::PrepareImage() {
  if (!BeginOperation()) return 0;
  const int32_t sectors = engine::PrepareImage(FCompilation);
  if (!EndOperation(FCompilation)) return sectors;
  // The layout may have been completed before the abort was noticed, so its prepared mark is
  // withdrawn together with its sector count.
  FCompilation.FPrepared = 0;
  FCompilation.FErrorCode = ecAborted;
  return 0;
}

// The checks run even when the layout failed, so the report still tells what they find. A refused
// start counts as a failed layout too, with the busy text as its reason.
TCheckReport TKorvendPro::CheckCompilation(int64_t roomBlocks) {
  const bool laidOut = PrepareImage() != 0;
  TCheckReport report = CheckLaidOutCompilation(FCompilation);
  if (!laidOut) {
    report.LaidOut = false;
    // This takes the error code away: a later GetLastErrorText no longer returns the layout's
    // error.
    report.LayoutError = GetLastErrorText();
  }
  report.RoomBlocks = roomBlocks;
  return report;
}

std::vector<TCheckedLink> TKorvendPro::GetLinksMissingFromViews() const {
  TCheckReport report;
  CheckLinks(FCompilation, report);
  std::vector<TCheckedLink> missing;
  for (TCheckedLink& link : report.Links) {
    // The links can be moved out because the report is local and ends with this call.
    if (!link.Missing.empty()) missing.push_back(std::move(link));
  }
  return missing;
}

// The count of requests lets a wait for the drive tell a new request from
// the flag an earlier one left set.
void TKorvendPro::Abort() {
  // Neither guard applies here, since an abort has to get through while an operation runs. The
  // request is counted before the flag is raised, so the count is not behind when the flag is
  // seen.
  ++FCompilation.FAbortRequests;
  RequestAbort(FCompilation);
}

// True means started, not finished. The event is copied before the start so that the work has it
// from its beginning.
bool TKorvendPro::GenerateSmartReferences() {
  if (!BeginOperation()) return false;
  FCompilation.FSmartRefDoneHandler = FOnGenerateSmartReferencesDone;
  StartSmartReferences(FCompilation, this);
  return true;
}

// Each call reports one code and clears it, in the order refused start, operation, drive. After a
// refused start with a drive error pending, the first call gives the busy text and the next can
// give the drive's.
std::string TKorvendPro::GetLastErrorText() {
  // A refused start first: its reason is kept apart from the running
  // operation's error code.
  uint32_t code = static_cast<uint32_t>(FCompilation.FStartError.exchange(ecNone));
  if (code == ecNone) code = static_cast<uint32_t>(FCompilation.FErrorCode.exchange(ecNone));
  // The drive's pending code belongs to the operation using it until it ends.
  if (code == ecNone && !DriveInUse(FCompilation)) {
    code = FDevice.FSenseCode;
    FDevice.FSenseCode = 0;
  }
  FDevice.FErrorText = ErrorText(code, FCompilation.FFailedFileName);
  return FDevice.FErrorText;
}

// Reads the pending code without clearing it, so it must be called before GetLastErrorText, which
// sets it to 0. It stays empty while an operation error is pending, because that one is reported
// first.
std::string TKorvendPro::DescribeLastSense() const {
  if (DriveInUse(FCompilation) || FCompilation.FErrorCode != ecNone || FDevice.FSenseCode == 0) return {};
  // The code holds the ASC in its high byte and the ASCQ in its low one: 0x0401 splits into 0x04
  // and 0x01.
  const auto asc = static_cast<uint8_t>(FDevice.FSenseCode >> 8);
  const auto ascq = static_cast<uint8_t>(FDevice.FSenseCode & 0xFF);
  // The key is known while the last sense data is still the pending code's.
  const bool lastSenseIsPending = FDevice.FSense[12] == asc && FDevice.FSense[13] == ascq;
  return DescribeSense(lastSenseIsPending ? std::optional<uint8_t>(FDevice.FSense[2] & 0x0F) : std::nullopt, asc,
                       ascq);
}

// Answers under the same conditions as DescribeLastSense, so the advice and the description
// concern the same code. It too must come before GetLastErrorText.
std::string TKorvendPro::AdviseOnLastSense() const {
  if (DriveInUse(FCompilation) || FCompilation.FErrorCode != ecNone || FDevice.FSenseCode == 0) return {};
  return AdviseOnSense(static_cast<uint8_t>(FDevice.FSenseCode >> 8), static_cast<uint8_t>(FDevice.FSenseCode & 0xFF));
}

bool TKorvendPro::ScanDevices(bool aspiOnly, const std::string& aspiLibrary, const std::string& traceFile) {
  if (RefusedWhileDriveInUse()) return false;
  // The source drive points into the drives of the scan being replaced.
  if (FSourceDevice) CloseDevice(*FSourceDevice);
  // The source drive is given up even if the new scan finds the same drives, so SelectSourceDevice
  // has to be called again after every scan.
  FSourceDevice.reset();
  const bool found = ScanDrives(FDevice, aspiOnly, aspiLibrary, traceFile);
  ApplyRecordingOptions();
  return found;
}

std::string TKorvendPro::GetDeviceName(uint8_t index) const {
  const char* description = DriveDescription(FDevice, index);
  // A missing description becomes an empty string, since a std::string must not be built from a
  // null pointer.
  return description ? description : "";
}

bool TKorvendPro::SelectDevice(uint8_t index) {
  if (RefusedWhileDriveInUse()) return false;
  // The result tells whether the drive answered. For an index within the scan the capabilities are
  // read either way; an index beyond it skips that step.
  const bool answered = SelectDrive(FDevice, index);
  // The transport selects; what the drive can do is read one level up.
  if (index < FDevice.FDriveCount) ReadCapabilities(FDevice);
  return answered;
}

void TKorvendPro::AddVirtualDrive(std::shared_ptr<platform::ScsiDrive> drive) {
  if (RefusedWhileDriveInUse()) return;
  engine::AddVirtualDrive(FDevice, std::move(drive));
}

void TKorvendPro::UseSystemDrives(bool use) {
  if (RefusedWhileDriveInUse()) return;
  FDevice.FDriveSource = use ? TDriveSource(platform::ListSgioDrives) : nullptr;
}

// --- The current drive and its medium ---

int32_t TKorvendPro::DeviceCapability(int32_t capability) {
  // The range is tested before the cast: 256 would turn into 0 and ask for another capability. A
  // result of 0 may therefore also mean a refused call.
  if (RefusedWhileDriveInUse() || capability < 0 || capability > 255) return 0;
  return QueryCapability(FDevice, static_cast<uint8_t>(capability));
}

// While the drive is in use this answers false, just as for a drive that cannot write; the start
// error tells the two apart. The same holds for the false and 0 results of the guarded queries
// below.
bool TKorvendPro::IsWriter() { return !RefusedWhileDriveInUse() && DriveCanWrite(FDevice); }
std::vector<TSessionExtent> TKorvendPro::GetRecordedSessions() {
  if (RefusedWhileDriveInUse()) return {};
  return RecordedSessions(FDevice);
}

TVolumeExtent TKorvendPro::GetVolumeExtent(uint32_t sessionStart) {
  if (RefusedWhileDriveInUse()) return {};
  const TSectorSource fromDrive = [this](uint32_t lba, uint32_t count, uint8_t* buffer) {
    // READ(10) carries a 16-bit sector count. A larger request fails instead of being cut: 65536
    // would become 0 and the buffer would stay unfilled.
    return count <= UINT16_MAX && CmdRead10(FDevice, lba, static_cast<uint16_t>(count), buffer);
  };
  return FindVolumeEnd(fromDrive, sessionStart);
}

// The buffer must have room for count sectors of kSectorSize bytes.
bool TKorvendPro::ReadSectors(uint32_t lba, uint16_t count, uint8_t* buffer) {
  return !RefusedWhileDriveInUse() && CmdRead10(FDevice, lba, count, buffer);
}

// The source gets a device context of its own, so its sense data and open handle stay apart from
// those of the recording drive. An earlier source is dropped first, even if the new index is then
// refused.
bool TKorvendPro::SelectSourceDevice(uint8_t index) {
  if (RefusedWhileDriveInUse()) return false;
  if (FSourceDevice) CloseDevice(*FSourceDevice);
  FSourceDevice.reset();
  // The drive currently selected for recording is not accepted as its own source.
  if (index >= FDevice.FDriveCount || (FDevice.FDrive && index == FDevice.FDriveIndex)) return false;
  auto source = std::make_unique<TSCSIDevice>();
  // The drives stay owned by the device context of the scan.
  source->FDrives = FDevice.FDrives;
  source->FDriveCount = FDevice.FDriveCount;
  source->FInterfaceReady = FDevice.FInterfaceReady;
  source->FUseSpti = FDevice.FUseSpti;
  source->FMsPerTick = FDevice.FMsPerTick;
  source->FReadyPollMs = FDevice.FReadyPollMs;
  source->FReadyWaitLimitMs = FDevice.FReadyWaitLimitMs;
  // The context becomes the source only once its drive has answered; until then FSourceDevice
  // stays empty.
  if (!SelectDrive(*source, index)) return false;
  FSourceDevice = std::move(source);
  return true;
}

// The retries are extra attempts: with 2, a sector is read at most three times. Only the sense
// keys 3 (medium error) and 4 (hardware error) are worth another try; any other failure, or an
// abort, ends the loop at once. A source drive must be selected.
bool TKorvendPro::ReadSourceSector(uint32_t lba, int retries, uint8_t* buffer) {
  for (int attempt = 0;; ++attempt) {
    if (CmdRead10(*FSourceDevice, lba, 1, buffer)) return true;
    const uint8_t senseKey = FSourceDevice->FSense[2] & 0x0F;
    const bool mediumOrHardware = senseKey == 3 || senseKey == 4;
    if (!mediumOrHardware || attempt >= retries || FCompilation.FAbort) return false;
  }
}

bool TKorvendPro::BurnFromSourceDevice(uint32_t sectors, int retries) {
  if (!FSourceDevice || !FSourceDevice->FDrive) {
    // Tested before BeginOperation, so there is no operation to end on this path. The file name is
    // cleared because the error text is built with it and no file is involved.
    FCompilation.FStartError = ecReadSource;
    FCompilation.FFailedFileName.clear();
    return false;
  }
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  // Called after the start was accepted, so that a refused call does not wipe the verify outcome
  // of the operation still running.
  TakeVerifyHandler();
  // -1 means that no sector has failed.
  FSourceFailedSector = -1;
  FSourceDevice->FCloseAfterCommand = false;  // one open for the whole read
  // The reader keeps this pointer and uses FSourceDevice during the recording, so both must
  // outlive it; the destructor stops the workers before it closes the source.
  auto source = [this, retries](uint32_t lba, uint32_t count, uint8_t* buffer) {
    if (CmdRead10(*FSourceDevice, lba, static_cast<uint16_t>(count), buffer)) return true;
    // The failed request again a sector at a time, with the retries.
    for (uint32_t i = 0; i < count; ++i) {
      // If a request for 16 sectors from 1000 fails and 1003 is unreadable, 1000 to 1002 are read
      // again one by one, 1003 uses up its retries, and FSourceFailedSector becomes 1003.
      if (!ReadSourceSector(lba + i, retries, buffer + size_t{i} * kSectorSize)) {
        FSourceFailedSector = int64_t{lba} + i;
        return false;
      }
    }
    return true;
  };
  const std::u16string name = platform::AnsiToWide(FSourceDevice->FDrive->Path());
  return engine::BurnFromSource(FCompilation, FDevice, this, sectors, std::move(source), name, FOnWriteDone);
}

void TKorvendPro::KeepDriveOpen(bool keep) {
  if (RefusedWhileDriveInUse()) return;
  // As after a verify: the next command closes the handle again.
  FDevice.FCloseAfterCommand = !keep;
}

bool TKorvendPro::TestUnitReady() { return !RefusedWhileDriveInUse() && CmdTestUnitReady(FDevice); }

// Returns true whatever the drive answers, and also when refused; TestUnitReady is the call that
// gives the answer.
bool TKorvendPro::PollUnitReady() {
  if (!RefusedWhileDriveInUse()) CmdTestUnitReady(FDevice);
  return true;
}

bool TKorvendPro::LoadMedia(bool immediate) { return !RefusedWhileDriveInUse() && CmdLoadMedium(FDevice, immediate); }
bool TKorvendPro::EjectMedia(bool immediate) { return !RefusedWhileDriveInUse() && CmdEjectMedium(FDevice, immediate); }
bool TKorvendPro::IsErasable() { return !RefusedWhileDriveInUse() && MediumIsErasable(FDevice); }
bool TKorvendPro::IsWritable() { return !RefusedWhileDriveInUse() && MediumIsWritable(FDevice); }
uint8_t TKorvendPro::GetMediaType() { return RefusedWhileDriveInUse() ? uint8_t{mtUNKNOWN} : DetectMediaType(FDevice); }

int32_t TKorvendPro::GetTotalBlocks() {
  return RefusedWhileDriveInUse() ? 0 : static_cast<int32_t>(MediumTotalBlocks(FDevice));
}

uint32_t TKorvendPro::GetFreeBlocks() { return RefusedWhileDriveInUse() ? 0 : MediumFreeBlocks(FDevice); }
int32_t TKorvendPro::GetMaxWriteSpeed() { return RefusedWhileDriveInUse() ? 0 : MediumMaxWriteSpeed(FDevice); }
int32_t TKorvendPro::GetDeviceMaxWriteSpeed() { return RefusedWhileDriveInUse() ? 0 : DefaultMaxWriteSpeed(FDevice); }
int32_t TKorvendPro::GetDeviceMaxReadSpeed() { return RefusedWhileDriveInUse() ? 0 : DefaultMaxReadSpeed(FDevice); }
int32_t TKorvendPro::GetWriteSpeed() { return RefusedWhileDriveInUse() ? 0 : CurrentWriteSpeed(FDevice); }
int32_t TKorvendPro::GetReadSpeed() { return RefusedWhileDriveInUse() ? 0 : CurrentReadSpeed(FDevice); }

bool TKorvendPro::SetSpeed(uint16_t readSpeed, uint16_t writeSpeed) {
  return !RefusedWhileDriveInUse() && SetRequestedSpeeds(FDevice, readSpeed, writeSpeed);
}

// The buffer figures and the measured speeds are what the write thread
// publishes for the progress display: readable while it runs.
int32_t TKorvendPro::GetDriveBufferSize() const { return static_cast<int32_t>(DriveBufferSize(FDevice)); }
int32_t TKorvendPro::GetDriveBufferUsed() const { return static_cast<int32_t>(DriveBufferUsed(FDevice)); }
bool TKorvendPro::SynchronizeCache() { return !RefusedWhileDriveInUse() && CmdSynchronizeCache(FDevice, true); }
uint16_t TKorvendPro::GetActualWriteSpeed() { return ActualWriteSpeed(FDevice); }
uint16_t TKorvendPro::GetActualReadSpeed() { return ActualReadSpeed(FDevice); }

// A recording reads its result back when Verify is set; the handler is
// copied now, as the write handler is.
void TKorvendPro::TakeVerifyHandler() {
  FCompilation.FVerifyDoneHandler = FOnVerifyDone;
  // Reset so that GetVerifyText does not show the result of an earlier recording.
  FCompilation.FVerifyOutcome = TVerifyOutcome{};
}

std::string TKorvendPro::GetVerifyText() const { return VerifyOutcomeText(FCompilation); }

std::string TKorvendPro::GetMediumStateText() const {
  return MediumOutcomeText(FCompilation.FMediumOutcome, FDevice.FWriteMediaType);
}

bool TKorvendPro::SaveToISOFile(std::string_view fileName) {
  // Begun without claiming the drive, unlike the recordings to disc below.
  if (!BeginOperation()) return false;
  TakeVerifyHandler();
  return engine::SaveToISOFile(FCompilation, this, fileName, FOnWriteDone);
}

bool TKorvendPro::BurnDisc() {
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  TakeVerifyHandler();
  return engine::BurnDisc(FCompilation, FDevice, this, FOnWriteDone);
}

bool TKorvendPro::BurnISOImage(std::string_view fileName) {
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  TakeVerifyHandler();
  return engine::BurnISOImage(FCompilation, FDevice, this, fileName, FOnWriteDone);
}

bool TKorvendPro::EraseDisc(bool quick) {
  // No verify handler is taken: nothing is read back after an erase, and the outcome of the last
  // recording is left as it was.
  if (!BeginOperation(/*usesDrive=*/true)) return false;
  return StartErase(FCompilation, FDevice, this, quick, FOnEraseDone);
}

// Turns the workers' messages into events. The event called is the one assigned now, which may
// differ from the copy taken at the start.
void TKorvendPro::HiddenWindowProc(platform::TMessage& message) {
  // Workers post only when their handler copy was assigned; the events are
  // tested again here because an empty handler cannot be called.
  switch (message.Msg) {
    case WM_SMARTREF_DONE:
      if (FOnGenerateSmartReferencesDone) {
        FOnGenerateSmartReferencesDone(this, message.WParam != 0, message.LParam);
      }
      break;
    case WM_WRITE_DONE:
      // Success travels in LParam here and for an erase. A verify puts its success flag in WParam
      // and uses LParam for the number it passes on, so the two must not be swapped.
      if (FOnWriteDone) FOnWriteDone(this, 0, message.LParam != 0);
      break;
    case WM_ERASE_DONE:
      if (FOnEraseDone) FOnEraseDone(this, 0, message.LParam != 0);
      break;
    case WM_VERIFY_DONE:
      if (FOnVerifyDone) {
        FOnVerifyDone(this, 0, static_cast<int32_t>(message.LParam), message.WParam != 0);
      }
      break;
    default:
      break;
  }
  message.Result = 0;
}

}  // namespace engine
