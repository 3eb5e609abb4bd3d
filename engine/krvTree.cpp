#include "engine/krvTree.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <system_error>
#include <vector>

#include "engine/krvBuildTime.h"
#include "engine/krvSysUtilsW.h"
#include "platform/FindFile.h"
#include "platform/FolderPrefetch.h"
#include "platform/Text.h"
#include "platform/Unburnable.h"
#include "platform/WinTime.h"

namespace engine {

using platform::AnsiToWide;
using platform::FILE_ATTRIBUTE_DIRECTORY;

namespace {

// The one directory entry of dir whose name equals name without regard to
// case, or null when none or several do (a path typed in another letter
// case still finds its folder where that is unambiguous).
TFileEntry* FindOnlyDirectoryNoCase(const TDirNode* dir, std::u16string_view name) {
  TFileEntry* found = nullptr;
  for (TFileEntry* e = dir->Files; e; e = e->Next) {
    if (!e->DirNode || platform::CompareNoCase(e->LongName, name) != 0) continue;
    if (found) return nullptr;
    found = e;
  }
  return found;
}

// A find record or a listing's entry.
bool IsDirectoryData(const platform::FindRecordHeader& fd) {
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

template <class T, class... Args>
T* NewInStore(TCompilation& c, Args&&... args) {
  return new (c.FTreeStore.allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
}

TDirNode* NewDirNode(TCompilation& c) {
  if (c.FDirCount >= kMaxDirNodes) return nullptr;
  auto* node = NewInStore<TDirNode>(c);
  c.FDirs[static_cast<size_t>(c.FDirCount)] = node;
  c.FDirOrder[static_cast<size_t>(c.FDirCount)] = node;
  ++c.FDirCount;
  c.FPrepared = 0;
  return node;
}

void AppendToDir(TDirNode* dir, TFileEntry* entry) {
  if (dir->LastFile && !dir->LastFile->Next) {
    dir->LastFile->Next = entry;
  } else {
    // The layout re-orders the list; find its end again.
    TFileEntry* last = dir->Files;
    while (last && last->Next) last = last->Next;
    if (last) last->Next = entry; else dir->Files = entry;
  }
  dir->LastFile = entry;
}

// The narrow 8.3 form of a short name. The system code page is UTF-8, where
// any character outside ASCII needs more bytes than the one code unit the
// field allows it; such characters become '_' so the name keeps its length.
std::string NarrowShortName(std::u16string_view shortName) {
  std::string out;
  for (size_t i = 0; i < shortName.size(); ++i) {
    const char16_t ch = shortName[i];
    const bool pairStart = ch >= 0xD800 && ch <= 0xDBFF && i + 1 < shortName.size() &&
                           shortName[i + 1] >= 0xDC00 && shortName[i + 1] <= 0xDFFF;
    if (pairStart) ++i;
    out.push_back(ch < 0x80 ? static_cast<char>(ch) : '_');
  }
  if (out.size() >= kShortNameSize) out.resize(kShortNameSize - 1);
  return out;
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t ch) { return ch < 0x80; });
}

void SetShortName(char (&field)[kShortNameSize], uint8_t& length, const std::string& name) {
  StrLCopy(field, name, kShortNameSize);
  length = static_cast<uint8_t>(std::min(name.size(), kShortNameSize - 1));
}

SYSTEMTIME LocalSystemTime(const platform::FILETIME& utc) {
  platform::FILETIME local;
  SYSTEMTIME st;
  if (!platform::FileTimeToLocalFileTime(utc, local) || !platform::FileTimeToSystemTime(local, st)) {
    platform::FileTimeToSystemTime(platform::FILETIME{}, st);
  }
  return st;
}

// Splits a compilation path into its components (runs of backslashes
// separate; leading and trailing ones are ignored).
std::vector<std::u16string_view> PathComponents(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == u'\\') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != u'\\') ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
  }
  return parts;
}

// A copy of text in the tree's store, for the tree's lifetime.
std::u16string_view StoreText(TCompilation& c, std::u16string_view text) {
  if (text.empty()) return {};
  auto* copy = static_cast<char16_t*>(c.FTreeStore.allocate(text.size() * sizeof(char16_t), alignof(char16_t)));
  std::copy(text.begin(), text.end(), copy);
  return {copy, text.size()};
}

// The store's one copy of a source folder's text (with its closing slash),
// as the view the entries of that folder point at; null for none.
const std::u16string_view* SourceFolderText(TCompilation& c, std::u16string_view folder) {
  if (folder.empty()) return nullptr;
  const auto found = c.FSourceFolders.find(folder);
  if (found != c.FSourceFolders.end()) return found->second;
  const auto* stored = NewInStore<std::u16string_view>(c, StoreText(c, folder));
  c.FSourceFolders.emplace(*stored, stored);
  return stored;
}

// Where an added entry's data comes from: Keep leaves the entry's source as
// it was (a refilled entry), otherwise Folder (the store's view, with its
// closing slash; null for none) and Name; no source when both are empty.
struct TSourceOf {
  bool Keep = false;
  const std::u16string_view* Folder = nullptr;
  std::u16string_view Name;
};

// Points the entry at its source; a name other than the entry's long name
// is kept in the store.
void SetSource(TCompilation& c, TFileEntry& entry, const TSourceOf& source) {
  entry.SourceFolderText = source.Folder;
  entry.SourceNameText = nullptr;
  if (source.Name != entry.LongName) {
    entry.SourceNameText = NewInStore<std::u16string_view>(c, StoreText(c, source.Name));
  }
  entry.HasSourceFlag = source.Folder != nullptr || !source.Name.empty() ? 1 : 0;
}

std::u16string JoinSource(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'/') path += u'/';
  path += name;
  return path;
}

// Notes a folder or file the compilation leaves out: its path in the
// compilation as a reader of the disc would name it.
void NoteLeftOut(TCompilation& c, const TDirNode* dir, std::u16string_view name, std::string reason) {
  std::u16string path = DirPathOf(dir);
  path += name;
  std::replace(path.begin(), path.end(), u'\\', u'/');
  c.FLeftOut.push_back({std::move(path), std::move(reason)});
}

// Folder walks keep links as links unless they are to follow them.
platform::LinkHandling LinkHandlingOf(const TCompilation& c) {
  return c.FFollowLinks ? platform::LinkHandling::Follow : platform::LinkHandling::Keep;
}

// With FRecordLeftOut: the entries of the folder that the search passed over.
void NoteUnburnable(TCompilation& c, const TDirNode* dir, std::vector<platform::TUnburnableEntry>& unburnable,
                    std::u16string_view fileMask) {
  if (!c.FRecordLeftOut) return;
  for (platform::TUnburnableEntry& entry : unburnable) {
    if (platform::MatchesMask(entry.Name, fileMask)) NoteLeftOut(c, dir, entry.Name, std::move(entry.Reason));
  }
}

// Fills a find record's file name (cut to the record's capacity).
void SetFindName(char16_t* field, size_t capacity, std::u16string_view name) {
  WStrLCopy(field, std::u16string(name).c_str(), capacity);
}


// Under SOURCE_DATE_EPOCH no time recorded is later than the time it names,
// so that files touched by the build itself give the same image bytes.
// (A walk reads the variable once a folder, not once an entry.)
void ClampToSourceDateEpoch(WIN32_FIND_DATAW& fd, const std::optional<int64_t>& epoch) {
  if (!epoch) return;
  platform::UnixAttributes& a = fd.unixAttributes;
  for (int64_t* t : {&a.modified, &a.accessed, &a.changed}) *t = std::min(*t, *epoch);
  const platform::FILETIME limit = platform::UnixTimeToFileTime(*epoch, 0);
  for (platform::FILETIME* t : {&fd.ftLastWriteTime, &fd.ftLastAccessTime, &fd.ftCreationTime}) {
    if (platform::FileTimeToTicks(*t) > platform::FileTimeToTicks(limit)) *t = limit;
  }
}

std::unique_ptr<TSymbolicLink> TreeLinkOf(const platform::SymbolicLink& link) {
  auto out = std::make_unique<TSymbolicLink>();
  out->Text = link.text;
  out->TargetMode = link.targetMode;
  out->TargetDevice = link.targetDevice;
  out->TargetInode = link.targetInode;
  return out;
}

// A file as the source's file system knows it: files of one key are one file.
struct TFileKey {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileKey& other) const { return Device == other.Device && Inode == other.Inode; }
};
struct TFileKeyHash {
  size_t operator()(const TFileKey& k) const { return std::hash<uint64_t>()(k.Inode * 0x9E3779B97F4A7C15ull ^ k.Device); }
};

// The folders a walk that follows links stands in, from the top down: a
// folder met again below itself is a loop.
using TAncestors = std::vector<TFileKey>;

bool IsAncestor(const TAncestors& ancestors, const platform::FindRecordHeader& folder) {
  const TFileKey key{folder.unixAttributes.device, folder.unixAttributes.inode};
  return std::find(ancestors.begin(), ancestors.end(), key) != ancestors.end();
}

TFileEntry* DataOwner(TFileEntry* e) {
  // Targets of duplicate linking are never linked themselves; one step more
  // covers a hard link of a file that duplicate linking linked.
  for (int steps = 0; e->Link && steps < 2; ++steps) e = e->Link;
  return e;
}

void ClassifyLink(TFileEntry& e, const std::unordered_map<TFileKey, TFileEntry*, TFileKeyHash>& byFile) {
  TSymbolicLink& link = *e.Symlink;
  const auto found = byFile.find({link.TargetDevice, link.TargetInode});
  if (link.TargetMode == 0) {
    link.Target = TLinkTarget::Nothing;
  } else if (found != byFile.end() && found->second->IsDirectory()) {
    link.Target = TLinkTarget::FolderOnDisc;
  } else if (found != byFile.end()) {
    link.Target = TLinkTarget::FileOnDisc;
    TFileEntry* owner = DataOwner(found->second);
    e.Link = owner;
    e.Size = owner->Size;
    e.DataShare = TDataShare::LinkedFile;
  } else if (S_ISDIR(link.TargetMode)) {
    link.Target = TLinkTarget::OutsideFolder;
  } else if (S_ISREG(link.TargetMode)) {
    link.Target = TLinkTarget::OutsideFile;
  } else {
    link.Target = TLinkTarget::OutsideOther;
  }
}

}  // namespace

TFileEntry* NewFileEntry(TCompilation& c) {
  if (c.FFileCount >= kMaxFileEntries) return nullptr;
  auto* entry = NewInStore<TFileEntry>(c);
  c.FFiles[static_cast<size_t>(c.FFileCount++)] = entry;
  c.FPrepared = 0;
  return entry;
}

void FreeTree(TCompilation& c) {
  // The store hands its memory back as a whole; what the objects hold
  // outside it (links, the nodes' tables) goes with their destructors.
  for (int i = 0; i < c.FFileCount; ++i) {
    std::destroy_at(c.FFiles[static_cast<size_t>(i)]);
    c.FFiles[static_cast<size_t>(i)] = nullptr;
  }
  for (int i = 0; i < c.FDirCount; ++i) {
    std::destroy_at(c.FDirs[static_cast<size_t>(i)]);
    c.FDirs[static_cast<size_t>(i)] = nullptr;
    c.FDirOrder[static_cast<size_t>(i)] = nullptr;
  }
  c.FSourceFolders.clear();
  c.FDigests.clear();
  c.FTreeStore.release();
  c.FFileCount = 0;
  c.FDirCount = 0;
  c.FRootDir = nullptr;
  c.FLeftOut.clear();
}

void ClearFiles(TCompilation& c) {
  // Record dates carry the offset from GMT in force now: the standard bias,
  // plus the daylight bias only while daylight time is in force.
  const uint32_t zone = platform::GetTimeZoneInformation(c.FTimeZone);
  const int32_t bias = c.FTimeZone.Bias + (zone == platform::TIME_ZONE_ID_DAYLIGHT
                                               ? c.FTimeZone.DaylightBias
                                               : c.FTimeZone.StandardBias);
  c.FTimeZoneOffset = static_cast<int32_t>(std::floor(-bias / 15.0));

  FreeTree(c);
  c.FHeader.clear();
  c.FHeader.shrink_to_fit();
  c.FHeaderSize = 0;

  TDirNode* root = NewDirNode(c);
  root->Parent = root;
  SetShortName(root->ShortName, root->ShortNameLen, "ROOT_DIR");
  c.FRootDir = root;
  c.FBootImage[0] = 0;
  c.FBoot.DiscPath.clear();
  c.FBoot.DiscEntry = nullptr;
  c.FBoot.CatalogPath.clear();
  c.FBoot.CatalogEntry = nullptr;
  c.FBoot.EfiImage.clear();
}

std::optional<std::array<uint8_t, 16>> DigestOf(const TCompilation& c, const TFileEntry& entry) {
  const auto found = c.FDigests.find(&entry);
  if (found == c.FDigests.end()) return std::nullopt;
  return found->second;
}

void SetDigest(TCompilation& c, const TFileEntry& entry, const std::array<uint8_t, 16>& digest) {
  c.FDigests[&entry] = digest;
}

TFileEntry* FindEntry(const TDirNode* dir, std::u16string_view name) {
  return dir->EntriesByName.Find(name);
}

TDirNode* FindDirByPath(const TCompilation& c, std::u16string_view path) {
  TDirNode* dir = c.FRootDir;
  // Every entry name of a directory is unique, so the exact match is the
  // only one: a file where more components follow ends the search.
  for (std::u16string_view component : PathComponents(path)) {
    const TFileEntry* entry = FindEntry(dir, component);
    if (!entry) entry = FindOnlyDirectoryNoCase(dir, component);
    if (!entry || !entry->DirNode) return nullptr;
    dir = entry->DirNode;
  }
  return dir;
}

std::u16string DirPathOf(const TDirNode* node) {
  std::vector<const TDirNode*> chain;
  for (const TDirNode* n = node; n && n->Parent != n; n = n->Parent) chain.push_back(n);
  std::u16string path = u"\\";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path.append((*it)->LongName);
    path += u'\\';
  }
  return path;
}

namespace {

TEntryResult PutEntry(TCompilation& c, TDirNode* dir, WIN32_FIND_DATAW& fd, uint8_t wideSource,
                      const TSourceOf& source, bool replace, const std::optional<int64_t>& epoch);

TEntryResult AddSourcedEntry(TCompilation& c, TDirNode* dir, WIN32_FIND_DATAW& fd, uint8_t wideSource,
                             const TSourceOf& source, const char16_t* handlerPath,
                             const std::optional<int64_t>& epoch) {
  if (c.FAddFileHandler) {
    bool skip = false;
    c.FAddFileHandler(nullptr, handlerPath, fd, skip);
    if (skip) return TEntryResult{nullptr, true};
  }
  return PutEntry(c, dir, fd, wideSource, source, c.FReplaceFile != 0, epoch);
}

// Adds the entry fd describes to dir, or with replace gives an entry of its
// name the new content.
TEntryResult PutEntry(TCompilation& c, TDirNode* dir, WIN32_FIND_DATAW& fd, uint8_t wideSource,
                      const TSourceOf& source, bool replace, const std::optional<int64_t>& epoch) {
  fd.cFileName[platform::MAX_PATH - 1] = 0;  // whatever the handler wrote
  fd.cAlternateFileName[13] = 0;
  const std::u16string_view longName(fd.cFileName, WStrLen(fd.cFileName));
  if (longName.size() > kMaxLongNameLength || longName.empty()) {
    if (c.FRecordLeftOut && !longName.empty()) {
      NoteLeftOut(c, dir, longName, "name longer than " + std::to_string(kMaxLongNameLength) + " characters");
    }
    return TEntryResult{nullptr, true};
  }

  TFileEntry* entry = FindEntry(dir, longName);
  if (entry && entry->IsDirectory() != IsDirectoryData(fd)) {
    // One name, one kind: a file never replaces a directory (whose subtree
    // cannot be removed) nor a directory a file; the newcomer is left out.
    return TEntryResult{nullptr, true};
  }
  if (entry && !replace) return TEntryResult{entry, false};
  if (!entry) {
    entry = NewFileEntry(c);
    if (!entry) return TEntryResult{};
    // An entry found again has this very name already.
    entry->LongName = StoreText(c, longName);
    AppendToDir(dir, entry);
    dir->EntriesByName.Add(entry);
  }

  std::u16string_view shortName(fd.cAlternateFileName, WStrLen(fd.cAlternateFileName));
  if (shortName.empty()) shortName = longName.substr(0, 12);
  entry->LongNameLen = static_cast<uint8_t>(longName.size());
  ClampToSourceDateEpoch(fd, epoch);
  entry->FileTime = LocalSystemTime(fd.ftLastWriteTime);
  entry->SourceAttributes = fd.unixAttributes;
  SetShortName(entry->ShortName, entry->ShortNameLen, NarrowShortName(shortName));
  entry->Size = (uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
  if (!IsDirectoryData(fd) && std::string_view(entry->ShortName).find('.') == std::string_view::npos &&
      entry->ShortNameLen + 1u < kShortNameSize) {
    entry->ShortName[entry->ShortNameLen++] = '.';
    entry->ShortName[entry->ShortNameLen] = 0;
  }
  // The source's name is mostly the entry's own: one copy serves both.
  if (!source.Keep) SetSource(c, *entry, source);
  // New content: a digest or link of the old one no longer holds.
  c.FDigests.erase(entry);
  entry->Link = nullptr;
  entry->DataShare = TDataShare::Own;
  entry->Symlink.reset();
  entry->WideSource = wideSource;
  entry->Extent = 0;
  entry->FixedExtent = 0;
  entry->Attributes = fd.dwFileAttributes;
  return TEntryResult{entry, false};
}

}  // namespace

namespace {

// A source path as the tree keeps it: the folder's stored text and the name.
TSourceOf SplitSource(TCompilation& c, std::u16string_view path) {
  const size_t slash = path.rfind(u'/');
  const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  return {false, SourceFolderText(c, path.substr(0, nameStart)), path.substr(nameStart)};
}

}  // namespace

TEntryResult AddEntry(TCompilation& c, TDirNode* dir, WIN32_FIND_DATAW fd, uint8_t wideSource,
                      const char16_t* sourcePath) {
  TSourceOf source;
  if (sourcePath != nullptr && *sourcePath == 0) {
    source.Keep = true;
  } else if (sourcePath != nullptr) {
    source = SplitSource(c, sourcePath);
  }
  return AddSourcedEntry(c, dir, fd, wideSource, source, sourcePath, SourceDateEpoch());
}

TFileEntry* PutMadeFile(TCompilation& c, TDirNode* dir, std::u16string_view name, uint64_t size) {
  WIN32_FIND_DATAW fd;
  fd.ftLastWriteTime = ImageBuildFileTime();
  fd.ftLastAccessTime = fd.ftCreationTime = fd.ftLastWriteTime;
  fd.dwFileAttributes = platform::FILE_ATTRIBUTE_ARCHIVE;
  fd.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  fd.nFileSizeLow = static_cast<uint32_t>(size);
  if (name.size() >= platform::MAX_PATH) return nullptr;
  SetFindName(fd.cFileName, platform::MAX_PATH, name);
  TSourceOf none;
  none.Keep = true;  // cleared below, for an entry that had one
  TFileEntry* entry = PutEntry(c, dir, fd, 0, none, true, SourceDateEpoch()).Entry;
  if (entry) entry->ClearSource();
  return entry;
}

void SetSourcePath(TCompilation& c, TFileEntry& entry, std::u16string_view path) {
  SetSource(c, entry, SplitSource(c, path));
}

TDirNode* AddDirectory(TCompilation& c, TDirNode* parent, const WIN32_FIND_DATAW& fd) {
  // An existing directory is merged, never replaced. (Looked up in the
  // parent directly rather than through its path text, so that a name
  // holding a backslash cannot be mistaken for a path.)
  const std::u16string_view name(fd.cFileName, WStrLen(fd.cFileName));
  if (const TFileEntry* existing = FindEntry(parent, name); existing && existing->DirNode) {
    return existing->DirNode;
  }
  // Refuse before creating the entry, so no entry is left without its node.
  if (c.FDirCount >= kMaxDirNodes) return nullptr;
  const TEntryResult added = AddEntry(c, parent, fd, 1, nullptr);
  TFileEntry* entry = added.Entry;
  if (!entry) return nullptr;
  if (entry->DirNode) return entry->DirNode;  // the handler renamed it onto an existing one

  TDirNode* node = NewDirNode(c);
  entry->DirNode = node;
  // The node takes the names the entry was filled with (after the handler).
  const std::u16string_view longName = entry->LongName;
  std::u16string_view shortName(fd.cAlternateFileName, WStrLen(fd.cAlternateFileName));
  std::string narrow;
  if (shortName.empty()) {
    shortName = longName.substr(0, 12);
    narrow = IsAscii(shortName) ? std::string(shortName.begin(), shortName.end()) : "________.___";
  } else {
    narrow = NarrowShortName(shortName);
  }
  for (char& ch : narrow) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  SetShortName(node->ShortName, node->ShortNameLen, narrow);
  node->LongNameLen = static_cast<uint8_t>(longName.size());
  node->LongName = entry->LongName;
  node->Parent = parent;
  return node;
}

TDirNode* NewDirectory(TCompilation& c, std::u16string_view parentPath, std::u16string_view name,
                       const platform::FindRecordHeader* source) {
  if (name.empty() || name.size() >= platform::MAX_PATH ||
      parentPath.size() + name.size() + 1 >= kBuiltPathCapacity) {
    return nullptr;
  }
  WIN32_FIND_DATAW fd;
  if (source) {
    static_cast<platform::FindRecordHeader&>(fd) = *source;
  } else {
    fd.ftLastWriteTime = ImageBuildFileTime();
    fd.ftLastAccessTime = fd.ftCreationTime = fd.ftLastWriteTime;
  }
  fd.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  SetFindName(fd.cFileName, platform::MAX_PATH, name);
  SetFindName(fd.cAlternateFileName, 12, name.substr(0, 11));
  TDirNode* parent = FindDirByPath(c, parentPath);
  if (!parent) return nullptr;
  return AddDirectory(c, parent, fd);
}

TDirNode* CreatePath(TCompilation& c, TDirNode* dir, std::u16string_view relativePath) {
  const std::vector<std::u16string_view> parts = PathComponents(relativePath);
  if (parts.empty()) return c.FRootDir;
  for (std::u16string_view part : parts) {
    dir = NewDirectory(c, DirPathOf(dir), part);
    if (!dir) return nullptr;
  }
  return dir;
}

std::u16string KeepSourceRelativePath(std::u16string_view sourceDir) {
  std::u16string absolute(sourceDir);
  if (absolute.empty() || absolute[0] != u'/') {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (!error) absolute = AnsiToWide(cwd.native()) + u"/" + absolute;
  }
  std::vector<std::u16string_view> parts;
  const std::u16string_view path(absolute);
  for (size_t i = 0; i < path.size();) {
    while (i < path.size() && path[i] == u'/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != u'/') ++i;
    const std::u16string_view part = path.substr(start, i - start);
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return u"\\";
  std::u16string relative;
  for (std::u16string_view part : parts) {
    if (!relative.empty()) relative += u'\\';
    relative += part;
  }
  return relative;
}

namespace {

TDirNode* WalkFolder(TCompilation& c, TDirNode* dir, const std::u16string& sourceDir, std::u16string_view fileMask,
                     bool recursive, bool wideApi, TAncestors& ancestors, platform::TFolderPrefetch& lister) {
  // Abort stops a long walk at the next folder; the tree is then incomplete
  // and the caller is told so.
  if (c.FAbort) return nullptr;
  // One listing serves both the subfolders and the files.
  if (recursive && JoinSource(sourceDir, u"*.*").size() >= kBuiltPathCapacity) return nullptr;
  platform::TFolderListing listed = lister.Take(sourceDir);
  if (!listed.Read) {
    if (c.FRecordLeftOut) NoteLeftOut(c, dir, {}, "folder cannot be read; its contents are left out");
    return dir;
  }
  NoteUnburnable(c, dir, listed.Unburnable, fileMask);
  // Each entry's find record is made as it is added: the listing keeps
  // only the names as long as they are.
  WIN32_FIND_DATAW fd;
  if (recursive) {
    for (const platform::FolderEntry& match : listed.Entries) {
      if (!IsDirectoryData(match)) continue;
      if (c.FFollowLinks && IsAncestor(ancestors, match)) {
        // Only a followed link leads back up; its folder stays out.
        if (c.FRecordLeftOut) NoteLeftOut(c, dir, match.name, "link loop: it leads back to a folder that holds it");
        continue;
      }
      match.ToFindData(fd);
      TDirNode* sub = AddDirectory(c, dir, fd);
      if (!sub) return nullptr;
      if (c.FFollowLinks) ancestors.push_back({match.unixAttributes.device, match.unixAttributes.inode});
      const bool walked =
          WalkFolder(c, sub, platform::SubfolderPath(sourceDir, match.name), fileMask, true, wideApi, ancestors, lister);
      if (c.FFollowLinks) ancestors.pop_back();
      if (!walked) return nullptr;
    }
  }
  if (JoinSource(sourceDir, fileMask).size() >= kBuiltPathCapacity) return nullptr;
  // The files' folder is stored once; each file keeps its name beside it.
  const std::u16string_view* folder = SourceFolderText(c, JoinSource(sourceDir, {}));
  std::u16string handlerPath;
  const std::optional<int64_t> epoch = SourceDateEpoch();
  // The listing is given back as its files are added: a large folder and
  // the entries made of it are not held whole at once.
  const auto addFile = [&](const platform::FolderEntry& match) {
    if (IsDirectoryData(match)) return true;
    if (folder->size() + match.name.size() >= kBuiltPathCapacity) return false;
    // A handler is shown the whole path; without one it is never made.
    if (c.FAddFileHandler) handlerPath = JoinSource(sourceDir, match.name);
    match.ToFindData(fd);
    const TEntryResult added = AddSourcedEntry(c, dir, fd, wideApi ? 1 : 0, {false, folder, match.name},
                                               c.FAddFileHandler ? handlerPath.c_str() : nullptr, epoch);
    if (!added) return false;
    if (added.Entry && match.link) added.Entry->Symlink = TreeLinkOf(*match.link);
    return true;
  };
  if (!platform::TakeMatches(listed.Entries, fileMask, addFile)) return nullptr;
  return dir;
}

}  // namespace

TDirNode* AddFolder(TCompilation& c, TDirNode* dir, std::u16string sourceDir,
                    std::u16string_view fileMask, bool recursive, bool keepSourcePath,
                    bool wideApi) {
  if (sourceDir.size() > 1 && sourceDir.back() == u'/') sourceDir.pop_back();
  if (c.FAbort) return nullptr;
  // A mask names files of this folder only.
  if (fileMask.empty() || fileMask.find(u'/') != std::u16string_view::npos) return nullptr;
  if (keepSourcePath) {
    const std::u16string relative = KeepSourceRelativePath(sourceDir);
    dir = relative == u"\\" ? c.FRootDir : CreatePath(c, dir, relative);
    if (!dir) return nullptr;
  }
  TAncestors ancestors;
  if (c.FFollowLinks) {
    platform::FindRecordHeader top;
    if (platform::ReadFileRecord(platform::WideToAnsi(sourceDir), top)) {
      ancestors.push_back({top.unixAttributes.device, top.unixAttributes.inode});
    }
  }
  // Folders below are listed ahead on other cores; the tree is built here,
  // in the walk's order, so the image is the same whatever the cores.
  platform::TFolderPrefetch lister(LinkHandlingOf(c), c.FRecordLeftOut != 0,
                                   recursive ? platform::TFolderPrefetch::UsefulThreads() : 0);
  return WalkFolder(c, dir, sourceDir, fileMask, recursive, wideApi, ancestors, lister);
}

void ShareLinkedData(TCompilation& c) {
  bool anyLink = false;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* e = c.FFiles[static_cast<size_t>(i)];
    if (e->DataShare != TDataShare::Own) {
      e->Link = nullptr;
      e->DataShare = TDataShare::Own;
    }
    if (e->IsSymlink() && !e->FixedExtent) {
      e->Size = 0;
      anyLink = true;
    }
  }
  // Without symbolic links only files of several names need a look.
  std::unordered_map<TFileKey, TFileEntry*, TFileKeyHash> byFile;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* e = c.FFiles[static_cast<size_t>(i)];
    const platform::UnixAttributes& a = e->SourceAttributes;
    if (a.mode == 0 || e->IsSymlink() || e->FixedExtent) continue;
    if (!anyLink && (e->IsDirectory() || a.links < 2)) continue;
    const auto [first, added] = byFile.try_emplace(TFileKey{a.device, a.inode}, e);
    if (added || e->IsDirectory() || first->second->IsDirectory() || e->Link) continue;
    e->Link = DataOwner(first->second);
    e->DataShare = TDataShare::SameFile;
  }
  if (!anyLink) return;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* e = c.FFiles[static_cast<size_t>(i)];
    if (e->IsSymlink() && e->Symlink->Target != TLinkTarget::Recorded) ClassifyLink(*e, byFile);
  }
}

TDirNode* MakeDir(TCompilation& c, std::string_view parentPath, std::string_view name,
                  std::string_view sourceFolder) {
  const std::u16string parent = AnsiToWide(parentPath), wideName = AnsiToWide(name);
  if (parent.size() >= kMakeDirParentCapacity || wideName.size() >= kMakeDirNameCapacity) {
    return nullptr;
  }
  platform::FindRecordHeader source;
  const bool fromSource = !sourceFolder.empty() && platform::ReadFileRecord(std::string(sourceFolder), source) &&
                          (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return NewDirectory(c, parent, wideName, fromSource ? &source : nullptr);
}

TEntryResult InsertFile(TCompilation& c, std::string_view destPath, std::string_view fileName) {
  const std::u16string dest = AnsiToWide(destPath), file = AnsiToWide(fileName);
  if (dest.size() >= kInsertFileDestCapacity || file.size() >= kInsertFileNameCapacity) return {};
  // A literal path: a name with wildcard characters is that name only.
  platform::WIN32_FIND_DATAA narrow;
  if (!platform::FindFileByName(fileName, narrow)) return {};
  if (narrow.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
  TDirNode* dir = FindDirByPath(c, dest);
  if (!dir) return {};
  return AddEntry(c, dir, platform::ToWideFindData(narrow), 0, file.c_str());
}

TDirNode* InsertDir(TCompilation& c, std::string_view destPath, std::string_view sourceDir,
                    std::string_view fileMask, bool recursive, bool keepSourcePath) {
  const std::u16string dest = AnsiToWide(destPath), source = AnsiToWide(sourceDir),
                       mask = AnsiToWide(fileMask);
  if (dest.size() >= kInsertDirDestCapacity || source.size() >= kInsertDirSourceCapacity ||
      mask.size() >= kInsertDirMaskCapacity) {
    return nullptr;
  }
  TDirNode* dir = FindDirByPath(c, dest);
  if (!dir) return nullptr;
  return AddFolder(c, dir, source, mask, recursive, keepSourcePath, false);
}

}  // namespace engine
