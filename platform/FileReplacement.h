// A file that replaces another only once it is complete.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

// Writes a new file under a temporary name in the folder of the file it is
// to replace and renames it over that file only when it is complete, so
// that a write that fails or is given up leaves the old file as it was (or
// no file, where there was none).
//
// What can be replaced: a regular file, or the regular file a symbolic link
// leads to (the link then leads to the new file). A folder, a device, a pipe
// or a socket, and a link that leads nowhere or to one of these, are refused:
// renaming a file over them would not write into them but do away with
// them. So is a file the user may not write.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Discard(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file beside the target, exclusively and under a
  // name no other file has, with the mode a new file gets, and opens it for
  // writing in `file`. False, with the reason in LastError, when the target
  // cannot be replaced or the folder takes no new file.
  bool Begin(std::string_view path, FileHandle& file);
  // Renames the temporary file (written, flushed and closed by the caller)
  // over the target and flushes the folder. False with LastError when
  // either failed; a temporary file that could not be renamed is removed.
  bool Commit();
  // Removes the temporary file, if there is one; the target stays as it was.
  void Discard();

  const std::string& TemporaryPath() const { return temporary_; }
  // errno of the last refusal or failure, 0 when none.
  int LastError() const { return error_; }

 private:
  std::string target_;
  std::string temporary_;
  int error_ = 0;
};

}  // namespace platform
