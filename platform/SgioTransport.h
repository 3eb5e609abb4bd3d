// The machine's optical drives through the kernel's SG_IO interface:
// /dev/sr0, /dev/sr1, ... in numeric order, opened non-blocking so that a
// drive without a medium opens too.
#pragma once

#include <string>
#include <vector>

#include "platform/ScsiTransport.h"

namespace platform {

class SgioDrive : public ScsiDrive {
 public:
  explicit SgioDrive(std::string path) : path_(std::move(path)) {}
  ~SgioDrive() override { Close(); }
  SgioDrive(const SgioDrive&) = delete;
  SgioDrive& operator=(const SgioDrive&) = delete;

  std::string Path() const override { return path_; }
  // Host, target and LUN as the kernel numbers them.
  bool QueryAddress(ScsiAddress& address) override;
  bool Open(OpenMode mode, uint32_t& systemError) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction, uint8_t* buffer,
                     uint32_t length, uint32_t timeoutMs) override;

 private:
  std::string path_;
  int fd_ = -1;
};

// Paths of the optical drive nodes "srN" in a device folder, by N.
std::vector<std::string> ListOpticalDevicePaths(const std::string& deviceFolder = "/dev");

// One SgioDrive per optical drive node of /dev.
ScsiDriveList ListSgioDrives();

// Sense data in the fixed layout (key at 2, ASC at 12, ASCQ at 13), made
// from fixed or descriptor-format sense; copies at most 24 bytes.
void ToFixedSense(const uint8_t* sense, size_t length, uint8_t (&fixed)[24]);

}  // namespace platform
