/*
 * Wraps one POSIX descriptor per handle: opening acquires it, reads, writes and seeks share its
 * file position, and closing gives it up. While nothing is open the descriptor is -1, so a second
 * close does nothing. A failed open, read, write, seek, flush or close leaves its errno in error_;
 * later successful reads and writes do not clear it, but a successful open does.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Text.h"

namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    error_ = other.error_;
    // Without this both handles would close the same descriptor.
    other.fd_ = -1;
  }
  return *this;
}

bool FileHandle::Open(std::string_view path, FileMode mode) {
  Close();
  // Keeps the descriptor from being inherited by a program started with exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::CreateAlways: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::CreateAlwaysNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case FileMode::ReadWrite: flags |= O_RDWR; break;
    case FileMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  const std::string p(path);
  do {
    // The process umask takes bits away from 0666: with 022 a new file gets 0644.
    fd_ = ::open(p.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  if (mode == FileMode::Read) {
    // Refuse what is not a plain file: reading a folder fails at once and a
    // pipe or device would block or never end.
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      Close();
      return false;
    }
  }
  error_ = 0;
  return true;
}

bool FileHandle::Open(std::u16string_view path, FileMode mode) {
  return Open(std::string_view(WideToAnsi(path)), mode);
}

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  // No retry on EINTR: the descriptor is gone whatever close() answers.
  const bool closed = ::close(fd_) == 0;
  if (!closed) error_ = errno;
  fd_ = -1;
  return closed;
}

int64_t FileHandle::Read(void* buffer, size_t length) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // Asked for 10 bytes where 4 and then end of file arrive, this returns 4, not an error.
  while (done < length) {
    const ssize_t n = ::read(fd_, out + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool FileHandle::Write(const void* buffer, size_t length) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd_, in + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FileHandle::Seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    error_ = errno;
    return false;
  }
  return true;
}

int64_t FileHandle::Size() const {
  struct stat st;
  // Being const, this leaves error_ untouched, so LastError does not explain a -1 from here.
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool FileHandle::Flush() {
  // fsync answers EINVAL for descriptors that cannot be synchronised, such as pipes; that counts
  // as success.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    error_ = errno;
    return false;
  }
  return true;
}

}  // namespace platform
