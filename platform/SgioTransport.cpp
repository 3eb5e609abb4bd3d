#include "platform/SgioTransport.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr uint8_t kDriverSense = 0x08;  // driver status: sense data is valid

// N of a name "srN", or -1.
long OpticalDeviceNumber(const char* name) {
  if (std::strncmp(name, "sr", 2) != 0 || name[2] == 0) return -1;
  char* end = nullptr;
  const long n = std::strtol(name + 2, &end, 10);
  return (*end == 0 && name[2] >= '0' && name[2] <= '9') ? n : -1;
}

}  // namespace

void ToFixedSense(const uint8_t* sense, size_t length, uint8_t (&fixed)[24]) {
  std::memset(fixed, 0, sizeof fixed);
  if (length == 0) return;
  const uint8_t responseCode = sense[0] & 0x7F;
  if ((responseCode == 0x72 || responseCode == 0x73) && length >= 4) {
    fixed[0] = static_cast<uint8_t>(responseCode == 0x72 ? 0x70 : 0x71);
    fixed[2] = sense[1] & 0x0F;
    fixed[7] = 10;
    fixed[12] = sense[2];
    fixed[13] = sense[3];
    return;
  }
  std::memcpy(fixed, sense, std::min(length, sizeof fixed));
}

bool SgioDrive::Open(OpenMode mode, uint32_t& systemError) {
  Close();
  const int flags = (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  do {
    fd_ = ::open(path_.c_str(), flags);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    systemError = static_cast<uint32_t>(errno);
    return false;
  }
  systemError = 0;
  return true;
}

void SgioDrive::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SgioDrive::QueryAddress(ScsiAddress& address) {
  if (fd_ < 0) return false;
  sg_scsi_id id{};
  if (::ioctl(fd_, SG_GET_SCSI_ID, &id) == 0) {
    address = {static_cast<uint8_t>(id.host_no), static_cast<uint8_t>(id.scsi_id),
               static_cast<uint8_t>(id.lun)};
    return true;
  }
  // The block driver of an optical drive answers the older query instead:
  // target, LUN, channel and host packed into one word.
  struct {
    int DeviceId;
    int HostUniqueId;
  } idlun{};
  if (::ioctl(fd_, SCSI_IOCTL_GET_IDLUN, &idlun) != 0) return false;
  const auto word = static_cast<uint32_t>(idlun.DeviceId);
  address = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  return true;
}

ScsiResult SgioDrive::Execute(const uint8_t* cdb, size_t cdbLength, DataDirection direction,
                              uint8_t* buffer, uint32_t length, uint32_t timeoutMs) {
  ScsiResult result;
  if (fd_ < 0) {
    result.SystemError = EBADF;
    return result;
  }
  uint8_t sense[64] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = static_cast<unsigned char>(cdbLength);
  io.cmdp = const_cast<unsigned char*>(cdb);
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = timeoutMs;
  if (length == 0 || buffer == nullptr || direction == DataDirection::None) {
    io.dxfer_direction = SG_DXFER_NONE;
  } else {
    io.dxfer_direction = direction == DataDirection::In ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
    io.dxferp = buffer;
    io.dxfer_len = length;
  }
  int rc;
  do {
    rc = ::ioctl(fd_, SG_IO, &io);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    result.SystemError = static_cast<uint32_t>(errno);
    return result;
  }
  result.Status = io.status;
  if (io.sb_len_wr > 0) {
    ToFixedSense(sense, io.sb_len_wr, result.Sense);
    result.SenseLength = static_cast<uint8_t>(std::min<size_t>(io.sb_len_wr, sizeof result.Sense));
  }
  const bool transportOk = io.host_status == 0 && (io.driver_status & ~kDriverSense) == 0;
  if (!transportOk) result.SystemError = EIO;
  result.Completed = transportOk && io.status == 0;
  return result;
}

std::vector<std::string> ListOpticalDevicePaths(const std::string& deviceFolder) {
  std::vector<std::pair<long, std::string>> found;
  if (DIR* dir = ::opendir(deviceFolder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const long n = OpticalDeviceNumber(entry->d_name);
      if (n >= 0) found.emplace_back(n, deviceFolder + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

ScsiDriveList ListSgioDrives() {
  ScsiDriveList drives;
  for (std::string& path : ListOpticalDevicePaths()) drives.push_back(std::make_unique<SgioDrive>(std::move(path)));
  return drives;
}

}  // namespace platform
