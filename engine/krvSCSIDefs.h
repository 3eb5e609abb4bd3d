// The device context: drives found, the selected drive, transport state,
// sense data, capability flags, speeds and the transfer history; the drive
// slot and the request record of one SCSI command.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/krvTreeTypes.h"
#include "platform/MessageWindow.h"
#include "platform/ScsiTransport.h"
#include "platform/SgioTransport.h"

namespace engine {

constexpr int kMaxDrives = 26;
constexpr int kCommandNameCount = 255;
constexpr int kCommandNameWidth = 22;
constexpr size_t kDeviceBufferSize = 131072;
constexpr uint8_t kNoAddress = 255;      // FHostAdapter, FTarget, FLun, FDriveType when none
constexpr uint8_t kCdRomDeviceType = 5;  // peripheral device type of every drive listed
constexpr int kTransferSamples = 64;
constexpr int kCapabilityFlags = 48;
constexpr uint32_t kReadyPollMs = 5000;
constexpr uint64_t kReadyWaitLimitMs = 3ull * 3600 * 1000;     // indexed by capability number; 43, 44 unnumbered

// Request flags.
constexpr uint8_t kFlagEventNotify = 0x40;
constexpr uint8_t kFlagDataIn = 0x08;
constexpr uint8_t kFlagDataOut = 0x10;

// Request status.
constexpr uint8_t kStatusPending = 0;
constexpr uint8_t kStatusCompleted = 1;
constexpr uint8_t kStatusFailed = 4;

constexpr uint8_t kTargetStatusBusy = 8;

// One drive found by the scan. The slot keeps the fields of the drive list;
// on Linux a drive has no letter: `Drive` stands in its place (its path is
// what the description shows where a letter stood).
struct TDriveSlot {
  platform::ScsiDrive* Drive = nullptr;
  uint8_t DeviceType = 0;
  uint8_t HostAdapter = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
  char Description[128] = {};  // "%d:%d:%d,%s: %s %s %s "
};

// The request record of one command: the layout of the execute-SCSI-command
// request, little-endian. A 64-bit buffer address does not fit the 4-byte
// field at offset 16, so the buffer pointer lives in the reserved area at 32.
struct TCommandRequest {
  uint8_t Command = 0;          // 0: 2, execute SCSI command
  uint8_t Status = 0;           // 1: 0 pending, 1 completed, 4 failed
  uint8_t HostAdapter = 0;      // 2
  uint8_t Flags = 0;            // 3: 40h always, 08h data in, 10h data out
  uint32_t Reserved4 = 0;       // 4
  uint8_t Target = 0;           // 8
  uint8_t Lun = 0;              // 9
  uint16_t Reserved10 = 0;      // 10
  uint32_t DataLength = 0;      // 12: bytes
  uint32_t BufferAddress32 = 0; // 16: low 32 bits of Buffer, as the record carries it
  uint8_t SenseLength = 0;      // 20: 24
  uint8_t CdbLength = 0;        // 21: 6, 10 or 12
  uint8_t HostStatus = 0;       // 22: not read
  uint8_t TargetStatus = 0;     // 23: SCSI status byte
  uint32_t CompletionEvent = 0; // 24: no event is needed, the transports are synchronous
  uint32_t Reserved28 = 0;      // 28
  uint8_t* Buffer = nullptr;    // 32: the data buffer
  uint64_t Reserved40 = 0;      // 40
  uint8_t Cdb[16] = {};         // 48
  uint8_t Sense[32] = {};       // 64: ASC at 76, ASCQ at 77
};
static_assert(sizeof(TCommandRequest) == 96);
static_assert(offsetof(TCommandRequest, Status) == 1);
static_assert(offsetof(TCommandRequest, HostAdapter) == 2);
static_assert(offsetof(TCommandRequest, Flags) == 3);
static_assert(offsetof(TCommandRequest, Target) == 8);
static_assert(offsetof(TCommandRequest, Lun) == 9);
static_assert(offsetof(TCommandRequest, DataLength) == 12);
static_assert(offsetof(TCommandRequest, BufferAddress32) == 16);
static_assert(offsetof(TCommandRequest, SenseLength) == 20);
static_assert(offsetof(TCommandRequest, CdbLength) == 21);
static_assert(offsetof(TCommandRequest, TargetStatus) == 23);
static_assert(offsetof(TCommandRequest, CompletionEvent) == 24);
static_assert(offsetof(TCommandRequest, Buffer) == 32);
static_assert(offsetof(TCommandRequest, Cdb) == 48);
static_assert(offsetof(TCommandRequest, Sense) == 64);

// The command trace file: a plain sequential file, written through.
class TTraceStream {
 public:
  // Creates (or replaces) the file; noFollow refuses a symbolic link in the
  // last component. Null with the errno in error when it cannot be created.
  static std::unique_ptr<TTraceStream> Create(const std::string& path, bool noFollow, int& error);
  ~TTraceStream();
  TTraceStream(const TTraceStream&) = delete;
  TTraceStream& operator=(const TTraceStream&) = delete;
  // A failed write is ignored, as the trace is only a diagnostic.
  void Write(std::string_view text);

 private:
  explicit TTraceStream(int fd) : fd_(fd) {}
  int fd_;
};

// Running figures of timed transfers in one direction.
struct TTransferRate {
  double StartTick = 0;
  double EndTick = 0;
  double Milliseconds = 0;  // accumulated
  double Bytes = 0;         // accumulated
  uint8_t Commands = 0;     // wraps
  uint16_t Speed = 0;       // KB/s
};

// Lists the drives of the machine (SG_IO drives by default).
using TDriveSource = std::function<platform::ScsiDriveList()>;

// The ASPI command entry point; no ASPI library exists on Linux.
using TSendAspiCommand = uint32_t (*)(void* request);

struct TSCSIDevice {
  // The drive whose handle is open (the open handle); null when closed.
  platform::ScsiDrive* FHandle = nullptr;
  platform::TMessageWindow* FNotifyWindow = nullptr;
  std::array<uint8_t, kDeviceBufferSize> FBuffer = {};
  std::array<std::string, kCommandNameCount> FCommandNames;
  platform::ScsiAddress FScsiAddress;
  std::array<TDriveSlot, kMaxDrives> FDrives = {};
  uint8_t FDriveCount = 0;
  // The selected drive; stands where the drive letter stood (null: none).
  platform::ScsiDrive* FDrive = nullptr;
  uint8_t FDriveType = 0;
  uint32_t FLastSystemError = 0;
  bool FCloseAfterCommand = false;
  bool FAspiOnly = false;
  bool FInterfaceReady = false;
  bool FUseSpti = false;
  TSendAspiCommand FSendAspiCommand = nullptr;
  std::array<uint8_t, 24> FDiskInfoRequest = {};
  uint8_t FDriveIndex = 0;
  uint8_t FHostAdapter = 0;
  uint8_t FTarget = 0;
  uint8_t FLun = 0;
  char FVendor[9] = {};
  char FProduct[17] = {};
  uint8_t FWriteMediaType = 0;
  uint8_t FSense[32] = {};
  bool FTargetBusy = false;
  bool FBurnProof = false;
  std::unique_ptr<TTraceStream> FTraceStream;
  // ASC × 256 + ASCQ of the last command whose ASC was not zero.
  uint16_t FSenseCode = 0;
  // Drive buffer size and free bytes; the write thread refreshes them while
  // the main thread reads them.
  std::atomic<uint32_t> FBufferLength = 0;
  std::atomic<uint32_t> FBufferBlank = 0;
  alignas(4) uint8_t FTrackInfo[38] = {};
  alignas(4) uint8_t FDiscInfo[64] = {};
  alignas(4) uint8_t FDiscInfoPoll[64] = {};
  alignas(4) uint8_t FConfig[116] = {};
  // Speed measurement of timed READ (10) and WRITE (10).
  TTransferRate FReadRate;
  TTransferRate FWriteRate;
  uint8_t FCapPage[64] = {};
  uint16_t FDefaultMaxReadSpeed = 0;
  uint16_t FDefaultMaxWriteSpeed = 0;
  // Every WRITE (10) is sent with CDB bytes 2 and 3 zero.
  bool FClearWrite10HighLba = false;
  std::array<bool, kCapabilityFlags> FCaps = {};
  std::string FErrorText;
  TEraseDoneEvent FEraseDoneHandler;
  bool FQuickErase = false;
  // Waits for a drive that answers "not ready" (ASC 04h): the pause
  // between polls, and how long a wait may last before the operation is
  // given up (long enough for the slowest full format).
  uint32_t FReadyPollMs = kReadyPollMs;
  uint64_t FReadyWaitLimitMs = kReadyWaitLimitMs;
  alignas(4) uint8_t FWriteParams[72] = {};
  uint16_t FRequestedWriteSpeed = 0;
  uint16_t FRequestedReadSpeed = 0;
  uint16_t FMaxReadSpeed = 0;
  uint16_t FCurReadSpeed = 0;
  uint16_t FMaxWriteSpeed = 0;
  uint16_t FCurWriteSpeed = 0;
  bool FTestWrite = false;
  bool FFinalizeDisc = false;
  // Transfer history: filled by the thread that reads or writes, read by the
  // main thread.
  std::array<std::atomic<int64_t>, kTransferSamples> FSampleTicks = {};
  std::array<std::atomic<int64_t>, kTransferSamples> FSampleBytes = {};
  std::atomic<int32_t> FSampleIndex = 0;
  double FMsPerTick = 0;
  uint16_t FActualWriteSpeed = 0;
  uint16_t FActualReadSpeed = 0;

  // Where the drives come from; kept by a scan like the two fields above.
  // The machine's drives are listed first, then the virtual drives in the
  // order they were added.
  TDriveSource FDriveSource = platform::ListSgioDrives;
  std::vector<std::shared_ptr<platform::ScsiDrive>> FVirtualDrives;
  // The machine's drives of the last scan, owned here.
  platform::ScsiDriveList FSystemDrives;
};

}  // namespace engine
