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
#include <unordered_map>
#include <vector>

#include "platform/WinTypes.h"

namespace cli {

// The name the image file has in its own folder, links followed: only files
// of that name need a closer look to tell whether they are the image.
std::string ImageFileName(const std::string& imageFile);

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
  bool IsImageFile(const std::u16string& source) const;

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
  bool imageExists_ = false;
  unsigned long long imageDevice_ = 0, imageInode_ = 0;
  std::u16string imageName_;
};

}  // namespace cli
