#include "platform/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace platform {
namespace {

// Names tried before a folder full of clashing names is given up.
constexpr int kNameAttempts = 100;
// Bytes of the target's name the temporary name keeps: it must stay below
// the file system's limit of 255 with the prefix and suffix around it.
constexpr size_t kNameKept = 200;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a new file at `path` replaces: path itself, or the file its
// symbolic link leads to. 0, or the errno of the refusal.
int ResolveTarget(const std::string& path, std::string& target) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    target = path;  // a new file; a missing folder shows when it is created
    return 0;
  }
  target = path;
  if (S_ISLNK(st.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return errno;  // leads nowhere, or round in a circle
    target = resolved.get();
    if (::stat(target.c_str(), &st) != 0) return errno;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return ENOTSUP;
  return ::access(target.c_str(), W_OK) == 0 ? 0 : errno;
}

std::string RandomSuffix() {
  std::random_device random;
  char text[20];
  std::snprintf(text, sizeof text, "%08x%08x", random(), random());
  return text;
}

// Makes a rename in the folder last: 0, or the errno of the failure.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Some file systems cannot sync a folder and say so with EINVAL.
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

bool FileReplacement::Begin(std::string_view path, FileHandle& file) {
  Discard();
  error_ = path.empty() ? ENOENT : ResolveTarget(std::string(path), target_);
  if (error_ != 0) return false;
  // A hidden name in the same folder, so that the rename stays on one file
  // system and file managers do not show the file being written.
  std::string stem = FolderOf(target_);
  stem += "/.";
  stem += NameOf(target_).substr(0, kNameKept);
  stem += '.';
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = stem;
    candidate += RandomSuffix();
    candidate += ".part";
    if (file.Open(candidate, FileMode::CreateNew)) {
      temporary_ = std::move(candidate);
      return true;
    }
    if (file.LastError() != EEXIST) break;
  }
  error_ = file.LastError();
  return false;
}

bool FileReplacement::Commit() {
  if (temporary_.empty()) {
    error_ = EBADF;
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    Discard();
    return false;
  }
  temporary_.clear();
  error_ = SyncFolder(FolderOf(target_));
  return error_ == 0;
}

void FileReplacement::Discard() {
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace platform
