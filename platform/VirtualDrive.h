// The virtual drive: an MMC recorder emulated in process. Its medium is a
// file holding the disc's sectors (LBA × 2048) with a small state file
// beside it (profile, format state, sessions and tracks), so that a medium
// keeps its state between runs. It answers as a multi-format BD/DVD/CD
// recorder following MMC does, refusals and their sense codes included, and
// can be told to inject faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ScsiTransport.h"

namespace platform {

// MMC profile numbers of the media the virtual drive takes.
enum MmcProfile : uint16_t {
  kProfileNone = 0x0000,
  kProfileCdRom = 0x0008,
  kProfileCdR = 0x0009,
  kProfileCdRw = 0x000A,
  kProfileDvdRom = 0x0010,
  kProfileDvdR = 0x0011,
  kProfileDvdRam = 0x0012,
  kProfileDvdRwRestricted = 0x0013,
  kProfileDvdRwSequential = 0x0014,
  kProfileDvdPlusRw = 0x001A,
  kProfileDvdPlusR = 0x001B,
  kProfileDvdPlusRDl = 0x002B,
  kProfileBdRom = 0x0040,
  kProfileBdR = 0x0041,
  kProfileBdRe = 0x0043,
};

// Command-line names: none cdrom cdr cdrw dvdrom dvd-r dvd-rw dvd-rw-seq
// dvd+r dvd+rw dvd+r-dl dvd-ram bdrom bd-r bd-re.
std::optional<uint16_t> ProfileFromName(std::string_view name);
const char* ProfileName(uint16_t profile);
// Every profile the virtual drive takes, the empty tray first.
const std::vector<uint16_t>& VirtualProfiles();

class VirtualDrive : public ScsiDrive {
 public:
  // Opens the medium at mediumPath. An existing medium (one with a state
  // file) keeps its own profile and ignores the one given; a new medium
  // needs a profile. A ROM profile takes the file's contents as the
  // pressed disc; a recordable profile starts blank and refuses a file
  // that already holds data it does not know. Null with a message when the
  // medium cannot be had.
  static std::unique_ptr<VirtualDrive> Open(const std::string& mediumPath,
                                            std::optional<uint16_t> profile, std::string& error);
  // "FILE[:PROFILE]": the text after the last colon is a profile when it
  // names one, else part of the file name.
  static std::unique_ptr<VirtualDrive> FromSpec(const std::string& spec, std::string& error);
  static std::string StatePathFor(const std::string& mediumPath) { return mediumPath + ".state"; }

  ~VirtualDrive() override;
  VirtualDrive(const VirtualDrive&) = delete;
  VirtualDrive& operator=(const VirtualDrive&) = delete;

  // ScsiDrive.
  std::string Path() const override { return mediumPath_; }
  bool QueryAddress(ScsiAddress& address) override;
  bool Open(OpenMode mode, uint32_t& systemError) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                     uint32_t length, uint32_t timeoutMs) override;

  // The address the drive reports (0:1:0 unless set); none makes the
  // address query fail.
  void SetAddress(std::optional<ScsiAddress> address) { address_ = address; }
  uint16_t Profile() const { return medium_.Profile; }

  // How many not-ready (02/04/xx) answers follow an immediate FORMAT UNIT,
  // BLANK, CLOSE TRACK/SESSION or SYNCHRONIZE CACHE before the drive is
  // ready again (1 unless set).
  void SetLongOperationPolls(int answers) { longOperationPolls_ = answers; }

  // Fault injection.
  void InjectMediumError(uint32_t lba) { mediumErrors_.insert(lba); }
  void InjectBusy(int commands) { busyCommands_ = commands; }
  // The next commands that need the medium answer 02/04/ascq.
  void InjectNotReady(uint8_t ascq, int commands);
  // The next command (but INQUIRY, REQUEST SENSE, GET CONFIGURATION) answers 06/29/00.
  void InjectReset() { unitAttention_ = kAttentionReset; }
  // A write to an unformatted DVD+RW answers 05/30/05 instead of starting
  // the format.
  void SetRefuseUnformattedWrite(bool refuse) { refuseUnformattedWrite_ = refuse; }
  // The drive answers GET CONFIGURATION as an invalid operation code, as a
  // drive older than that command does.
  void SetRefuseGetConfiguration(bool refuse) { refuseGetConfiguration_ = refuse; }
  // Open fails with these errno values (0: succeeds).
  void SetOpenErrors(uint32_t readWrite, uint32_t readOnly) {
    openErrorReadWrite_ = readWrite;
    openErrorReadOnly_ = readOnly;
  }

  // Writes the state file now (it is also written at every flush point:
  // SYNCHRONIZE CACHE, CLOSE, RESERVE, FORMAT, BLANK, eject, close).
  bool SaveState();

 public:
  struct Track {
    uint16_t Session = 1;
    uint32_t Start = 0;
    uint32_t Reserved = 0;  // reserved size in blocks, 0 when not reserved
    uint32_t Written = 0;   // blocks written from Start
    bool Closed = false;
  };

  struct Medium {
    uint16_t Profile = kProfileNone;
    uint32_t Capacity = 0;     // blocks the medium holds (formatted capacity)
    bool Formatted = false;    // rewritable media that need a format
    bool Finalized = false;    // no further session can be added
    std::string Timestamp;     // DVD-R time stamp, as sent
    std::vector<Track> Tracks;
  };

  struct Reply;
  struct Command;

 private:
  VirtualDrive(std::string mediumPath, int mediumFd);

  Reply Dispatch(const Command& c);
  Reply CheckCommonConditions(const Command& c);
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
  Reply Read10(const Command& c);
  Reply Write10(const Command& c);
  Reply SynchronizeCache(const Command& c);
  Reply CloseTrackSession(const Command& c);
  Reply ReserveTrack(const Command& c);
  Reply FormatUnit(const Command& c);
  Reply Blank(const Command& c);
  Reply ReadBufferCapacity(const Command& c);
  Reply SetCdSpeed(const Command& c);
  Reply SetStreaming(const Command& c);
  Reply SendDvdStructure(const Command& c);

  // Medium model.
  bool HasMedium() const { return !trayOpen_ && medium_.Profile != kProfileNone; }
  bool IsSequential() const;
  bool IsRandomWritable() const;
  bool IsRom() const;
  bool IsWritableMedium() const;
  bool TestWriteActive() const;
  uint8_t DiscStatus() const;
  uint8_t LastSessionState() const;
  uint16_t SessionCount() const;
  Track* OpenTrack(std::vector<Track>& tracks);
  uint32_t TrackSize(const Track& t) const;
  uint32_t RecordedEnd() const;
  void StartNewSession(uint32_t previousEnd);
  void CloseTrack(Track& t);
  std::vector<uint8_t> TrackInformation(size_t index) const;
  std::vector<uint8_t> CapabilitiesPage(uint8_t pageControl) const;
  std::vector<uint8_t> WriteParametersPage(uint8_t pageControl) const;
  uint16_t MaxReadSpeed() const;
  uint16_t MaxWriteSpeed() const;
  uint16_t RoundWriteSpeed(uint32_t requested) const;
  uint16_t RoundReadSpeed(uint32_t requested) const;
  uint32_t BufferFill();
  void BeginLongOperation(uint8_t ascq);
  void MarkChanged() { dirty_ = true; }
  bool LoadState(const std::string& statePath, std::string& error);
  void InitBlankMedium(uint16_t profile, uint64_t fileSize);

  std::string mediumPath_;
  int mediumFd_ = -1;
  Medium medium_;
  bool dirty_ = false;
  bool open_ = false;
  std::optional<ScsiAddress> address_ = ScsiAddress{0, 1, 0};

  // Drive state (not kept with the medium).
  bool trayOpen_ = false;
  bool removalPrevented_ = false;
  uint8_t writeParameters_[52] = {};
  uint16_t readSpeed_ = 0;   // selected; 0 = the medium's maximum
  uint16_t writeSpeed_ = 0;  // selected; 0 = the medium's maximum
  uint32_t bufferFill_ = 0;  // bytes not yet on the medium
  std::chrono::steady_clock::time_point bufferClock_;
  std::optional<std::vector<Track>> simulatedTracks_;  // while a test write runs

  enum Attention : uint8_t { kAttentionNone, kAttentionReset, kAttentionMediumChanged };
  Attention unitAttention_ = kAttentionNone;
  int longOperationPolls_ = 1;
  int notReadyAnswers_ = 0;
  uint8_t notReadyAscq_ = 0;
  uint16_t notReadyProgress_ = 0;

  // Faults.
  std::set<uint32_t> mediumErrors_;
  int busyCommands_ = 0;
  bool refuseUnformattedWrite_ = false;
  bool refuseGetConfiguration_ = false;
  uint32_t openErrorReadWrite_ = 0;
  uint32_t openErrorReadOnly_ = 0;
};

}  // namespace platform
