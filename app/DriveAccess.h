// Optical drive nodes the user cannot open: the scan leaves them out of
// the drive list without a word, so the main window says why.
#pragma once

#include <string>
#include <vector>

namespace app {

struct TInaccessibleDrive {
  std::string Path;
  int Error = 0;  // errno of the read-write open
};

// The srN nodes of deviceFolder that exist but do not open for reading and
// writing, in drive order.
std::vector<TInaccessibleDrive> FindInaccessibleDrives(const std::string& deviceFolder = "/dev");

// The log line for one of them: the device, the reason and, for a
// permission refusal, what the user needs.
std::string InaccessibleDriveMessage(const TInaccessibleDrive& drive);

}  // namespace app
