#include "app/DriveAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SgioTransport.h"

namespace app {

std::vector<TInaccessibleDrive> FindInaccessibleDrives(const std::string& deviceFolder) {
  std::vector<TInaccessibleDrive> refused;
  for (const std::string& path : platform::ListOpticalDevicePaths(deviceFolder)) {
    // Opened as the SG_IO transport opens a drive.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    refused.push_back(TInaccessibleDrive{path, errno});
  }
  return refused;
}

std::string InaccessibleDriveMessage(const TInaccessibleDrive& drive) {
  std::string line = ">>> DRIVE " + drive.Path + " CANNOT BE OPENED FOR READING AND WRITING (" +
                     std::strerror(drive.Error) + ").";
  if (drive.Error == EACCES || drive.Error == EPERM) {
    line += " Your user needs read and write access to " + drive.Path +
            ": on Debian, add it to the group 'cdrom' (sudo adduser $USER cdrom) and log in again.";
  }
  return line;
}

}  // namespace app
