// File handles: file descriptors with 64-bit offsets. Paths are in the
// system code page; the wide overloads convert with it (surrogate escapes
// included, so any name found by a search opens again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class FileMode : uint8_t {
  Read,          // existing file, reading, shared
  CreateAlways,  // create or truncate, writing
  CreateAlwaysNoFollow,  // the same, refusing a symbolic link as the last component
  ReadWrite,     // existing file, reading and writing
  CreateNew,     // a new file, writing; fails when the name exists (a link included)
};

class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), error_(other.error_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Open(std::string_view path, FileMode mode);
  bool Open(std::u16string_view path, FileMode mode);
  // False when closing reported an error (a late write error of the file
  // system); the handle is closed either way.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads up to length bytes, retrying short reads until end of file;
  // returns the bytes read, or -1 on an error.
  int64_t Read(void* buffer, size_t length);
  // Writes all bytes; false on an error (short writes are retried).
  bool Write(const void* buffer, size_t length);
  bool Seek(uint64_t offset);
  // Size in bytes, or -1.
  int64_t Size() const;
  bool Flush();

  // errno of the last failed call, 0 when none failed.
  int LastError() const { return error_; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform
