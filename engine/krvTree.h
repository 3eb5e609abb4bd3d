// The compilation tree: the directories and entries that become the disc,
// built from the files and folders of the local file system.
//
// Paths inside the compilation use backslashes ("\" is the root, "\a\b\" is
// directory b in directory a); source paths are Linux paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/krvTreeTypes.h"

namespace engine {

// Result of adding one file: the entry, or "skipped" (left out on purpose:
// vetoed, name too long, or a name already taken by a directory), or
// nothing (an error; the tree is unchanged by this file).
struct TEntryResult {
  TFileEntry* Entry = nullptr;
  bool Skipped = false;
  explicit operator bool() const { return Entry != nullptr || Skipped; }
};

// Text capacities of the public operations, in UTF-16 code units including
// the terminator; longer parameters are refused.
constexpr size_t kMakeDirParentCapacity = 2048;
constexpr size_t kMakeDirNameCapacity = 255;
constexpr size_t kInsertFileDestCapacity = 512;
constexpr size_t kInsertFileNameCapacity = 512;
constexpr size_t kInsertDirDestCapacity = 2048;
constexpr size_t kInsertDirSourceCapacity = 2048;
constexpr size_t kInsertDirMaskCapacity = 512;
// Paths the tree builds itself (directory paths, search patterns, source paths).
constexpr size_t kBuiltPathCapacity = 4096;

// Public operations.
void ClearFiles(TCompilation& c);
// With a source folder, the new folder takes that folder's times (and,
// for Rock Ridge, its owner), else the image's build time.
TDirNode* MakeDir(TCompilation& c, std::string_view parentPath, std::string_view name,
                  std::string_view sourceFolder = {});
TEntryResult InsertFile(TCompilation& c, std::string_view destPath, std::string_view fileName);
TDirNode* InsertDir(TCompilation& c, std::string_view destPath, std::string_view sourceDir,
                    std::string_view fileMask, bool recursive, bool keepSourcePath);

// Internal operations.
TDirNode* FindDirByPath(const TCompilation& c, std::u16string_view path);
std::u16string DirPathOf(const TDirNode* node);
TFileEntry* FindEntry(const TDirNode* dir, std::u16string_view name);
TEntryResult AddEntry(TCompilation& c, TDirNode* dir, WIN32_FIND_DATAW findData,
                      uint8_t wideSource, const char16_t* sourcePath);
TDirNode* AddDirectory(TCompilation& c, TDirNode* parent, const WIN32_FIND_DATAW& findData);
TDirNode* NewDirectory(TCompilation& c, std::u16string_view parentPath, std::u16string_view name,
                       const platform::FindRecordHeader* source = nullptr);
TDirNode* CreatePath(TCompilation& c, TDirNode* dir, std::u16string_view relativePath);
TDirNode* AddFolder(TCompilation& c, TDirNode* dir, std::u16string sourceDir,
                    std::u16string_view fileMask, bool recursive, bool keepSourcePath,
                    bool wideApi);

// The path KeepSourcePath recreates for a source folder: its absolute,
// normalised Linux path with backslashes ("/home/me/Data" gives
// "home\me\Data"; "/" gives "\").
std::u16string KeepSourceRelativePath(std::u16string_view sourceDir);

// Works out which entries share another's data because they are one file
// on the source: hard links (one device and inode) store the data of the
// first of them, and a symbolic link to a file of the compilation points at
// that file's data (its views without links show a copy); classifies every
// symbolic link's target. Links it made before are worked out again, those
// of duplicate linking kept. Runs before duplicate linking and each layout.
void ShareLinkedData(TCompilation& c);

// A new, empty entry in the tree's store, counted in FFiles (null when the
// compilation is full); FreeTree releases it with the rest.
TFileEntry* NewFileEntry(TCompilation& c);

// A file the image makes itself, without a source: size bytes, the image's
// build time, no attributes of a file system. An entry of its name is
// given the new content; null when dir holds a folder of that name or the
// compilation is full.
TFileEntry* PutMadeFile(TCompilation& c, TDirNode* dir, std::u16string_view name, uint64_t size);

// Points the entry at a source path (its folder and name kept in the tree's
// store); an empty path leaves it without a source.
void SetSourcePath(TCompilation& c, TFileEntry& entry, std::u16string_view path);

// The MD5 of an entry's content, once duplicate linking read it.
std::optional<std::array<uint8_t, 16>> DigestOf(const TCompilation& c, const TFileEntry& entry);
void SetDigest(TCompilation& c, const TFileEntry& entry, const std::array<uint8_t, 16>& digest);

// Releases every entry and node (used by ClearFiles and destruction).
void FreeTree(TCompilation& c);

}  // namespace engine
