#include "platform/Readable.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

const AccessIds& AccessIds::OfProcess() {
  static const AccessIds ids = [] {
    AccessIds own;
    own.user = getuid();
    own.group = getgid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> listed(static_cast<size_t>(count));
      const int got = getgroups(count, listed.data());
      if (got > 0) own.groups.assign(listed.begin(), listed.begin() + got);
    }
    std::sort(own.groups.begin(), own.groups.end());
    return own;
  }();
  return ids;
}

bool ModeGrantsRead(const UnixAttributes& attributes, bool folder, const AccessIds& ids) {
  if (attributes.mode == 0) return false;  // no listing behind it
  // The superuser reads any file and searches any folder.
  if (ids.user == 0) return true;
  const uint32_t wanted = folder ? (S_IROTH | S_IXOTH) : S_IROTH;
  const auto grants = [&](unsigned shift) { return ((attributes.mode >> shift) & wanted) == wanted; };
  // The kernel takes the first class that applies, and only that one.
  if (attributes.owner == ids.user) return grants(6);
  if (attributes.group == ids.group || std::binary_search(ids.groups.begin(), ids.groups.end(), attributes.group)) {
    return grants(3);
  }
  return grants(0);
}

bool MayRead(const UnixAttributes& attributes, bool folder, const char* path, bool askKernel) {
  if (!askKernel && ModeGrantsRead(attributes, folder, AccessIds::OfProcess())) return true;
  return access(path, folder ? R_OK | X_OK : R_OK) == 0;
}

}  // namespace platform
