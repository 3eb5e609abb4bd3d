// The MMC command set: one function per command the engine sends, each
// filling a request, running it through ExecuteCommand on the selected
// drive and answering success; the write parameters page, the streaming
// descriptor, the DVD time stamp and two disc-information shortcuts on top.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/krvSCSIDefs.h"
#include "platform/WinTypes.h"

namespace engine {

constexpr uint32_t kMmcBlockSize = 2048;

// Operation codes.
enum TMmcOpcode : uint8_t {
  opTestUnitReady = 0x00,
  opRewindUnit = 0x01,
  opFormatUnit = 0x04,
  opInquiry = 0x12,
  opStartStopUnit = 0x1B,
  opPreventAllowRemoval = 0x1E,
  opReadFormatCapacities = 0x23,
  opReadCapacity = 0x25,
  opRead10 = 0x28,
  opWrite10 = 0x2A,
  opSynchronizeCache = 0x35,
  opReadTocPmaAtip = 0x43,
  opGetConfiguration = 0x46,
  opReadDiscInformation = 0x51,
  opReadTrackInformation = 0x52,
  opReserveTrack = 0x53,
  opModeSelect10 = 0x55,
  opModeSense10 = 0x5A,
  opCloseTrackSession = 0x5B,
  opReadBufferCapacity = 0x5C,
  opBlank = 0xA1,
  opSetStreaming = 0xB6,
  opSetCdSpeed = 0xBB,
  opSendDvdStructure = 0xBF,
};

// Offsets in FTrackInfo; after a successful READ TRACK INFORMATION the data
// length and these six fields hold host-order values.
constexpr size_t kTrackDataLength = 0;       // 16-bit
constexpr size_t kTrackFlags = 6;            // bit 4: fixed packet
constexpr size_t kTrackStartAddress = 8;
constexpr size_t kTrackNextWritable = 12;
constexpr size_t kTrackFreeBlocks = 16;
constexpr size_t kTrackFixedPacketSize = 20;
constexpr size_t kTrackSize = 24;
constexpr size_t kTrackLastRecorded = 28;

// One host-order field of FTrackInfo, and its setter.
uint32_t TrackInfoValue(const TSCSIDevice& device, size_t offset);
void SetTrackInfoValue(TSCSIDevice& device, size_t offset, uint32_t value);

// READ DISC INFORMATION fields read by the engine.
constexpr size_t kDiscStatusByte = 2;    // bits 1..0 disc status, 3..2 last session, 4 erasable
constexpr size_t kDiscSessions = 4;
constexpr size_t kDiscLastTrackInLastSession = 6;

// Disc status (byte 2, bits 1..0) and state of the last session (bits 3..2).
inline uint8_t DiscStatus(const uint8_t* discInfo) { return discInfo[kDiscStatusByte] & 0x03; }
inline uint8_t LastSessionState(const uint8_t* discInfo) { return (discInfo[kDiscStatusByte] >> 2) & 0x03; }
inline bool DiscIsErasable(const uint8_t* discInfo) { return (discInfo[kDiscStatusByte] & 0x10) != 0; }

// --- Commands, in operation-code order ---

bool CmdTestUnitReady(TSCSIDevice& device);
bool CmdRewindUnit(TSCSIDevice& device);
bool CmdFormatUnit(TSCSIDevice& device, uint8_t formatByte, const uint8_t* parameters, uint16_t length);
// 64 bytes into buffer.
bool CmdInquiry(TSCSIDevice& device, uint8_t* buffer);
bool CmdLoadMedium(TSCSIDevice& device, bool immediate);
bool CmdEjectMedium(TSCSIDevice& device, bool immediate);
bool CmdAllowMediumRemoval(TSCSIDevice& device);
// Blocks of the medium from its format capacities; 0 on failure.
uint32_t CmdReadFormatCapacities(TSCSIDevice& device);
// READ CAPACITY: the address of the last readable block; false when the
// drive does not answer.
bool CmdReadCapacity(TSCSIDevice& device, uint32_t& lastBlock);
// Timed: the transfer feeds the read speed figures and the history.
bool CmdRead10(TSCSIDevice& device, uint32_t lba, uint16_t blocks, uint8_t* buffer);
// Timed: the transfer feeds the write speed figures and the history.
bool CmdWrite10(TSCSIDevice& device, uint32_t lba, uint16_t blocks, const uint8_t* buffer, uint32_t length);
bool CmdSynchronizeCache(TSCSIDevice& device, bool immediate);
bool CmdReadTocPmaAtip(TSCSIDevice& device, uint8_t format, uint8_t trackOrSession, bool msf, uint8_t* buffer,
                       uint8_t allocation);
// One feature (RT = 02h) from startingFeature.
bool CmdGetConfiguration(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation, uint16_t startingFeature);
bool CmdReadDiscInformation(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation);
// 38 bytes into FTrackInfo; track FFh addresses the incomplete track.
bool CmdReadTrackInformation(TSCSIDevice& device, uint8_t track);
bool CmdReserveTrack(TSCSIDevice& device, uint32_t blocks);
bool CmdModeSelect10(TSCSIDevice& device, const uint8_t* parameters, uint16_t length);
bool CmdModeSense10(TSCSIDevice& device, uint8_t* buffer, uint16_t allocation, bool defaults, uint8_t page);
bool CmdCloseTrackSession(TSCSIDevice& device, bool immediate, uint8_t function, uint8_t track);
// Closes a track (closeTrack) or the session.
bool CmdCloseTrackOrSession(TSCSIDevice& device, bool closeTrack, bool immediate, uint8_t track);
// 32 bytes into FBuffer; FBufferLength and FBufferBlank follow whatever the status.
bool CmdReadBufferCapacity(TSCSIDevice& device);
bool CmdBlank(TSCSIDevice& device, bool quick);
bool CmdSetStreaming(TSCSIDevice& device, const uint8_t* parameters, uint16_t length);
// Speeds in KB/s; 0 asks for the drive's maximum (sent as FFFFh).
bool CmdSetCdSpeed(TSCSIDevice& device, uint16_t readSpeed, uint16_t writeSpeed);
bool CmdSendDvdStructure(TSCSIDevice& device, uint8_t format, const uint8_t* parameters, uint16_t length);

// MODE SENSE of the vendor page 30h with default values; its success marks
// buffer-underrun protection.
bool ProbeVendorPage30(TSCSIDevice& device);

// --- Composite operations ---

// Builds the write parameters page for a medium type from the drive's own
// page and sends it back with MODE SELECT. A DVD-R/RW is written with
// another session allowed unless finalDvdDashSession: then closing the
// session closes the disc.
bool SetWriteParameters(TSCSIDevice& device, bool testWrite, bool underrunProtection, uint8_t mediaType,
                        bool multiSession, bool finalDvdDashSession = false);
// One performance descriptor from LBA 0 to endLba.
bool SetStreamingPerformance(TSCSIDevice& device, uint32_t endLba, uint32_t readSize, uint32_t writeSize,
                             uint32_t readTime, uint32_t writeTime);
// The recording time of a DVD-R (SEND DVD STRUCTURE format 0Fh).
bool SendDvdTimestamp(TSCSIDevice& device, const platform::SYSTEMTIME& utc);
// Number of the last track in the last session; 0 when unknown.
uint8_t LastTrackInLastSession(TSCSIDevice& device);


// --- Capabilities (page 2Ah) and the transfer history of timed transfers ---

// Refreshes FCapPage, the speed fields and FCaps from page 2Ah (default and
// current values), the vendor page probe and seven feature probes. False
// (everything zero) when the drive does not give page 2Ah.
bool ReadCapabilities(TSCSIDevice& device);

// The current speeds in KB/s from page 2Ah; each refreshes the capabilities first.
uint16_t CurrentReadSpeed(TSCSIDevice& device);
uint16_t CurrentWriteSpeed(TSCSIDevice& device);

// Transfer history of the timed READ (10) and WRITE (10).
void ResetTransferHistory(TSCSIDevice& device);
void AddTransferSample(TSCSIDevice& device, int64_t bytes, int64_t ticks);

}  // namespace engine

namespace engine {

// --- Waiting for a drive that is not ready ---

// How a wait alternates its poll command with the pause between polls; each
// form repeats while the last command answered ASC 04h (not ready).
enum class TReadyWaitOrder : uint8_t {
  PollFirst,       // poll; while not ready: pause, poll
  PauseThenPoll,   // pause, poll; again while not ready
  PollThenPause,   // poll, pause; again while not ready
};

// The poll commands of the waits: READ DISC INFORMATION (42 bytes) into a
// buffer of the device context, or TEST UNIT READY.
enum class TReadyPoll : uint8_t { DiscInformation, TestUnitReady };

// One wait: which poll, into which buffer (for DiscInformation), and the
// abort-request counter that ends it (none: the wait does not listen).
struct TReadyWait {
  TReadyWaitOrder Order = TReadyWaitOrder::PollFirst;
  TReadyPoll Poll = TReadyPoll::DiscInformation;
  uint8_t* DiscInfoBuffer = nullptr;
  const std::atomic<uint32_t>* AbortRequests = nullptr;
};

// Polls every FReadyPollMs while the drive answers ASC 04h. True when the
// drive stopped answering "not ready"; false when an abort was requested
// after the wait began, or after FReadyWaitLimitMs.
bool WaitWhileNotReady(TSCSIDevice& device, const TReadyWait& wait);

// --- The answer that failed an operation ---

// The sense of the command that failed an operation, kept while the
// operation goes on to close the medium and put the drive back, so that
// the answers of those later commands do not become the error reported.
struct TFailedAnswer {
  bool Kept = false;
  uint16_t SenseCode = 0;
  uint8_t Sense[32] = {};

  // Keeps the answer of the command just sent, unless one was kept before.
  void Keep(const TSCSIDevice& device);
  // Makes the kept answer the device's pending error again.
  void Restore(TSCSIDevice& device) const;
};

// Whether the command just sent failed with a medium or hardware error (sense
// key 3 or 4): a poll answering so after an immediate flush or close
// reports the deferred error of that command.
bool AnsweredMediumOrHardwareError(const TSCSIDevice& device);

}  // namespace engine
