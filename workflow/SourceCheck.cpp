/*
 * Dry-runs the adding of the sources against the engine's limits and collects a reason for what
 * would not fit, without touching an image. CheckFile and CheckFolder test the given path and then
 * claim a place through Admit, whose counts and claimed names are shared by the calls on one
 * object, so the earlier source keeps a contested name. CheckFolder goes on through WalkBelow and
 * Walk, which call each other once per folder level. Once a count limit is reached, Admit refuses
 * everything that follows.
 */
#include "workflow/SourceCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/krvTree.h"
#include "engine/krvTreeTypes.h"
#include "platform/FindFile.h"
#include "platform/Text.h"

namespace workflow {
namespace {

constexpr std::u16string_view kEverything = u"*.*";

std::u16string Join(std::u16string_view folder, std::u16string_view name, char16_t separator) {
  std::u16string path(folder);
  // An empty folder also gets the separator, so Join(u"", u"docs", u'\\') gives "\docs", the form
  // of a root entry's key in taken_.
  if (path.empty() || path.back() != separator) path += separator;
  path += name;
  return path;
}

std::string Narrow(std::u16string_view text) { return platform::WideToAnsi(text); }

// The reason given for a path of capacity code units or more (the engine
// counts a terminator).
std::string PathTooLong(size_t capacity) {
  return "path longer than the " + std::to_string(capacity - 1) + " characters the engine takes";
}

bool NameTooLong(std::u16string_view name) { return name.size() > static_cast<size_t>(engine::kMaxLongNameLength); }

std::string NameTooLongReason() {
  return "name longer than the " + std::to_string(engine::kMaxLongNameLength) + " characters the image takes";
}

// Why the engine refuses a PATH of the command line, which takes paths of
// less than pathCapacity code units; empty when it takes it.
std::string RefusalOf(std::u16string_view path, std::u16string_view name, size_t pathCapacity) {
  if (path.size() >= pathCapacity) return PathTooLong(pathCapacity);
  if (NameTooLong(name)) return NameTooLongReason();
  return {};
}

}  // namespace

ImageFileTest::ImageFileTest(const std::string& imageFile) {
  struct stat st;
  // If stat fails there is no file to confuse with a source, and both IsImage tests then answer
  // false.
  exists_ = stat(imageFile.c_str(), &st) == 0;
  if (!exists_) return;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(imageFile, error);
  name_ = platform::AnsiToWide((error ? std::filesystem::path(imageFile) : real).filename().string());
}

bool ImageFileTest::IsImage(const std::string& path) const {
  struct stat st;
  return exists_ && stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool ImageFileTest::IsImage(std::u16string_view name, std::u16string_view path) const {
  // The name is compared first so that a walk calls stat only for files that share the image's
  // name.
  return name == name_ && IsImage(Narrow(path));
}

ImageSources::ImageSources(const std::string& imageFile, SourceCheckOptions options)
    : image_(imageFile), options_(options) {}

void ImageSources::NoteLeftOut(std::u16string_view source, std::string reason) {
  leftOuts_.push_back({Narrow(source), std::move(reason)});
}

bool ImageSources::Admit(std::u16string_view source, const std::u16string* destination, Kind kind) {
  // The limit was noted when full_ was set, so later sources are refused without a note of their
  // own.
  if (full_) return false;
  if (entries_ >= engine::kMaxFileEntries) {
    NoteLeftOut(source, "the image already holds " + std::to_string(engine::kMaxFileEntries) +
                            " files and folders, the most it can; this and what follows are not taken");
    full_ = true;
    return false;
  }
  if (kind == Kind::Folder && folders_ >= engine::kMaxDirNodes) {
    NoteLeftOut(source, "the image already holds " + std::to_string(engine::kMaxDirNodes) +
                            " folders, the most it can; this and what follows are not taken");
    full_ = true;
    return false;
  }
  if (destination) {
    // Names are told apart by their exact form: "Makefile" and "makefile" are two.
    const auto [held, added] = taken_.try_emplace(*destination, Holder{kind, {}});
    if (!added) {
      // Folders of one name are merged; anything else would replace or be refused.
      if (kind == Kind::Folder && held->second.HeldBy == Kind::Folder) return true;
      NoteLeftOut(source, "its name in the image is taken by " + held->second.Source);
      return false;
    }
    held->second.Source = Narrow(source);
  }
  // A folder merged into an existing one has returned above, so it is counted once however many
  // sources share it.
  ++entries_;
  if (kind == Kind::Folder) ++folders_;
  return true;
}

void ImageSources::CheckFile(const std::string& path) {
  const std::u16string source = platform::AnsiToWide(path);
  const size_t slash = source.rfind(u'/');
  const std::u16string name = slash == std::u16string::npos ? source : source.substr(slash + 1);
  if (const std::string refusal = RefusalOf(source, name, engine::kInsertFileNameCapacity); !refusal.empty()) {
    leftOuts_.push_back({path, refusal});
    return;
  }
  // This overload compares no names, so a link with another name that leads to the image is caught
  // too.
  if (image_.IsImage(path)) {
    leftOuts_.push_back({path, "it is the image file being made"});
    return;
  }
  const std::u16string destination = Join(u"", name, u'\\');
  Admit(source, &destination, Kind::File);
}

void ImageSources::CheckFolder(const std::string& path, const std::string& rootName, bool merged) {
  const std::u16string name = platform::AnsiToWide(rootName);
  std::u16string folder = platform::AnsiToWide(path);
  if (const std::string refusal = RefusalOf(folder, name, engine::kInsertDirSourceCapacity); !refusal.empty()) {
    leftOuts_.push_back({path, refusal});
    return;
  }
  const std::u16string destination = Join(u"", name, u'\\');
  if (!Admit(folder, &destination, Kind::Folder)) return;
  // Walk appends its own slash, so "/data/" becomes "/data" here; a lone "/" is kept, since
  // stripping it would leave an empty path.
  if (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  WalkBelow(folder, merged ? &destination : nullptr);
}

// Following links, a folder met again below itself is a loop: named, and
// not walked again.
bool ImageSources::LeadsBackUp(const std::u16string& folder) {
  if (!options_.FollowLinks) return false;
  struct stat st;
  if (stat(Narrow(folder).c_str(), &st) != 0) return false;
  const std::pair<unsigned long long, unsigned long long> key{st.st_dev, st.st_ino};
  // Only the folders on the current path are searched. With /a/b/up linking to /a, the list holds
  // /a and /a/b, so up is a loop; two sibling links to one folder outside that path are not, and
  // both are walked.
  if (std::find(ancestors_.begin(), ancestors_.end(), key) == ancestors_.end()) return false;
  loops_.push_back(Narrow(folder));
  return true;
}

void ImageSources::WalkBelow(const std::u16string& folder, const std::u16string* destination) {
  struct stat st;
  // The result is kept so that the pop below matches the push even when stat fails.
  const bool track = options_.FollowLinks && stat(Narrow(folder).c_str(), &st) == 0;
  if (track) ancestors_.emplace_back(st.st_dev, st.st_ino);
  Walk(folder, destination);
  if (track) ancestors_.pop_back();
}

void ImageSources::Walk(const std::u16string& folder, const std::u16string* destination) {
  // Tested once per folder: after a cancel the files of folders already listed are still checked,
  // but no further folder is listed.
  if (options_.Cancel && *options_.Cancel) return;
  const std::u16string pattern = Join(folder, kEverything, u'/');
  if (pattern.size() >= engine::kBuiltPathCapacity) {
    // The folder's search pattern is its path with "/*.*".
    NoteLeftOut(folder, PathTooLong(engine::kBuiltPathCapacity - 1 - kEverything.size()));
    return;
  }
  // The search reports an unreadable folder as an empty one.
  if (access(Narrow(folder).c_str(), R_OK | X_OK) != 0) {
    NoteLeftOut(folder, std::string("cannot read the folder: ") + std::strerror(errno));
    return;
  }
  platform::FolderKinds listing;
  platform::ListFolderKinds(folder, listing,
                            options_.FollowLinks ? platform::LinkHandling::Follow : platform::LinkHandling::Keep);
  std::u16string source = folder + u'/';
  const size_t folderLength = source.size();
  std::u16string inImage;
  // Subfolders first, then the files, as the engine adds them.
  for (const bool folders : {true, false}) {
    const std::vector<platform::FolderEntryKind>& entries = listing.Entries();
    // Testing full_ here lets a limit reached deep in the tree end the loops of all the levels
    // above.
    for (auto match = entries.begin(); match != entries.end() && !full_; ++match) {
      if (match->isFolder != folders) continue;
      const std::u16string_view name = match->name;
      // Cuts the previous entry's name off the shared buffer, leaving the folder and its slash.
      source.resize(folderLength);
      source += name;
      if (!match->leftOutReason.empty()) {
        // Reported in the file pass only, which keeps an entry from being named twice.
        if (!folders) leftOuts_.push_back({Narrow(source), std::string(match->leftOutReason), false, true});
        continue;
      }
      if (!options_.LongNamesShortened && NameTooLong(name)) {
        NoteLeftOut(source, NameTooLongReason());
        continue;
      }
      // Folders are not tested here because their own Walk applies the stricter limit that
      // includes the search pattern.
      if (!folders && source.size() >= engine::kBuiltPathCapacity) {
        NoteLeftOut(source, PathTooLong(engine::kBuiltPathCapacity));
        continue;
      }
      // Skipped without a note, unlike in CheckFile, where the image was named as a source itself.
      if (!folders && image_.IsImage(name, source)) continue;
      // (A file that cannot be read is named by the tree's walk, which has
      // its mode from its own listing.)
      if (destination) inImage = Join(*destination, name, u'\\');
      // Must come before Admit, or a looping link would be counted as a folder and claim an image
      // path.
      if (folders && LeadsBackUp(source)) continue;
      if (!Admit(source, destination ? &inImage : nullptr, folders ? Kind::Folder : Kind::File)) continue;
      // inImage is passed by pointer; each Walk has its own, and this one is not changed until the
      // call returns.
      if (folders) WalkBelow(source, destination ? &inImage : nullptr);
    }
  }
}

}  // namespace workflow
