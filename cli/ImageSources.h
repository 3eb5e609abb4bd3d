// The check 'ombrel-cli image' makes of its folders and files before it
// builds the compilation. The engine gives up the rest of a folder at the
// first entry it cannot take (beyond its capacities, a path too long for
// it) and leaves out a name it refuses (too long, or one that differs from
// another only in letter case) without a word; an image made that way
// would silently miss part of the tree. So the sources are walked first,
// with the engine's own limits and the folder search it uses, and every
// folder or file that could not be taken is named with the reason.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/WinTypes.h"

namespace cli {

// Tells the image file being made (which may already exist inside a folder
// being added) from the other sources, by device and inode. Only files of
// the name the image has in its own folder, links followed, need that
// closer look.
class ImageFileTest {
 public:
  explicit ImageFileTest(const std::string& imageFile);
  bool IsImage(const std::string& path) const;
  // The same for a file met in a folder under name.
  bool IsImage(std::u16string_view name, const std::string& path) const {
    return name == name_ && IsImage(path);
  }

 private:
  bool exists_ = false;
  unsigned long long device_ = 0, inode_ = 0;
  std::u16string name_;
};

struct LeftOut {
  std::string Path;
  std::string Reason;
};

class ImageSources {
 public:
  // imageFile is left out of the folders on purpose should it lie in one.
  explicit ImageSources(const std::string& imageFile);

  // A folder PATH: becomes the folder rootName of the image's root, with its
  // whole tree.
  void CheckFolder(const std::string& path, const std::string& rootName);
  // A file PATH: lands in the root.
  void CheckFile(const std::string& path);

  // What could not be taken, in the order met.
  const std::vector<LeftOut>& LeftOuts() const { return leftOuts_; }

 private:
  enum class Kind { File, Folder };

  // Counts one entry of the image at destination (its path in the image);
  // false, with the reason noted, when it cannot be taken.
  bool Admit(const std::string& source, const std::u16string& destination, Kind kind);
  void Walk(const std::u16string& folder, const std::u16string& destination);

  std::vector<LeftOut> leftOuts_;
  // Image paths without regard to case (as the engine tells names apart),
  // with the kind and source of what holds them.
  struct Holder {
    Kind HeldBy;
    std::string Source;
  };
  std::unordered_map<std::u16string, Holder> taken_;
  int entries_ = 0;
  int folders_ = 1;  // the root
  bool full_ = false;
  ImageFileTest image_;
};

}  // namespace cli
