// The check 'ombrel-cli image' makes of its folders and files before it
// builds the compilation. The engine gives up the rest of a folder at the
// first entry it cannot take (beyond its capacities, a path too long for
// it) and leaves out a name it refuses (too long, or one that differs from
// another only in letter case) without a word; an image made that way
// would silently miss part of the tree. So the sources are walked first,
// with the engine's own limits and the folder search it uses, and every
// folder or file that could not be taken is named with the reason.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/WinTypes.h"

namespace workflow {

// Tells the image file being made (which may already exist inside a folder
// being added) from the other sources, by device and inode. Only files of
// the name the image has in its own folder, links followed, need that
// closer look.
class ImageFileTest {
 public:
  explicit ImageFileTest(const std::string& imageFile);
  bool IsImage(const std::string& path) const;
  // The same for a file met in a folder under name.
  bool IsImage(std::u16string_view name, std::u16string_view path) const;

 private:
  bool exists_ = false;
  unsigned long long device_ = 0, inode_ = 0;
  std::u16string name_;
};

struct LeftOut {
  std::string Path;
  std::string Reason;
  bool OnDisc = false;  // an entry of the disc's last session (its path on the disc), not a source
  // A pipe, socket, device or (following links) a dangling link: nothing a
  // disc holds as a file, so it is named but asked nothing about.
  bool NotAFile = false;
};

// How the sources are taken.
struct SourceCheckOptions {
  // The front end shortens long names as they are added (the application's
  // "Rename filenames if needed"), so a long name is no reason to leave a
  // file out.
  bool LongNamesShortened = false;
  // Set from another thread when the user aborts: the walk stops.
  const std::atomic<bool>* Cancel = nullptr;
  // Folders are walked through the links that lead to them (else links
  // are entries of their own).
  bool FollowLinks = false;
};

class ImageSources {
 public:
  // imageFile (empty for none) is left out of the folders on purpose should
  // it lie in one.
  explicit ImageSources(const std::string& imageFile, SourceCheckOptions options = {});

  // A folder PATH: becomes the folder rootName of the image's root, with its
  // whole tree. merged: another folder PATH has the same name, so that the
  // trees are merged and names within them can clash (names read from one
  // folder cannot).
  void CheckFolder(const std::string& path, const std::string& rootName, bool merged);
  // A file PATH: lands in the root.
  void CheckFile(const std::string& path);

  // What could not be taken, in the order met.
  const std::vector<LeftOut>& LeftOuts() const { return leftOuts_; }
  // Following links: the links that lead back to a folder holding them.
  const std::vector<std::string>& Loops() const { return loops_; }

 private:
  enum class Kind { File, Folder };

  // Counts one entry of the image from source; false, with the reason
  // noted, when it cannot be taken. destination (its path in the image) is
  // given where another source can claim the same path, else null.
  bool Admit(std::u16string_view source, const std::u16string* destination, Kind kind);
  // destination: the folder's path in the image where its names can clash,
  // else null.
  void Walk(const std::u16string& folder, const std::u16string* destination);
  void WalkBelow(const std::u16string& folder, const std::u16string* destination);
  bool LeadsBackUp(const std::u16string& folder);
  void NoteLeftOut(std::u16string_view source, std::string reason);

  std::vector<LeftOut> leftOuts_;
  std::vector<std::string> loops_;
  // Following links: the device and inode of each folder the walk stands in.
  std::vector<std::pair<unsigned long long, unsigned long long>> ancestors_;
  // The image paths that can be claimed twice (in the root and in merged
  // folders), by exact form as the engine tells names apart, with the kind
  // and source of what holds them.
  struct Holder {
    Kind HeldBy;
    std::string Source;
  };
  std::unordered_map<std::u16string, Holder> taken_;
  int entries_ = 0;
  int folders_ = 1;  // the root
  bool full_ = false;
  ImageFileTest image_;
  SourceCheckOptions options_;
};

}  // namespace workflow
