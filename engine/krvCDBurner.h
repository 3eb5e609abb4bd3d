// Recording: starting a recording and the write thread that takes the
// cached image block by block and writes it out, then reports the end
// through OnWriteDone.
//
// Three targets: the compilation to the medium in the selected drive
// (BurnDisc), an existing image file to the medium (BurnISOImage) and the
// compilation into an image file (SaveToISOFile). On a drive the write
// thread retries a busy drive, closes the track, session or disc the way
// the medium type needs (a failed or aborted recording too) and puts the
// drive back into a readable state.
//
// A recording that fails or is aborted never leaves a disc whose volume
// lists files that were not written. On media written in place (DVD+RW,
// DVD-RAM, BD-RE, a DVD-RW once formatted) the new volume's descriptors
// reach sector 0 only after all its data is on the medium; on media
// written at a next writable address the unfinished session stays open,
// so that readers keep finding the last complete one, and a later
// recording onto such a disc is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/krvMMC.h"
#include "engine/krvSCSIDefs.h"
#include "engine/krvTreeTypes.h"

namespace engine {

class TKorvendPro;

// FORMAT UNIT parameter lists of recording.
extern const uint8_t FormatBlockSR[12];       // DVD-RW sequential, first try
extern const uint8_t FormatBlockSRRetry[12];  // DVD-RW sequential, when the first is refused
extern const uint8_t FormatBlockRO[12];       // DVD-RW restricted overwrite
extern const uint8_t FormatBlockPlusRW[12];   // DVD+RW, when a write finds it unformatted

// Writes the laid-out compilation to the medium in the selected drive.
bool BurnDisc(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, TWriteDoneEvent handler);

// Writes `sectors` sectors read through `source` from sector 0 (the medium
// of another drive, named by `sourceName` in error texts) to the medium,
// as BurnISOImage writes a file; the verify reads the source again.
bool BurnFromSource(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, uint32_t sectors,
                    std::function<bool(uint32_t lba, uint32_t count, uint8_t* buffer)> source,
                    std::u16string sourceName, TWriteDoneEvent handler);

// Writes an existing image file, sector for sector from sector 0, to the
// medium. False when the file cannot be opened (error 2 with its path).
bool BurnISOImage(TCompilation& c, TSCSIDevice& device, TKorvendPro* engine, std::string_view fileName,
                  TWriteDoneEvent handler);

// Creates (or replaces) the image file and starts writing the laid-out
// compilation into it. False when there is no layout (error 1, checked
// before the file is touched), when the file cannot be created (error 3
// with its path) or the recording cannot start (see StartRecording; the
// file it created is then removed again).
bool SaveToISOFile(TCompilation& c, TKorvendPro* engine, std::string_view fileName,
                   TWriteDoneEvent handler);

// Runs inside an operation its caller began (BeginOperation): the write
// thread ends it, and every false return has ended it already.
// Refuses what cannot succeed, then prepares the drive for a compilation
// (write parameters, the start address from the medium, the DVD-RW
// format), builds the header, starts the image stream, waits until its
// cache is primed and starts the write thread. True when the write thread
// runs; its outcome then arrives through the handler. False when the start
// is given up. Refusals, all before any FORMAT UNIT or WRITE and without a
// report: error 1 when the image was not laid out, 10 when the drive will
// not rehearse on the medium, 11 when the disc's last session was left
// unfinished, 12 when the laid-out image does not fit the room the medium
// offers. A source file that cannot be opened or an abort during priming
// gives one report with WriteFailed when a handler is given.
bool StartRecording(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine,
                    TWriteDoneEvent handler);

// What the disc holds after a recording, in words for the user: empty for
// no recording to a disc or one that completed; mediaType says whether the
// disc can be erased.
std::string MediumOutcomeText(TMediumOutcome outcome, uint8_t mediaType);

class TWriteThread {
 public:
  // Creates the write thread and starts it in the compilation's writer
  // slot. False when no thread could be started.
  static bool Start(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine);

 private:
  TWriteThread(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine)
      : FCompilation(&c), FDevice(device), FEngine(engine) {}
  void Execute();
  void SetUpDrive();
  bool WritesInPlace() const;
  bool HoldFirstBlock(int32_t count);
  bool CommitVolumeDescriptors();
  bool WriteAtSectorZero(const uint8_t* block, uint16_t sectors);
  bool RetrySectorZeroWrite(int32_t& retryCount);
  bool SynchronizeCacheChecked();
  void WriteStream();
  bool WriteBlock(int32_t count);
  bool WriteBlockToDrive(int32_t count);
  void PollDriveBuffer();
  void EndOnWriteError();
  void WriteFailed();
  void Finish();
  bool LeavesSessionOpen() const;
  void LeaveSessionOpen();
  void SettleSequentialOutcome();
  void CloseMedium();
  void CloseCd();
  void CloseOther();
  // The answer of a command of the closing that may report a deferred
  // write error (a close with a fallback: of the fallback): a refusal fails
  // the recording with its sense.
  void Checked(bool answered);
  void ResetBufferFields();
  void Wait(TReadyWaitOrder order, TReadyPoll poll);
  // A wait of the closing: a poll that answers a medium or hardware error
  // once the drive is ready reports the deferred error of the flush or
  // close before it.
  void WaitForClose(TReadyWaitOrder order, TReadyPoll poll);
  // Flushes and closes the image file; false (error 6 with its path) when
  // either fails.
  bool CloseImageFile();
  bool VerifyWanted() const;
  void Verify();
  // A saved image replaces the file of its name only when it is whole;
  // otherwise its temporary file goes and the old file stays.
  void KeepOrDiscardImageFile();
  void Report();

  bool FFailed = false;
  // Working values of a drive recording.
  uint32_t FWriteAddress = 0;
  uint8_t FSessionCount = 0;
  int32_t FPollCountdown = 2;
  bool FGaveUpWaiting = false;  // a readiness wait ended without the drive
  TFailedAnswer FFailure;       // the drive's answer that failed the recording
  // Every sector of the image reached the medium (and, written in place,
  // the descriptors at sector 0): the new volume is whole.
  bool FStreamComplete = false;
  bool FWroteMedium = false;     // a WRITE (10) or RESERVE TRACK took effect
  // The image's first block, held back on media written in place.
  std::vector<uint8_t> FFirstBlock;
  platform::SYSTEMTIME FStartTime{};
  TWriteDoneEvent FDoneHandler;
  TCompilation* FCompilation;
  TSCSIDevice* FDevice;  // none when the image goes to a file
  TKorvendPro* FEngine;  // Sender of OnWriteDone
};

}  // namespace engine
