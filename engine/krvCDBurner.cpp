#include "engine/krvCDBurner.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/krvCache.h"
#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvISO9660.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvOperation.h"
#include "engine/krvVerify.h"
#include "platform/Text.h"
#include "platform/Timing.h"
#include "platform/WinTime.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Recording start looks at the abort flag at least this often while it
// waits for the cache to be primed.
constexpr auto kPrimingPoll = 100ms;
constexpr uint16_t kDiscInformationLength = 64;
constexpr uint8_t kFormatUnitByte = 0x11;  // FmtData, format code 1
constexpr uint16_t kFormatListLength = 12;
constexpr size_t kTrackNextWritableFlags = 7;  // bit 0: the next writable address is valid
constexpr uint32_t kUnknownTrackSize = 0xFFFFFFFF;

// Retries of a write the drive could not take yet.
constexpr int32_t kBusyRetries = 5000;
constexpr int32_t kResetRetries = 100;
constexpr uint32_t kMainLoopRetryMs = 100;
constexpr uint32_t kSectorZeroRetryMs = 200;
constexpr uint32_t kResetSettleMs = 1000;
constexpr uint32_t kWriteFailureSettleMs = 100;

constexpr uint8_t kSenseNoSense = 0x00;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kAscNoSense = 0x00;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscReset = 0x29;
constexpr uint8_t kAscIncompatibleFormat = 0x30;
constexpr uint8_t kAscqCannotWriteFormat = 0x05;

bool IsAnyOf(uint8_t type, std::initializer_list<uint8_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

uint8_t Asc(const TSCSIDevice& d) { return d.FSense[12]; }
uint8_t Ascq(const TSCSIDevice& d) { return d.FSense[13]; }

// Media written anywhere inside their formatted space, rather than at a
// next writable address.
bool IsOverwritable(uint8_t type) { return IsAnyOf(type, {mtDVDRAM, mtDVDPLUSRW, mtBDRE}); }

// A DVD-RW is formatted before a compilation goes to it; an image file goes
// onto it as it is.
bool FormatsFirst(const TCompilation& c, uint8_t type) {
  return !c.FFromImageFile && IsAnyOf(type, {mtDVDRWRO, mtDVDRWSR});
}

// Whether a recording writes the medium in place: overwritable media, a
// restricted-overwrite DVD-RW, and a DVD-RW a compilation formats first.
// Everything else is written at a next writable address, session by session.
bool RecordsInPlace(const TCompilation& c, uint8_t type) {
  return IsOverwritable(type) || type == mtDVDRWRO || FormatsFirst(c, type);
}

// The last session of a write-once disc left open by an interrupted
// recording: the disc is appendable and its last session incomplete.
bool LeftUnfinished(const uint8_t* discInfo) { return DiscStatus(discInfo) == 1 && LastSessionState(discInfo) == 1; }

// A restricted-overwrite DVD-RW is written in whole packets of 16 sectors.
int32_t SectorsToSend(uint8_t mediaType, int32_t sectors) {
  constexpr int32_t kPacketSectors = 16;
  static_assert(kBlockSize % (kPacketSectors * kSectorSize) == 0, "a full block is whole packets");
  if (mediaType != mtDVDRWRO) return sectors;
  return (sectors + kPacketSectors - 1) / kPacketSectors * kPacketSectors;
}

// Whether a failed write may have changed the medium: the drive failed
// while writing, or never answered. A busy drive and the refusals before
// writing (not ready, illegal request, unit attention) changed nothing.
bool MayHaveWritten(const TSCSIDevice& d) {
  const uint8_t key = d.FSense[2] & 0x0F;
  return !d.FTargetBusy && (key == kSenseNoSense || key == kSenseMediumError || key == kSenseHardwareError);
}

// Media the drive is given a streaming performance for.
bool TakesStreamingPerformance(uint8_t type) {
  return IsAnyOf(type, {mtDVDR, mtDVDRWRO, mtDVDRWSR, mtDVDPLUSRW, mtDVDPLUSR, mtDVDPLUSRDL, mtBDR, mtBDRRR,
                        mtBDRE, mtHDDVDR, mtHDDVDRAM});
}

// Reports the end of a recording: posted to the message window, or, when
// the component has none, by calling the handler on this thread. Takes no
// compilation: the report goes out after the recording published its end.
void ReportWriteDone(platform::TMessageWindow* window, TKorvendPro* engine,
                     const TWriteDoneEvent& handler, bool failed) {
  if (!handler) return;
  if (window != nullptr) {
    window->PostMessage(WM_WRITE_DONE, 0, failed ? 1 : 0);
  } else {
    handler(engine, 0, failed);
  }
}

// The image file being saved holds no whole image: it goes.
void DiscardImageFile(TCompilation& c) {
  c.FImageFile.Close();
  c.FImageReplacement.Discard();
}

// A recording start given up after the producer began: it ends by itself
// on the abort flag; wait for that so that no stale producer outlives the
// start, and close the image file.
bool GiveUpStart(TCompilation& c, TKorvendPro* engine) {
  c.FAbort = 1;
  WakeWaits(c);
  WaitForCacheThreadEnd(c);
  if (c.FToImageFile) {
    // The file this start created holds no image: it goes, and the file of
    // that name stays as it was.
    DiscardImageFile(c);
  } else if (c.FFromImageFile) {
    c.FImageFile.Close();
  }
  const TWriteDoneEvent handler = Closing(c) ? TWriteDoneEvent() : c.FWriteDoneHandler;
  platform::TMessageWindow* const window = c.FWindow;
  EndOperation(c);
  ReportWriteDone(window, engine, handler, true);
  return false;
}

// A start refused before anything ran: no report.
bool RefuseStart(TCompilation& c, TEngineError code) {
  c.FErrorCode = code;
  EndOperation(c);
  return false;
}

// A DVD-RW is formatted before a compilation goes to it: a sequential one
// (tried again with the second list when the drive refuses the first), a
// restricted-overwrite one anew. False when the wait for the format ended
// without the drive (abort, or the drive stayed not ready too long).
bool FormatDvdRw(TCompilation& c, TSCSIDevice& d) {
  const uint8_t type = d.FWriteMediaType;
  bool formatted = false;
  if (type == mtDVDRWSR) {
    formatted = CmdFormatUnit(d, kFormatUnitByte, FormatBlockSR, kFormatListLength) ||
                CmdFormatUnit(d, kFormatUnitByte, FormatBlockSRRetry, kFormatListLength);
  } else if (type == mtDVDRWRO) {
    formatted = CmdFormatUnit(d, kFormatUnitByte, FormatBlockRO, kFormatListLength);
  } else {
    return true;
  }
  if (formatted) c.FMediumOutcome = TMediumOutcome::Reformatted;
  return WaitWhileNotReady(d, {TReadyWaitOrder::PollFirst, TReadyPoll::DiscInformation, d.FDiscInfoPoll,
                               &c.FAbortRequests});
}

// A block count read from the drive, as a start address.
int32_t AsAddress(uint32_t blocks) { return static_cast<int32_t>(std::min<uint32_t>(blocks, INT32_MAX)); }

// The room a track offers from its next writable address, from the track
// information just read; none when the drive does not say.
std::optional<uint32_t> RoomFromTrackInformation(const TSCSIDevice& d) {
  if (!TestBit(d.FTrackInfo[kTrackNextWritableFlags], 0)) return 0;  // no next writable address: no room
  return TrackInfoValue(d, kTrackFreeBlocks);
}

// The start address of a compilation on the medium; FVolumeOffset counts
// the sectors before it on media written behind their recorded volume.
// Returns the room the medium offers from there, none when it is not known.
std::optional<uint32_t> SettleStartAddress(TCompilation& c, TSCSIDevice& d) {
  c.FVolumeOffset = 0;
  const uint8_t type = d.FWriteMediaType;
  if (IsOverwritable(type)) {
    const int32_t recorded = AsAddress(RecordedVolumeSize(d));
    c.FStartAddress = recorded;
    c.FVolumeOffset = recorded;
    if (!CmdReadTrackInformation(d, LastTrackInLastSession(d))) return std::nullopt;
    const uint32_t size = TrackInfoValue(d, kTrackSize);
    if (size == 0 || size == kUnknownTrackSize) return std::nullopt;
    return size > static_cast<uint32_t>(recorded) ? size - static_cast<uint32_t>(recorded) : 0;
  }
  std::optional<uint32_t> room;
  if (CmdReadTrackInformation(d, LastTrackInLastSession(d))) {
    const uint32_t next = TrackInfoValue(d, kTrackNextWritable);
    // A next writable address of exactly 1000 is taken as the start of
    // the medium.
    c.FStartAddress = next == 1000 ? 0 : AsAddress(next);
    room = RoomFromTrackInformation(d);
  } else if (CmdReadTrackInformation(d, 1)) {
    c.FStartAddress = AsAddress(TrackInfoValue(d, kTrackStartAddress));
  }
  // The volume of a later session counts every sector from the start of
  // the medium: its directories and files (the earlier sessions' files it
  // keeps too) lie at absolute addresses, and readers of multi-session
  // discs look for them inside the volume space.
  c.FVolumeOffset = c.FStartAddress;
  return room;
}

// Whether the recording can be a rehearsal. Only CD-R/RW and sequential
// DVD-R/RW can be; a drive answers the others' write parameters with the
// test-write bit with an invalid field in the parameter list. A compilation
// formats a DVD-RW to restricted overwrite first, which cannot be rehearsed.
bool DriveTakesTestWrite(const TCompilation& c, TSCSIDevice& d) {
  return !FormatsFirst(c, d.FWriteMediaType) && SetWriteParameters(d, true, d.FBurnProof, d.FWriteMediaType, false);
}

// Why a recording to a disc cannot start, found before anything changes
// the medium; ecNone when it can. For a compilation this is also the first
// part of the device preparation: write parameters, disc information and,
// unless a format comes first, the start address.
TEngineError RefusalOfDisc(TCompilation& c, TSCSIDevice& d) {
  // Writing on regardless would record for real what the user meant as a
  // rehearsal.
  if (d.FTestWrite && !DriveTakesTestWrite(c, d)) return ecTestWriteRefused;
  const uint8_t type = d.FWriteMediaType;
  const bool compilation = !c.FFromImageFile;
  if (compilation) SetWriteParameters(d, d.FTestWrite, d.FBurnProof, type, false);
  // Closing a session left unfinished, or writing on in it, would make a
  // volume with missing files the one readers find.
  if (CmdReadDiscInformation(d, d.FDiscInfo, kDiscInformationLength) && !RecordsInPlace(c, type) &&
      LeftUnfinished(d.FDiscInfo)) {
    return ecUnfinishedSession;
  }
  if (compilation && !FormatsFirst(c, type)) {
    // A write-once disc that ran out of room part-way would be left with
    // an unfinished session.
    const std::optional<uint32_t> room = SettleStartAddress(c, d);
    if (room && static_cast<uint32_t>(c.FSectorsToWrite.load()) > *room) return ecNoRoom;
  }
  return ecNone;
}

// The DVD-RW format of a compilation, after every refusal, and the start
// address on the formatted medium. False when the format could not be
// waited out.
bool FormatForCompilation(TCompilation& c, TSCSIDevice& d) {
  if (!FormatDvdRw(c, d)) return false;
  SettleStartAddress(c, d);
  return true;
}

}  // namespace

const uint8_t FormatBlockSR[12] = {0x00, 0xA2, 0x00, 0x08, 0x00, 0x00, 0x03, 0xE8, 0x54, 0x00, 0x00, 0x10};
const uint8_t FormatBlockSRRetry[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x10};
const uint8_t FormatBlockRO[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x10};
const uint8_t FormatBlockPlusRW[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};

bool BurnDisc(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, TWriteDoneEvent handler) {
  c.FToImageFile = 0;
  c.FFromImageFile = 0;
  device.FWriteMediaType = DetectMediaType(device);
  return StartRecording(c, &device, engine, std::move(handler));
}

bool BurnISOImage(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, std::string_view fileName,
                  TWriteDoneEvent handler) {
  c.FToImageFile = 0;
  c.FFromImageFile = 1;
  c.FImageSource = nullptr;
  c.FSectorsToWrite = 0;
  c.FMediumOutcome = TMediumOutcome::Unchanged;
  if (!c.FImageFile.Open(fileName, platform::FileMode::Read)) {
    c.FFailedFileName = platform::AnsiToWide(fileName);
    return RefuseStart(c, ecOpenFile);
  }
  c.FImageFileName = platform::AnsiToWide(fileName);
  device.FWriteMediaType = DetectMediaType(device);
  return StartRecording(c, &device, engine, std::move(handler));
}

bool BurnFromSource(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, uint32_t sectors,
                    std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)> source,
                    std::u16string sourceName, TWriteDoneEvent handler) {
  c.FToImageFile = 0;
  c.FFromImageFile = 1;
  c.FImageSource = std::move(source);
  c.FImageSourceSectors = sectors;
  c.FImageFileName = std::move(sourceName);
  c.FSectorsToWrite = 0;
  c.FMediumOutcome = TMediumOutcome::Unchanged;
  device.FWriteMediaType = DetectMediaType(device);
  return StartRecording(c, &device, engine, std::move(handler));
}

bool SaveToISOFile(TCompilation& c, TKorvendPro* engine, std::string_view fileName,
                   TWriteDoneEvent handler) {
  c.FFromImageFile = 0;
  c.FMediumOutcome = TMediumOutcome::None;
  // Without a layout there is nothing to save: refused before the file is
  // created, so that an existing file of that name is kept.
  if (!c.FPrepared) return RefuseStart(c, ecNotPrepared);
  // The image is written beside the file of that name, which it replaces
  // only when it is whole.
  if (!c.FImageReplacement.Begin(fileName, c.FImageFile)) {
    c.FFailedFileName = platform::AnsiToWide(fileName);
    return RefuseStart(c, ecCreateFile);
  }
  c.FImageFileName = platform::AnsiToWide(fileName);
  c.FToImageFile = 1;
  return StartRecording(c, nullptr, engine, std::move(handler));
}

std::string MediumOutcomeText(TMediumOutcome outcome, uint8_t mediaType) {
  const bool erasable = IsAnyOf(mediaType, {mtCDRW, mtDVDRWRO, mtDVDRWSR});
  switch (outcome) {
    case TMediumOutcome::None:
      return {};
    case TMediumOutcome::Unchanged:
      return "The disc is unchanged: it reads as it did before this recording.";
    case TMediumOutcome::Completed:
      return "The new volume was written whole before the recording ended: the disc reads with the new files.";
    case TMediumOutcome::Reformatted:
      return "The disc was formatted anew, then nothing was written: what it held before may be gone. It can be "
             "burned again.";
    case TMediumOutcome::NoVolume:
      return "The disc holds no readable volume: the recording that was to begin at its start stopped before the "
             "new volume was whole. It can be burned again.";
    case TMediumOutcome::SessionUnfinished:
      return std::string("The earlier sessions read as before; the interrupted session was left unfinished and "
                         "the disc takes no further session. ") +
             (erasable ? "Copy what you need from it, then erase it to use it again."
                       : "Copy its files to a new disc to add more.");
    case TMediumOutcome::NoSessionFinished:
      return std::string("The disc holds no readable volume: its first session was left unfinished and it takes "
                         "no further session. ") +
             (erasable ? "Erase it to use it again." : "It cannot be used again.");
    case TMediumOutcome::Uncertain:
      return "Writing the new volume's descriptors failed: the disc may read as before, or not at all. Check it "
             "before relying on it; it can be burned again.";
  }
  return {};
}

bool StartRecording(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine,
                    TWriteDoneEvent handler) {
  // Errors from before this start must not end it; errors of the stream
  // that arrive from here on must not be lost. The abort flag is the
  // operation's own (cleared when it began): an abort requested since then
  // is not lost here.
  c.FErrorCode = ecNone;
  c.FWriteDoneHandler = std::move(handler);
  c.FMediumOutcome = device != nullptr ? TMediumOutcome::Unchanged : TMediumOutcome::None;
  // Every refusal comes before anything that changes the medium.
  TEngineError refusal = ecNone;
  // Without a layout the stream would be empty and reported as written.
  if (!c.FFromImageFile && !c.FPrepared) refusal = ecNotPrepared;
  if (device != nullptr) ResetTransferHistory(*device);
  if (refusal == ecNone && device != nullptr && !c.FToImageFile) refusal = RefusalOfDisc(c, *device);
  if (refusal != ecNone) {
    if (c.FToImageFile || c.FFromImageFile) c.FImageFile.Close();
    return RefuseStart(c, refusal);
  }
  const bool compilationToDisc = device != nullptr && !c.FToImageFile && !c.FFromImageFile;
  if (compilationToDisc && FormatsFirst(c, device->FWriteMediaType) && !FormatForCompilation(c, *device)) {
    // The drive never finished its format: nothing was written.
    return GiveUpStart(c, engine);
  }
  if (c.FToImageFile) {
    // A saved image always begins at sector 0, whatever a recording on an
    // appendable medium left in these fields, and so do the UDF bridge's.
    c.FStartAddress = 0;
    c.FVolumeOffset = 0;
    c.FUDF.UDFBase = 0;  // UDF bridge
  } else if (compilationToDisc && c.FUDFBridge) {
    // The UDF bridge counts from the start of the track last asked about.
    c.FUDF.UDFBase = AsAddress(TrackInfoValue(*device, kTrackStartAddress));
  }
  if (!c.FFromImageFile && !PrepareHeaderStream(c)) {
    // Without a layout the stream would be empty and reported as written.
    if (c.FToImageFile) DiscardImageFile(c);
    return RefuseStart(c, ecNotPrepared);
  }
  if (!TCacheThread::Start(c)) return GiveUpStart(c, engine);
  while (!TCacheThread::IsPrimed(c)) {
    if (c.FAbort) return GiveUpStart(c, engine);
    WaitForCachePrimed(c, kPrimingPoll);
  }
  if (!TWriteThread::Start(c, device, engine)) return GiveUpStart(c, engine);
  return true;
}

bool TWriteThread::Start(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine) {
  auto writer = std::unique_ptr<TWriteThread>(new TWriteThread(c, device, engine));
  try {
    StartWorker(c.FWriterThread, [self = std::move(writer)] { self->Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TWriteThread::Execute() {
  TCompilation& c = *FCompilation;
  FFailed = false;
  c.FState = esWriting;
  if (FDevice) {
    FDevice->FBufferLength = 0;
    FDevice->FBufferBlank = 0;
    SetUpDrive();
  }
  WriteStream();
  Finish();
  WaitForCacheThreadEnd(c);
  if (VerifyWanted()) Verify();
  if (c.FToImageFile) KeepOrDiscardImageFile();
  Report();
}

// A recording is read back when asked and when it wrote something that
// can be read: not after a failure, an abort or a test write.
bool TWriteThread::VerifyWanted() const {
  const TCompilation& c = *FCompilation;
  if (!c.FVerify || FFailed || c.FErrorCode != ecNone || c.FAbort || Closing(c)) return false;
  return !(FDevice && FDevice->FTestWrite);
}

// The verify pass, reported through OnVerifyDone before the recording's
// own report.
void TWriteThread::Verify() {
  TCompilation& c = *FCompilation;
  VerifyRecording(c, FDevice);
  // The verify's abort is the operation's: it fails the recording as an
  // abort does, which Report sees in the error code.
  const TVerifyDoneEvent handler = Closing(c) ? TVerifyDoneEvent() : c.FVerifyDoneHandler;
  ReportVerifyDone(c.FWindow, FEngine, handler, c.FVerifyOutcome);
}

// Synchronize, rewind, write parameters, speeds, the streaming performance,
// the session count, the DVD-R time stamp and track reservation; the drive
// stays open from here to the end of the writes.
void TWriteThread::SetUpDrive() {
  TCompilation& c = *FCompilation;
  TSCSIDevice& d = *FDevice;
  const uint8_t type = d.FWriteMediaType;
  FStartTime = platform::GetSystemTime();
  CmdSynchronizeCache(d, false);
  CmdRewindUnit(d);
  SetWriteParameters(d, d.FTestWrite, d.FBurnProof, type, false);
  CmdReadDiscInformation(d, d.FDiscInfo, kDiscInformationLength);
  CmdReadBufferCapacity(d);
  FWriteAddress = c.FFromImageFile ? 0 : static_cast<uint32_t>(std::max<int32_t>(c.FStartAddress, 0));
  // A DVD+R stays open for further sessions unless it is to be finalized.
  SetWriteParameters(d, d.FTestWrite, d.FBurnProof, type, type == mtDVDPLUSR && !d.FFinalizeDisc);
  CmdSetCdSpeed(d, d.FRequestedReadSpeed, d.FRequestedWriteSpeed);
  if (TakesStreamingPerformance(type)) {
    const uint16_t writeSpeed = CurrentWriteSpeed(d);
    const uint16_t readSpeed = CurrentReadSpeed(d);
    if (!CmdReadTrackInformation(d, LastTrackInLastSession(d))) {
      SetTrackInfoValue(d, kTrackSize, static_cast<uint32_t>(c.FSectorsToWrite) + FWriteAddress);
    }
    SetStreamingPerformance(d, TrackInfoValue(d, kTrackSize), readSpeed, writeSpeed, 1000, 1000);
  }
  FSessionCount = CountClosedSessions(d);
  if (type == mtDVDR) {
    SendDvdTimestamp(d, FStartTime);
    if (CmdReserveTrack(d, static_cast<uint32_t>(c.FSectorsToWrite))) FWroteMedium = true;
  }
  d.FCloseAfterCommand = false;
}

bool TWriteThread::WritesInPlace() const {
  return FDevice && !FDevice->FTestWrite && RecordsInPlace(*FCompilation, FDevice->FWriteMediaType);
}

// The image's first block holds its volume descriptors, which on media
// written in place are what makes a volume the one readers find: it is
// kept to be written to sector 0 last (CommitVolumeDescriptors). Behind a
// recorded volume it is also written at its own place now. When the image
// itself begins at sector 0, the start of the medium is cleared instead,
// before any data: a volume standing there would go on listing files whose
// sectors the new data overwrites.
bool TWriteThread::HoldFirstBlock(int32_t count) {
  TCompilation& c = *FCompilation;
  const uint8_t* block = c.FTransferBuffer.get();
  FFirstBlock.assign(block, block + count);
  if (FWriteAddress != 0) return WriteBlock(count);
  const std::vector<uint8_t> zeros(kBlockSize, 0);
  if (!WriteAtSectorZero(zeros.data(), static_cast<uint16_t>(kBlockSize / kSectorSize))) return false;
  c.FMediumOutcome = TMediumOutcome::NoVolume;
  return true;
}

// Once every other sector is written: flush them to the medium, write the
// first block at sector 0 and flush again; only then is the new volume the
// one readers find. An abort before this step leaves the disc as the
// outcome says (the volume already on it, or none when the new one was to
// begin at sector 0); it stops the step only while the drive has not yet
// taken the write. False when the step failed or was aborted.
bool TWriteThread::CommitVolumeDescriptors() {
  TCompilation& c = *FCompilation;
  TSCSIDevice& d = *FDevice;
  if (c.FAbort || !SynchronizeCacheChecked()) return false;
  const auto count = static_cast<int32_t>(FFirstBlock.size());
  const int32_t sectors = SectorsToSend(d.FWriteMediaType, SectorsFor(static_cast<uint64_t>(count)));
  uint8_t* block = c.FTransferBuffer.get();
  std::copy(FFirstBlock.begin(), FFirstBlock.end(), block);
  std::fill(block + count, block + static_cast<size_t>(sectors) * kSectorSize, uint8_t{0});
  if (!WriteAtSectorZero(block, static_cast<uint16_t>(sectors))) {
    // A write the drive never took changed nothing; one it failed while
    // writing may have left part of the block.
    if (MayHaveWritten(d)) c.FMediumOutcome = TMediumOutcome::Uncertain;
    return false;
  }
  c.FMediumOutcome = TMediumOutcome::Uncertain;
  if (!SynchronizeCacheChecked()) return false;
  c.FMediumOutcome = TMediumOutcome::Completed;
  return true;
}

// A WRITE (10) at sector 0 under the rules of the sector-0 step: an
// unformatted DVD+RW is formatted and written again, a busy or resetting
// drive is waited for. False when the drive would not take it.
bool TWriteThread::WriteAtSectorZero(const uint8_t* block, uint16_t sectors) {
  int32_t retryCount = 0;
  while (!CmdWrite10(*FDevice, 0, sectors, block, uint32_t{sectors} * kSectorSize)) {
    if (!RetrySectorZeroWrite(retryCount)) return false;
  }
  FWroteMedium = true;
  return true;
}

// SYNCHRONIZE CACHE whose answer counts, asked again while the drive is busy
// or still writing. False when it failed, or an abort came while waiting.
bool TWriteThread::SynchronizeCacheChecked() {
  TSCSIDevice& d = *FDevice;
  int32_t retryCount = 0;
  while (!CmdSynchronizeCache(d, false)) {
    const bool retryable = d.FTargetBusy || Asc(d) == kAscNotReady;
    if (!retryable || ++retryCount >= kBusyRetries || FCompilation->FAbort) return false;
    platform::Sleep(kMainLoopRetryMs);
  }
  return true;
}

// After a refused write at sector 0: whether to try again. The rules look
// at the answer to the write, not at that of a format run in between.
bool TWriteThread::RetrySectorZeroWrite(int32_t& retryCount) {
  TSCSIDevice& d = *FDevice;
  const uint8_t asc = Asc(d);
  const bool busy = d.FTargetBusy;
  if (FCompilation->FAbort) return false;
  if (d.FWriteMediaType == mtDVDPLUSRW && asc == kAscIncompatibleFormat && Ascq(d) == kAscqCannotWriteFormat) {
    // An unformatted DVD+RW: format it, then write again, once.
    if (CmdFormatUnit(d, kFormatUnitByte, FormatBlockPlusRW, kFormatListLength)) {
      Wait(TReadyWaitOrder::PauseThenPoll, TReadyPoll::DiscInformation);
      if (FGaveUpWaiting) return false;
    }
    if (++retryCount == 1) return true;
  }
  if (busy || asc == kAscNotReady) {
    platform::Sleep(kSectorZeroRetryMs);
    return ++retryCount < kBusyRetries;
  }
  if (asc == kAscNoSense || asc == kAscReset) {
    if (asc == kAscReset) platform::Sleep(kResetSettleMs);
    platform::Sleep(kSectorZeroRetryMs);
    return ++retryCount < kResetRetries;
  }
  return false;
}

void TWriteThread::WriteStream() {
  TCompilation& c = *FCompilation;
  c.FSectorsWritten = 0;
  FPollCountdown = 2;
  const bool inPlace = WritesInPlace();
  bool first = true;
  for (;;) {
    const int32_t count = NextCacheBlock(c);
    if (count == 0) break;
    const bool written = first && inPlace ? HoldFirstBlock(count) : WriteBlock(count);
    first = false;
    if (!written) return EndOnWriteError();
    if (FDevice) PollDriveBuffer();
    const int32_t sectors = count / kSectorSize;
    FWriteAddress += static_cast<uint32_t>(sectors);
    c.FSectorsWritten += sectors;
  }
  // A stream that ended early (an abort, a source that failed) leaves
  // sectors untaken: its volume is not whole.
  const bool allWritten = c.FSectorsRemaining == 0;
  if (allWritten && inPlace && !FFirstBlock.empty() && !CommitVolumeDescriptors()) return EndOnWriteError();
  FStreamComplete = allWritten && (!inPlace || c.FMediumOutcome == TMediumOutcome::Completed);
  c.FState = esClosingTrack;
}

// A write that did not go through: after an abort the recording ends as
// aborted, else it has failed.
void TWriteThread::EndOnWriteError() {
  TCompilation& c = *FCompilation;
  if (c.FErrorCode == ecAborted) {
    // Aborted while the drive was being waited for: closed as after any
    // abort.
    c.FState = esClosingTrack;
  } else {
    WriteFailed();
  }
}

bool TWriteThread::WriteBlock(int32_t count) {
  TCompilation& c = *FCompilation;
  if (FDevice) return WriteBlockToDrive(count);
  if (!c.FImageFile.Write(c.FTransferBuffer.get(), static_cast<size_t>(count))) {
    c.FFailedFileName = c.FImageFileName;
    c.FErrorCode = ecWriteFile;
    return false;
  }
  return true;
}

// One WRITE (10) of the block at the write address, again while the drive
// is busy or still writing (ASC 04h) or answers without sense. A short last
// block of an image file is written with its last sector zero-filled (and
// on a restricted-overwrite DVD-RW with zero sectors up to a whole packet).
bool TWriteThread::WriteBlockToDrive(int32_t count) {
  TCompilation& c = *FCompilation;
  TSCSIDevice& d = *FDevice;
  const int32_t sectors = SectorsToSend(d.FWriteMediaType, SectorsFor(static_cast<uint64_t>(count)));
  const auto bytes = static_cast<uint32_t>(sectors) * kSectorSize;
  uint8_t* block = c.FTransferBuffer.get();
  std::fill(block + count, block + bytes, uint8_t{0});
  int32_t retryCount = 0;
  while (!CmdWrite10(d, FWriteAddress, static_cast<uint16_t>(sectors), block, bytes)) {
    const bool retryable = d.FTargetBusy || Asc(d) == kAscNotReady || Asc(d) == kAscNoSense;
    if (!retryable || ++retryCount >= kBusyRetries || c.FAbort) return false;
    platform::Sleep(kMainLoopRetryMs);
  }
  FWroteMedium = true;
  return true;
}

// The drive's buffer is read after the third block and then every sixth.
void TWriteThread::PollDriveBuffer() {
  if (--FPollCountdown < 0) {
    CmdReadBufferCapacity(*FDevice);
    FPollCountdown = 5;
  }
}

void TWriteThread::WriteFailed() {
  TCompilation& c = *FCompilation;
  // The answer that failed the recording is its error, not whatever the
  // closing commands answer afterwards.
  if (FDevice) FFailure.Keep(*FDevice);
  c.FAbort = 1;  // the producer stops
  if (FDevice) platform::Sleep(kWriteFailureSettleMs);
  c.FState = esBurnErrorAborting;
  FFailed = true;
}

void TWriteThread::Finish() {
  TCompilation& c = *FCompilation;
  if (FDevice) {
    TSCSIDevice& d = *FDevice;
    d.FCloseAfterCommand = true;
    if (LeavesSessionOpen()) {
      LeaveSessionOpen();
    } else {
      CloseMedium();
    }
    if (d.FWriteMediaType != mtDVDRAM) WaitForClose(TReadyWaitOrder::PollFirst, TReadyPoll::DiscInformation);
    SettleSequentialOutcome();
    // The drive is put back whatever the closing answered; these answers
    // are not the recording's.
    CmdAllowMediumRemoval(d);
    CmdLoadMedium(d, false);
    CmdRewindUnit(d);
    CmdTestUnitReady(d);
    if (FGaveUpWaiting) FFailed = true;
    FFailure.Restore(d);
  }
  // The image is written only when it is on the file system: flushed and
  // closed without an error (a full disk may show only here).
  if (c.FToImageFile && !CloseImageFile()) FFailed = true;
  if (c.FFromImageFile) c.FImageFile.Close();
  // A stream that ended before every sector arrived is no complete image,
  // whatever ended it.
  if (c.FSectorsRemaining != 0) FFailed = true;
}

// A session whose volume is not whole is not closed on media written at a
// next writable address: readers go on finding the last complete session.
// A test write leaves nothing on the medium and ends as usual.
bool TWriteThread::LeavesSessionOpen() const {
  return !FStreamComplete && !FDevice->FTestWrite && !RecordsInPlace(*FCompilation, FDevice->FWriteMediaType);
}

// What the drive holds goes to the medium; the track and the session stay
// open.
void TWriteThread::LeaveSessionOpen() {
  CmdSynchronizeCache(*FDevice, false);
  ResetBufferFields();
}

// On media written session by session the disc says what the recording
// left: an incomplete last session is one left open (by LeaveSessionOpen,
// or by a close that did not take).
void TWriteThread::SettleSequentialOutcome() {
  TCompilation& c = *FCompilation;
  TSCSIDevice& d = *FDevice;
  if (RecordsInPlace(c, d.FWriteMediaType)) return;  // settled by the writes themselves
  if (d.FTestWrite) {
    c.FMediumOutcome = TMediumOutcome::Unchanged;
    return;
  }
  const bool answered = CmdReadDiscInformation(d, d.FDiscInfo, kDiscInformationLength);
  const bool leftOpen = answered ? LastSessionState(d.FDiscInfo) == 1 : FWroteMedium && !FStreamComplete;
  if (leftOpen) {
    c.FMediumOutcome = FSessionCount > 0 ? TMediumOutcome::SessionUnfinished : TMediumOutcome::NoSessionFinished;
  } else {
    c.FMediumOutcome = FStreamComplete ? TMediumOutcome::Completed : TMediumOutcome::Unchanged;
  }
}

void TWriteThread::Checked(bool answered) {
  if (answered) return;
  FFailure.Keep(*FDevice);
  FFailed = true;
}

void TWriteThread::ResetBufferFields() {
  FDevice->FBufferLength = 0;
  FDevice->FBufferBlank = 0;
}

// One readiness wait of the closing; once one wait has ended without the
// drive, the later ones are not begun.
void TWriteThread::Wait(TReadyWaitOrder order, TReadyPoll poll) {
  if (FGaveUpWaiting) return;
  TSCSIDevice& d = *FDevice;
  // Once the new volume is whole, an abort no longer cuts the closing short:
  // a close sent to a drive still busy would not take, and the complete
  // session would be left unfinished.
  const std::atomic<uint32_t>* aborts = FStreamComplete ? nullptr : &FCompilation->FAbortRequests;
  if (WaitWhileNotReady(d, {order, poll, d.FDiscInfoPoll, aborts})) return;
  FGaveUpWaiting = true;
  FFailure.Keep(d);
}

void TWriteThread::WaitForClose(TReadyWaitOrder order, TReadyPoll poll) {
  if (FGaveUpWaiting) return;
  Wait(order, poll);
  if (!FGaveUpWaiting) Checked(!AnsweredMediumOrHardwareError(*FDevice));
}

// The closing sequence of the medium type.
void TWriteThread::CloseMedium() {
  TSCSIDevice& d = *FDevice;
  const uint8_t type = d.FWriteMediaType;
  const auto track = [this](int add) { return static_cast<uint8_t>(FSessionCount + add); };
  switch (type) {
    case mtDVDR:
      Checked(CmdSynchronizeCache(d, false));
      ResetBufferFields();
      Checked(CmdCloseTrackSession(d, false, 1, track(1)));
      Checked(CmdCloseTrackSession(d, false, 1, track(2)));
      // The session's close reads the multi-session field: finalizing
      // clears it, which closes the disc.
      if (d.FFinalizeDisc) SetWriteParameters(d, d.FTestWrite, d.FBurnProof, type, false, true);
      Checked(CmdCloseTrackSession(d, false, 2, track(3)));
      return;
    case mtDVDPLUSR:
    case mtDVDPLUSRDL:
      Checked(CmdSynchronizeCache(d, false));
      ResetBufferFields();
      Checked(CmdCloseTrackSession(d, false, 1, track(1)));
      // Closing the session leaves a DVD+R open for the next one; it is
      // finalized only by the finalizing close.
      if (d.FFinalizeDisc) {
        Checked(CmdCloseTrackSession(d, false, 6, 0));
      } else {
        Checked(CmdCloseTrackSession(d, false, 2, type == mtDVDPLUSR ? 255 : 0));
      }
      return;
    case mtDVDPLUSRW:
      Checked(CmdSynchronizeCache(d, false));
      ResetBufferFields();
      Checked(CmdCloseTrackSession(d, false, 3, 255));
      return;
    case mtDVDRWRO:
    case mtDVDRWSR:
      Checked(CmdSynchronizeCache(d, false));
      ResetBufferFields();
      Checked(CmdCloseTrackSession(d, false, 1, 1));
      Checked(CmdCloseTrackSession(d, true, 2, 0));
      WaitForClose(TReadyWaitOrder::PauseThenPoll, TReadyPoll::DiscInformation);
      return;
    case mtCDR:
    case mtCDRW:
      CloseCd();
      return;
    default:
      CloseOther();
      return;
  }
}

void TWriteThread::CloseCd() {
  TSCSIDevice& d = *FDevice;
  Checked(CmdSynchronizeCache(d, true));
  WaitForClose(TReadyWaitOrder::PauseThenPoll, TReadyPoll::DiscInformation);
  WaitForClose(TReadyWaitOrder::PollThenPause, TReadyPoll::TestUnitReady);
  ResetBufferFields();
  SetWriteParameters(d, d.FTestWrite, d.FBurnProof, d.FWriteMediaType, !d.FFinalizeDisc);
  // The session, else at least the track.
  Checked(CmdCloseTrackOrSession(d, false, true, 0) || CmdCloseTrackOrSession(d, true, true, 0));
}

// DVD-RAM, BD and every other type.
void TWriteThread::CloseOther() {
  TSCSIDevice& d = *FDevice;
  const uint8_t type = d.FWriteMediaType;
  Checked(CmdSynchronizeCache(d, true));
  if (type != mtDVDRAM) {
    WaitForClose(TReadyWaitOrder::PauseThenPoll, TReadyPoll::DiscInformation);
    WaitForClose(TReadyWaitOrder::PollThenPause, TReadyPoll::TestUnitReady);
  }
  ResetBufferFields();
  Checked(CmdCloseTrackOrSession(d, true, false, 0) || CmdCloseTrackOrSession(d, true, true, 0));
  SetWriteParameters(d, d.FTestWrite, d.FBurnProof, type, !d.FFinalizeDisc);
  if (d.FFinalizeDisc && (type == mtBDR || type == mtBDRRR)) {
    // A BD-R ignores the write parameters' multi-session field: only the
    // finalizing close ends it for good.
    Checked(CmdCloseTrackSession(d, true, 6, 0) || CmdCloseTrackSession(d, false, 6, 0));
    return;
  }
  Checked(CmdCloseTrackOrSession(d, false, true, 0) || CmdCloseTrackOrSession(d, false, false, 0));
}

bool TWriteThread::CloseImageFile() {
  TCompilation& c = *FCompilation;
  const bool flushed = FFailed || c.FImageFile.Flush();
  const bool closed = c.FImageFile.Close();
  if (FFailed || (flushed && closed)) return !FFailed;
  c.FFailedFileName = c.FImageFileName;
  c.FErrorCode = ecWriteFile;
  return false;
}

// The image is whole when it was written and flushed without an error, not
// aborted, and read back without a difference when that was asked for.
void TWriteThread::KeepOrDiscardImageFile() {
  TCompilation& c = *FCompilation;
  const TVerifyResult verified = c.FVerifyOutcome.Result;
  const bool whole = !FFailed && c.FErrorCode == ecNone && !c.FAbort && !Closing(c) &&
                     (verified == TVerifyResult::NotRun || verified == TVerifyResult::Passed);
  if (!whole) {
    c.FImageReplacement.Discard();
  } else if (!c.FImageReplacement.Commit()) {
    c.FFailedFileName = c.FImageFileName;
    c.FErrorCode = ecWriteFile;
    FFailed = true;
  }
}

// The write thread's last act. The state goes idle as the last touch of the
// compilation; the report is sent from copies, because a new operation may
// own the compilation from then on.
void TWriteThread::Report() {
  TCompilation& c = *FCompilation;
  if (!Closing(c)) FDoneHandler = c.FWriteDoneHandler;
  platform::TMessageWindow* const window = c.FWindow;
  {
    std::lock_guard<std::mutex> lock(c.FLock);
    if (c.FErrorCode != ecNone) FFailed = true;
  }
  // An abort up to this very moment fails the recording.
  if (EndOperation(c)) FFailed = true;
  ReportWriteDone(window, FEngine, FDoneHandler, FFailed);
}

}  // namespace engine
