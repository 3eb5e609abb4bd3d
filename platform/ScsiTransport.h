// The contract every SCSI pass-through of the engine meets: run one command
// block on one drive and give back whether it completed, the status byte, the
// sense data and the system error code. The Linux SG_IO transport and the
// in-process virtual drive are the two implementations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class DataDirection : uint8_t { None, In, Out };
enum class OpenMode : uint8_t { ReadWrite, ReadOnly };

struct ScsiAddress {
  uint8_t Host = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
};

struct ScsiResult {
  bool Completed = false;        // true: ran and finished with GOOD status
  uint8_t Status = 0;            // SCSI status byte (0 good, 2 check condition, 8 busy)
  uint8_t Sense[24] = {};        // fixed-format sense data (byte 2 key, 12 ASC, 13 ASCQ)
  uint8_t SenseLength = 0;       // valid bytes in Sense
  uint32_t SystemError = 0;      // errno of the pass-through call, 0 when it ran
};

// One drive that commands can be sent to. Open/Close bracket a handle;
// Execute on a drive that is not open fails with EBADF as a system error.
class ScsiDrive {
 public:
  virtual ~ScsiDrive() = default;

  // Where the drive lives: "/dev/sr0" for a kernel drive, the medium file's
  // path for a virtual drive. Stands where a drive letter stood.
  virtual std::string Path() const = 0;

  // The drive's host/target/LUN, asked of the open drive; false when the
  // drive has none to give.
  virtual bool QueryAddress(ScsiAddress& address) = 0;

  // Opens the drive for reading and writing, or for reading only; false
  // with the errno in systemError when it cannot be. Opening an open drive
  // reopens it in the mode asked for.
  virtual bool Open(OpenMode mode, uint32_t& systemError) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Runs one command. cdbLength is 6, 10 or 12; length is the byte count
  // moved in the given direction (0 with DataDirection::None).
  virtual ScsiResult Execute(const uint8_t* cdb, size_t cdbLength,
                             DataDirection direction, uint8_t* buffer,
                             uint32_t length, uint32_t timeoutMs) = 0;
};

using ScsiDriveList = std::vector<std::unique_ptr<ScsiDrive>>;

}  // namespace platform
