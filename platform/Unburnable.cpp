#include "platform/Unburnable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/FindFile.h"
#include "platform/Text.h"

namespace platform {
namespace {

// Why an entry of this type cannot be burnt; empty for files and folders.
std::string ReasonForType(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return {};
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "character device";
  if (S_ISBLK(mode)) return "block device";
  return "not a regular file";
}

}  // namespace

std::string UnburnableReason(int folder, const char* name, LinkHandling links) {
  struct stat st;
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISLNK(st.st_mode)) return ReasonForType(st.st_mode);
  if (links == LinkHandling::Keep) return {};
  if (fstatat(folder, name, &st, 0) != 0) return "link to nothing (dangling)";
  if (S_ISDIR(st.st_mode)) return links == LinkHandling::Follow ? std::string() : "link to a folder";
  const std::string target = ReasonForType(st.st_mode);
  return target.empty() ? target : "link to a " + target;
}

std::vector<TUnburnableEntry> ListUnburnable(std::u16string_view folder, LinkHandling links) {
  std::vector<TUnburnableEntry> out;
  ForEachFolderEntry(WideToAnsi(folder), [&out, links](int descriptor, const dirent& entry) {
    std::string reason = UnburnableReason(descriptor, entry.d_name, links);
    if (!reason.empty()) out.push_back({AnsiToWide(entry.d_name), std::move(reason)});
  });
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace platform
