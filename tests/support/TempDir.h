// A scratch folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Absolute path of a name inside the folder.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Creates a file (and its parent folders) holding the given bytes.
  std::string WriteFile(const std::string& relative, const std::string& content) const;
  // Creates a sparse file of the given size (parent folders included).
  std::string WriteSparseFile(const std::string& relative, uint64_t size) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);

// Repeatable pseudo-random content of the given size.
std::string RandomBytes(size_t size, uint32_t seed);

}  // namespace testing_support
