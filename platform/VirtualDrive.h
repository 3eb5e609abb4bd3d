// The virtual drive: an MMC recorder emulated in process. Its medium is a
// file holding the disc's sectors (LBA × 2048) with a small state file
// beside it (profile, format state, sessions and tracks), so that a medium
// keeps its state between runs. It answers as a multi-format BD/DVD/CD
// recorder following MMC does, refusals and their sense codes included, and
// can be told to inject faults and to take the time a real drive takes.
//
// The parts: VirtualProfiles (the media it takes), VirtualMedium (sessions,
// tracks and formats, without command blocks), VirtualMediumStore (the
// medium and state files), VirtualDriveFaults (options and faults given as
// text); the command handlers live in VirtualDriveQueries.cpp and
// VirtualDriveRecording.cpp behind the opcode table of VirtualDrive.cpp.
//
// One drive may be used from several threads (a recording thread sending
// commands while a test injects a fault): every public member locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ScsiTransport.h"
#include "platform/VirtualDriveFaults.h"
#include "platform/VirtualMedium.h"
#include "platform/VirtualMediumStore.h"
#include "platform/VirtualProfiles.h"

namespace platform {

class VirtualDrive : public ScsiDrive {
 public:
  using Track = vd::Track;
  using Medium = vd::MediumState;

  // Opens the medium at mediumPath. An existing medium (one with a state
  // file) keeps its own profile and ignores the one given; a new medium
  // needs a profile. A ROM profile takes the file's contents as the
  // pressed disc; a recordable profile starts blank and refuses a file
  // that already holds data it does not know. Null with a message when the
  // medium cannot be had (a damaged state file included).
  static std::unique_ptr<VirtualDrive> Open(const std::string& mediumPath,
                                            std::optional<uint16_t> profile, std::string& error);
  // "FILE[:PROFILE][:OPTION...]": from the end, segments that are options
  // (a pace such as "4x", faults such as "busy=3,write-error=1000"; see
  // VirtualDriveFaults.h) and then one that names a profile are taken; the
  // rest is the file name, colons and all. The environment's
  // OMBREL_VIRTUAL_PACE and OMBREL_VIRTUAL_FAULTS apply first.
  // FILE may list several media, "A.img,B.img": the drive holds the first,
  // and each eject followed by a load takes out the one it holds and puts
  // in the next (a new one with the profile given), as a user changing
  // discs does; the last one stays in the drive.
  static std::unique_ptr<VirtualDrive> FromSpec(const std::string& spec, std::string& error);
  static std::string StatePathFor(const std::string& mediumPath) { return mediumPath + ".state"; }

  ~VirtualDrive() override;
  VirtualDrive(const VirtualDrive&) = delete;
  VirtualDrive& operator=(const VirtualDrive&) = delete;

  // ScsiDrive.
  // The medium file the drive holds now.
  std::string Path() const override;
  bool QueryAddress(ScsiAddress& address) override;
  bool Open(OpenMode mode, uint32_t& systemError) override;
  void Close() override;
  bool IsOpen() const override;
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                     uint32_t length, uint32_t timeoutMs) override;

  // Media put in, one at each load after an eject; a new one takes the profile.
  void QueueMedia(std::vector<std::string> paths, std::optional<uint16_t> profile);

  // The address the drive reports (0:1:0 unless set); none makes the
  // address query fail.
  void SetAddress(std::optional<ScsiAddress> address);
  uint16_t Profile() const;
  // A copy of the medium's state as it stands (what the state file keeps).
  Medium MediumSnapshot() const;

  // How many not-ready (02/04/xx) answers follow an immediate FORMAT UNIT,
  // BLANK, CLOSE TRACK/SESSION or SYNCHRONIZE CACHE before the drive is
  // ready again (1 unless set). A paced drive answers by the clock instead.
  void SetLongOperationPolls(int answers);

  // Pace: with a multiple of 1x (CD 150 KiB/s, DVD 1385 kB/s, BD 4495 kB/s)
  // the drive writes no faster than a real drive at that speed (or at the
  // slower speed SET CD SPEED / SET STREAMING selected). Writes fill
  // its 4 MiB buffer and the medium drains it at the pace, so READ BUFFER
  // CAPACITY shows real fill levels. A WRITE (10) waits only for room for
  // its own data, so it never blocks for long (64 KiB at 1x CD: under half
  // a second). SYNCHRONIZE CACHE waits for the buffer to drain (a full
  // buffer: 27 s at 1x CD, 3 s at 1x DVD); with IMMED it answers 02/04/08
  // until then. BLANK, FORMAT UNIT and closing take time by the clock.
  // None (the default): as fast as the host goes.
  void SetPace(std::optional<double> multiple);
  std::optional<double> Pace() const;

  // Fault injection.
  // A medium error at an LBA for both WRITE (10) (03/0C/00) and READ (10) (03/11/00).
  void InjectMediumError(uint32_t lba);
  void InjectWriteError(uint32_t lba);
  void InjectReadError(uint32_t lba);
  // The medium changes under the drive: the first READ (10) covering lba
  // finds one byte of that sector inverted in the medium file.
  void InjectAlteredSector(uint32_t lba);
  // The next commands answer with BUSY status.
  void InjectBusy(int commands);
  // The next commands that need the medium answer 02/04/ascq.
  void InjectNotReady(uint8_t ascq, int commands);
  // The next command (but INQUIRY, REQUEST SENSE, GET CONFIGURATION) answers 06/29/00.
  void InjectReset();
  // The next `writes` WRITE (10) commands at sector 0 answer 06/29/00.
  void InjectResetOnSectorZeroWrites(int writes);
  // The closed tray holds no medium (02/3A/01) until this is called with false.
  void InjectEmptyTray(bool empty = true);
  // Faults given as text (VirtualDriveFaults.h): medium errors, held writes
  // and the empty tray at once, busy, not-ready, reset and the sync and
  // close errors at the first WRITE (10).
  void ApplyFaults(const VirtualDriveFaults& faults);

  // A write to an unformatted DVD+RW answers 05/30/05 instead of starting
  // the format.
  void SetRefuseUnformattedWrite(bool refuse);
  // The drive answers GET CONFIGURATION as an invalid operation code, as a
  // drive older than that command does.
  void SetRefuseGetConfiguration(bool refuse);
  // Open fails with these errno values (0: succeeds).
  void SetOpenErrors(uint32_t readWrite, uint32_t readOnly);

  // What the drive has done since it was opened: commands run, blocks
  // written to the medium, and the time spent inside Execute (a paced
  // drive's waits included), for benchmarks that weigh the recording path
  // against the drive.
  struct Statistics {
    uint64_t Commands = 0;
    uint64_t BlocksWritten = 0;
    std::chrono::nanoseconds TimeInExecute{0};
  };
  Statistics Stats() const;

  // Writes the state file now (it is also written at every flush point:
  // SYNCHRONIZE CACHE, CLOSE, RESERVE, FORMAT, BLANK, eject, close). False
  // when it could not be written; LastSaveError says why.
  bool SaveState();
  std::string LastSaveError() const;

  struct Reply;
  struct Command;
  struct OpcodeEntry;

 private:
  using Clock = std::chrono::steady_clock;

  VirtualDrive(std::string mediumPath, vd::MediumFile file);

  // A medium file opened with its state (a new one blank with the profile).
  struct LoadedMedium {
    std::string Path;
    vd::MediumFile File;
    vd::VirtualMedium Medium;
  };
  static std::optional<LoadedMedium> LoadMedium(const std::string& path, std::optional<uint16_t> profile,
                                                std::string& error);
  // The load after an eject: the next queued medium goes in.
  void ChangeMediumLocked();

  ScsiResult ExecuteLocked(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                           uint32_t length);
  Reply Dispatch(const Command& c);
  Reply CheckCommonConditions(const Command& c, const OpcodeEntry& entry);
  static const OpcodeEntry* FindOpcode(uint8_t opcode);

  // Queries (VirtualDriveQueries.cpp).
  Reply Inquiry(const Command& c);
  Reply TestUnitReady(const Command& c);
  Reply RequestSense(const Command& c);
  Reply StartStopUnit(const Command& c);
  Reply PreventAllowRemoval(const Command& c);
  Reply GetConfiguration(const Command& c);
  Reply ModeSense(const Command& c);
  Reply ModeSelect(const Command& c);
  Reply ReadDiscInformation(const Command& c);
  Reply ReadTrackInformation(const Command& c);
  Reply ReadTocPmaAtip(const Command& c);
  Reply ReadFormatCapacities(const Command& c);
  Reply ReadCapacity(const Command& c);
  Reply ReadBufferCapacity(const Command& c);
  Reply SetCdSpeed(const Command& c);
  Reply SetStreaming(const Command& c);
  std::vector<uint8_t> TrackInformation(size_t index) const;
  std::vector<uint8_t> CapabilitiesPage(uint8_t pageControl) const;
  std::vector<uint8_t> WriteParametersPage(uint8_t pageControl) const;

  // Recording (VirtualDriveRecording.cpp).
  Reply Read10(const Command& c);
  void AlterSectorsBeforeRead(uint32_t lba, uint32_t count);
  Reply Write10(const Command& c);
  Reply SynchronizeCache(const Command& c);
  Reply CloseTrackSession(const Command& c);
  Reply ReserveTrack(const Command& c);
  Reply FormatUnit(const Command& c);
  Reply Blank(const Command& c);
  Reply SendDvdStructure(const Command& c);

  // Drive state.
  bool HasMedium() const { return !trayOpen_ && !emptyTray_ && medium_.Profile() != kProfileNone; }
  bool TestWriteActive() const;
  uint8_t MultiSessionField() const { return static_cast<uint8_t>(writeParameters_[3] >> 6); }
  // The medium writes go to: a copy while a test write runs.
  vd::VirtualMedium& WriteTarget();
  uint16_t MaxReadSpeed() const;
  uint16_t MaxWriteSpeed() const;
  uint16_t RoundWriteSpeed(uint32_t requested) const;
  uint16_t RoundReadSpeed(uint32_t requested) const;
  uint32_t BufferCapacity() const;
  uint32_t BufferFill();
  // Bytes per second the medium takes: the pace, else the selected speed.
  double DrainRate() const;
  double SecondsToWriteWholeMedium() const;
  void FillBuffer(uint32_t bytes);
  void DrainBufferFully(bool immediate);
  // A long operation: not-ready answers (ascq 04 format, 07 operation,
  // 08 long write) for a number of polls, or by the clock when paced.
  void BeginLongOperation(uint8_t ascq, double pacedSeconds);
  // An operation that answers at once with IMMED and takes its time after,
  // or (paced, without IMMED) holds the command for its time.
  void LongOperation(uint8_t ascq, bool immediate, double pacedSeconds);
  void ArmFaultsAtFirstWrite();
  void MarkChanged() { dirty_ = true; }
  bool SaveStateLocked();

  mutable std::mutex mutex_;
  std::string mediumPath_;
  vd::MediumFile file_;
  vd::VirtualMedium medium_;
  std::optional<vd::VirtualMedium> simulation_;  // while a test write runs
  bool dirty_ = false;
  bool open_ = false;
  std::string lastSaveError_;
  std::optional<ScsiAddress> address_ = ScsiAddress{0, 1, 0};
  std::vector<std::string> nextMedia_;
  std::optional<uint16_t> nextMediaProfile_;

  // Drive state (not kept with the medium).
  bool trayOpen_ = false;
  bool emptyTray_ = false;
  bool removalPrevented_ = false;
  uint8_t writeParameters_[52] = {};
  uint16_t readSpeed_ = 0;   // selected; 0 = the medium's maximum
  uint16_t writeSpeed_ = 0;  // selected; 0 = the medium's maximum
  uint32_t bufferFill_ = 0;  // bytes not yet on the medium
  Clock::time_point bufferClock_;
  std::optional<double> pace_;

  enum Attention : uint8_t { kAttentionNone, kAttentionReset, kAttentionMediumChanged };
  Attention unitAttention_ = kAttentionNone;
  int longOperationPolls_ = 1;
  int notReadyAnswers_ = 0;
  uint8_t notReadyAscq_ = 0;
  uint16_t notReadyProgress_ = 0;
  Clock::time_point notReadyStart_;
  Clock::time_point notReadyUntil_;  // paced long operations

  Statistics stats_;

  // Faults.
  VirtualDriveFaults faults_;
  std::optional<VirtualDriveFaults> atFirstWrite_;
  bool refuseUnformattedWrite_ = false;
  bool writesHeld_ = false;  // the hold-write fault has been met
  bool refuseGetConfiguration_ = false;
  uint32_t openErrorReadWrite_ = 0;
  uint32_t openErrorReadOnly_ = 0;
};

}  // namespace platform
