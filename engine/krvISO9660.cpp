#include "engine/krvISO9660.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include "engine/krvBoot.h"
#include "engine/krvBuildTime.h"
#include "engine/krvCommonLib.h"
#include "engine/krvECMA_167.h"
#include "engine/krvImageHeader.h"
#include "engine/krvOSTA_UDF_150.h"
#include "engine/krvRockRidge.h"
#include "engine/krvTree.h"
#include "engine/krvUDFBridge.h"
#include "platform/Text.h"

namespace engine {
namespace {

using TSector = std::array<uint8_t, kSectorSize>;
constexpr TSector kZeroSector = {};

constexpr uint8_t kFlagHidden = 0x01;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMultiExtent = 0x80;
constexpr int32_t kDotRecordLength = 34;  // "." and ".." records
constexpr size_t kRootPathRecordLength = 10;
constexpr size_t kMaxISONameLength = kShortNameSize - 1;  // what a short name field holds
constexpr size_t kShortBaseLength = 8;
// A record holds at most 255 bytes, and an even number of them.
constexpr int32_t kMaxRecordLength = 254;
// With Rock Ridge an ISO 9660:1999 identifier leaves room for a CE entry.
constexpr size_t kMaxISO1999NameBytesWithRockRidge =
    kMaxRecordLength - 33 - kContinuationEntryLength;  // 193, odd: no pad byte

enum class THierarchy { ISO, Joliet };

TFileEntry* FileAt(const TCompilation& c, int32_t i) { return c.FFiles[static_cast<size_t>(i)]; }
TDirNode* DirAt(const TCompilation& c, int32_t i) { return c.FDirs[static_cast<size_t>(i)]; }

// ---------------------------------------------------------------------------
// Names

char FoldAscii(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = FoldAscii(ch);
  return out;
}

// Cutting a name must not split a character: a UTF-8 sequence or a
// surrogate pair.
bool StartsCharacter(const std::string& s, size_t i) {
  return i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80;
}
bool StartsCharacter(const std::u16string& s, size_t i) {
  return i == 0 || i >= s.size() || !(s[i] >= 0xDC00 && s[i] <= 0xDFFF && s[i - 1] >= 0xD800 &&
                                      s[i - 1] <= 0xDBFF);
}

template <class Text>
size_t CharacterStartAtOrBefore(const Text& s, size_t i) {
  i = std::min(i, s.size());
  while (i > 0 && !StartsCharacter(s, i)) --i;
  return i;
}

// Where the extension (last dot onwards) begins; the name's length when it
// has none. A leading dot starts no extension.
template <class Text>
size_t ExtensionStart(const Text& name) {
  const size_t dot = name.rfind(static_cast<typename Text::value_type>('.'));
  return dot == Text::npos || dot == 0 ? name.size() : dot;
}

// The name cut to at most maxUnits, keeping its extension unless the
// extension alone would take more than half of the room.
template <class Text>
Text CutKeepingExtension(const Text& name, size_t maxUnits) {
  if (name.size() <= maxUnits) return name;
  size_t extension = ExtensionStart(name);
  if (name.size() - extension > maxUnits / 2) extension = name.size();
  const size_t room = maxUnits - (name.size() - extension);
  const size_t baseEnd = CharacterStartAtOrBefore(name, std::min(extension, room));
  return name.substr(0, baseEnd) + name.substr(extension);
}

// The name with the end of its base replaced by "~N": the base keeps its
// length (at least 8 when shorter names leave room) and the whole stays
// within maxUnits.
template <class Text>
Text WithNumberSuffix(const Text& name, unsigned n, size_t maxUnits) {
  Text suffix(1, static_cast<typename Text::value_type>('~'));
  for (char digit : std::to_string(n)) suffix.push_back(static_cast<typename Text::value_type>(digit));
  const size_t baseLength = ExtensionStart(name);
  Text extension = name.substr(baseLength);
  if (extension.size() + suffix.size() > maxUnits) {
    extension.resize(CharacterStartAtOrBefore(extension, maxUnits - suffix.size()));
  }
  const size_t baseRoom =
      std::min(std::max(baseLength, kShortBaseLength), maxUnits - extension.size());
  const size_t keep = CharacterStartAtOrBefore(name, std::min(baseLength, baseRoom - suffix.size()));
  return name.substr(0, keep) + suffix + extension;
}

// Hands out "~N" forms of names whose keys no other entry of a directory
// has. The numbers tried for one name are remembered, so that naming many
// entries of one name costs each a constant number of tries on average.
template <class Text, class KeyOf>
class TUniqueNamer {
 public:
  explicit TUniqueNamer(KeyOf keyOf) : keyOf_(keyOf) {}

  // Takes a name as it is; false when its key is taken already.
  bool Take(const Text& name) { return taken_.insert(keyOf_(name)).second; }

  // The first "~N" form of the name whose key is free, taken.
  Text Unique(const Text& name, size_t maxUnits) {
    unsigned& n = next_[keyOf_(name)];
    for (;;) {
      Text candidate = WithNumberSuffix(name, ++n, maxUnits);
      if (Take(candidate)) return candidate;
    }
  }

 private:
  KeyOf keyOf_;
  std::unordered_set<Text> taken_;
  std::unordered_map<Text, unsigned> next_;  // by the name's key: the last number tried
};

std::string ISOKey(const std::string& name) { return UpperAscii(name); }
std::u16string JolietKey(const std::u16string& name) { return platform::UpperCase(name); }

size_t MaxISONameLength(const TCompilation& c) {
  if (!c.FISO9660v1999) return kMaxISONameLength;
  return c.FRockRidge ? kMaxISO1999NameBytesWithRockRidge : kMaxISO1999NameBytes;
}

// The identifier an entry gets in the ISO 9660 hierarchy before duplicates
// are resolved: its upper-cased short name, or with ISO 9660:1999 its whole
// long name in the system code page (cut, whole characters only, where a
// record cannot hold it).
std::string DefaultISOName(const TCompilation& c, const TFileEntry& e) {
  if (c.FISO9660v1999) {
    return CutKeepingExtension(platform::WideToAnsi(e.LongName), MaxISONameLength(c));
  }
  return UpperAscii(std::string_view(e.ShortName, e.ShortNameLen));
}

// ---------------------------------------------------------------------------
// Record order and identifiers

std::vector<TFileEntry*> EntriesOf(const TDirNode* dir) {
  std::vector<TFileEntry*> list;
  for (TFileEntry* e = dir->Files; e; e = e->Next) list.push_back(e);
  return list;
}

void Relink(TDirNode* dir, const std::vector<TFileEntry*>& list) {
  TFileEntry** link = &dir->Files;
  for (TFileEntry* e : list) {
    *link = e;
    link = &e->Next;
  }
  *link = nullptr;
  dir->LastFile = list.empty() ? nullptr : list.back();
}

// A short name as the record order compares it: bytes, with ASCII letters
// folded to upper case. Without ISO 9660:1999 this is the default identifier.
std::string FoldedShortName(const TFileEntry& e) {
  return UpperAscii(std::string_view(e.ShortName, e.ShortNameLen));
}

// Sorted by short name; an entry goes before every earlier entry of the same
// name, as if each were inserted in list order before the first entry whose
// name is not smaller.
void SortByShortName(std::vector<TFileEntry*>& list) {
  std::vector<std::pair<std::string, TFileEntry*>> items;
  items.reserve(list.size());
  for (TFileEntry* e : list) items.emplace_back(FoldedShortName(*e), e);
  // Equal names go latest added first (the order inserting each before the
  // first name not smaller gives), whatever order an earlier pass left, so
  // that every pass gives the same record order and the same "~N" names.
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->Index > b.second->Index;
  });
  for (size_t i = 0; i < items.size(); ++i) list[i] = items[i].second;
}

}  // namespace

std::string ISONameOf(const TCompilation& c, const TFileEntry& e) {
  const auto renamed = c.FISORenamed.find(e.Index);
  return renamed != c.FISORenamed.end() ? renamed->second : DefaultISOName(c, e);
}

namespace {

bool HasDuplicateISONames(const TCompilation& c, const std::vector<TFileEntry*>& list) {
  if (!c.FISO9660v1999) {
    // The record order is the order of these (upper-case) identifiers.
    return std::adjacent_find(list.begin(), list.end(), [&](const TFileEntry* a, const TFileEntry* b) {
             return a->ShortNameLen == b->ShortNameLen && FoldedShortName(*a) == FoldedShortName(*b);
           }) != list.end();
  }
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const TFileEntry* e : list) keys.push_back(ISOKey(ISONameOf(c, *e)));
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Every later entry in record order whose identifier another entry already
// has gets a "~N" form, kept apart from the identifiers derived from the
// entries (few are renamed). Returns whether any name changed.
bool MakeISONamesUnique(TCompilation& c, const std::vector<TFileEntry*>& list) {
  if (!HasDuplicateISONames(c, list)) return false;
  TUniqueNamer<std::string, decltype(&ISOKey)> namer(&ISOKey);
  for (const TFileEntry* e : list) namer.Take(ISONameOf(c, *e));
  std::unordered_set<std::string> seen;
  for (const TFileEntry* e : list) {
    const std::string name = ISONameOf(c, *e);
    if (seen.insert(ISOKey(name)).second) continue;
    c.FISORenamed[e->Index] = namer.Unique(name, MaxISONameLength(c));
  }
  return true;
}

// Whether any long name is too long for Joliet or equals another without
// regard to case: most directories have neither, and are checked with one
// sorted list of keys instead of a table of names.
template <class TooLong>
bool HasJolietClash(const std::vector<TFileEntry*>& list, TooLong tooLong) {
  if (std::any_of(list.begin(), list.end(), tooLong)) return true;
  // Names equal without regard to case hash alike, and names of one hash
  // are ordered without regard to case: clashing names end up side by side.
  std::vector<std::pair<uint64_t, const TFileEntry*>> hashed;
  hashed.reserve(list.size());
  for (const TFileEntry* e : list) hashed.emplace_back(platform::NoCaseHash(e->LongName), e);
  std::sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : platform::CompareNoCase(a.second->LongName, b.second->LongName) < 0;
  });
  return std::adjacent_find(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) {
           return a.first == b.first && platform::EqualNoCase(a.second->LongName, b.second->LongName);
         }) != hashed.end();
}

// Long names that a Joliet record cannot hold are cut, keeping their
// extension, to a form no other entry of the directory has; so is every
// later name (in record order) that equals an earlier one without regard
// to case, as Joliet readers compare names.
void MakeJolietNamesUnique(TCompilation& c, const std::vector<TFileEntry*>& list) {
  const auto tooLong = [](const TFileEntry* e) { return e->LongName.size() > kMaxJolietNameLength; };
  if (!HasJolietClash(list, tooLong)) return;
  TUniqueNamer<std::u16string, decltype(&JolietKey)> namer(&JolietKey);
  std::vector<const TFileEntry*> renamed;
  for (const TFileEntry* e : list) {
    if (tooLong(e) || !namer.Take(std::u16string(e->LongName))) renamed.push_back(e);
  }
  for (const TFileEntry* e : renamed) {
    std::u16string name = CutKeepingExtension(std::u16string(e->LongName), kMaxJolietNameLength);
    if (!namer.Take(name)) name = namer.Unique(name, kMaxJolietNameLength);
    c.FJolietNames[e->Index] = std::move(name);
  }
}

void AssignDefaultNames(TCompilation& c) {
  c.FISORenamed.clear();
  c.FNamedFiles = c.FFileCount;
  c.FJolietNames.clear();
  c.FJolietLaidOut = c.FJoliet;
  c.FDirEntryIndex.clear();
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* e = FileAt(c, i);
    e->Index = i;
    if (e->DirNode) c.FDirEntryIndex[e->DirNode] = i;
  }
}

// The record order of one directory and the identifiers of its entries.
void OrderDirectory(TCompilation& c, TDirNode* dir) {
  std::vector<TFileEntry*> list = EntriesOf(dir);
  SortByShortName(list);
  // A renamed duplicate moves to its place among the identifiers. (With
  // ISO 9660:1999 the identifiers are long names; the records keep the
  // short-name order then.)
  if (MakeISONamesUnique(c, list) && !c.FISO9660v1999) {
    std::vector<std::pair<std::string, TFileEntry*>> named;
    named.reserve(list.size());
    for (TFileEntry* e : list) named.emplace_back(ISONameOf(c, *e), e);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < named.size(); ++i) list[i] = named[i].second;
  }
  if (c.FJoliet) MakeJolietNamesUnique(c, list);
  Relink(dir, list);
}

void AssignDepths(TCompilation& c) {
  // FDirs holds every directory after its parent.
  for (int32_t i = 0; i < c.FDirCount; ++i) {
    TDirNode* d = DirAt(c, i);
    d->Depth = (d->Parent == d || !d->Parent) ? 0 : static_cast<uint16_t>(d->Parent->Depth + 1);
  }
}

// Path-table order: the root, then the directories grouped by their
// parent's number in ascending order and, within one parent, by long name
// in the locale's collation. The rounds that renumber and re-sort until
// nothing moves end in exactly this order (one level more is final after
// each round, and a stable sort keeps names that collate equal in the order
// they had), so it is built level by level directly.
void OrderPathTable(TCompilation& c) {
  c.FRootDir->Number = 1;
  if (c.FDirCount < 2) return;
  const auto count = static_cast<size_t>(c.FDirCount);
  std::unordered_map<const TDirNode*, size_t> position;
  position.reserve(count);
  for (size_t i = 0; i < count; ++i) position[c.FDirOrder[i]] = i;
  std::vector<std::vector<TDirNode*>> children(count);
  for (size_t i = 1; i < count; ++i) {
    TDirNode* d = c.FDirOrder[i];
    children[position[d->Parent]].push_back(d);
  }
  const auto byName = [](const TDirNode* a, const TDirNode* b) {
    return platform::CompareLocale(a->LongName, b->LongName) < 0;
  };
  std::vector<TDirNode*> order;
  order.reserve(count);
  order.push_back(c.FDirOrder[0]);
  for (size_t k = 0; k < order.size(); ++k) {
    std::vector<TDirNode*>& group = children[position[order[k]]];
    std::stable_sort(group.begin(), group.end(), byName);
    order.insert(order.end(), group.begin(), group.end());
  }
  for (size_t i = 0; i < order.size(); ++i) {
    c.FDirOrder[i] = order[i];
    order[i]->Number = static_cast<uint16_t>(i + 1);
  }
}

// ---------------------------------------------------------------------------
// Sizes

int32_t RecordLength(size_t identifierLength) {
  return static_cast<int32_t>(33 + identifierLength + (identifierLength % 2 == 0 ? 1 : 0));
}

size_t IdentifierLength(const TCompilation& c, const TFileEntry& e, THierarchy h) {
  return h == THierarchy::ISO ? ISONameOf(c, e).size() : 2 * JolietNameOf(c, e).size();
}

// Index of the entry that names a directory; -1 for the root.
int32_t EntryIndexOf(const TCompilation& c, const TDirNode* d) {
  const auto it = c.FDirEntryIndex.find(d);
  return it == c.FDirEntryIndex.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------
// Rock Ridge

TRecordTime RecordTimeOf(const TCompilation& c, const SYSTEMTIME& t) {
  return {static_cast<uint8_t>((t.wYear - 108) & 0xFF),  // years since 1900 for 1900 to 2155
          static_cast<uint8_t>(t.wMonth),  static_cast<uint8_t>(t.wDay),
          static_cast<uint8_t>(t.wHour),   static_cast<uint8_t>(t.wMinute),
          static_cast<uint8_t>(t.wSecond), static_cast<uint8_t>(c.FTimeZoneOffset & 0xFF)};
}

// The times Rock Ridge records of an entry: those of its source as its
// folder listing saw them (under SOURCE_DATE_EPOCH the access time is the
// modification time, since reading the files, as every image build does,
// moves it), else the record time of the entry.
void SetTimes(const TCompilation& c, const TFileEntry& e, TRockRidgeAttributes& a) {
  const platform::UnixAttributes& source = e.SourceAttributes;
  if (source.mode == 0) {  // not from the file system (an imported or a made folder)
    a.Modified = a.Accessed = a.Changed = RecordTimeOf(c, e.FileTime);
    return;
  }
  a.Modified = RecordTimeFromUnix(source.modified);
  a.Accessed = c.FPinnedBuildTime ? a.Modified : RecordTimeFromUnix(source.accessed);
  a.Changed = RecordTimeFromUnix(source.changed);
}

// A folder is readable and searchable by all; with the owners kept, writable
// by its owner as well and owned as its source is.
TRockRidgeAttributes DirectoryAttributes(const TCompilation& c, uint32_t subdirectories, uint32_t serial) {
  TRockRidgeAttributes a;
  a.Mode = S_IFDIR | (c.FRockRidgeKeptOwners ? 0755u : 0555u);
  a.Links = 2 + subdirectories;
  a.Serial = serial;
  return a;
}

// A file is readable by all and executable by all where its owner may
// execute it, owned by 0:0; with the owners kept, mode, owner and group are
// the source's. A symbolic link is what links always are: 0777.
TRockRidgeAttributes FileAttributes(const TCompilation& c, const TFileEntry& e, uint32_t serial) {
  TRockRidgeAttributes a;
  a.Mode = e.IsSymlink() ? S_IFLNK | 0777u : S_IFREG | 0444u;
  a.Serial = serial;
  const platform::UnixAttributes& source = e.SourceAttributes;
  if (source.mode == 0 || e.IsSymlink()) return a;
  if (c.FRockRidgeKeptOwners) {
    a.Mode = S_IFREG | (source.mode & 07777u);
  } else if ((source.mode & S_IXUSR) != 0) {
    a.Mode |= 0111u;
  }
  return a;
}

// What Rock Ridge records of an entry, worked out when a record is built
// (the layout and the header build the same records) from the entry and
// the few counts the layout gathered: serial numbers follow the entries'
// order (the root 1, then Index + 2), hard links of one file share the
// serial number of the first and count each other among their links.
TRockRidgeAttributes RockRidgeAttributesOf(const TCompilation& c, const TFileEntry& e) {
  const auto serial = static_cast<uint32_t>(e.Index + 2);
  TRockRidgeAttributes a;
  if (e.DirNode) {
    const auto subdirectories = c.FRockRidgeSubdirectories.find(e.DirNode);
    a = DirectoryAttributes(c, subdirectories == c.FRockRidgeSubdirectories.end() ? 0 : subdirectories->second,
                            serial);
  } else {
    a = FileAttributes(c, e, serial);
  }
  SetTimes(c, e, a);
  if (c.FRockRidgeKeptOwners && e.SourceAttributes.mode != 0) {
    a.Uid = e.SourceAttributes.owner;
    a.Gid = e.SourceAttributes.group;
  }
  if (const auto names = c.FRockRidgeHardLinks.find(e.Index); names != c.FRockRidgeHardLinks.end()) {
    a.Links = names->second.Links;
    a.Serial = names->second.Serial;
  }
  return a;
}

// Gathers what Rock Ridge records cannot see from one entry alone: each
// directory's count of subdirectories, and the names of each hard-linked
// file; and the root's attributes.
void GatherRockRidgeAttributes(TCompilation& c) {
  c.FRockRidgeSubdirectories.clear();
  c.FRockRidgeHardLinks.clear();
  c.FRockRidgeSectors = 0;
  c.FRockRidgeLaidOut = c.FRockRidge;
  c.FRockRidgeKeptOwners = c.FKeepOwners;
  if (!c.FRockRidge) return;
  std::unordered_map<const TFileEntry*, uint32_t> namesOfFile;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    const TFileEntry* e = FileAt(c, i);
    if (e->DirNode) ++c.FRockRidgeSubdirectories[e->DirNode->Parent];
    if (e->DataShare == TDataShare::SameFile) ++namesOfFile[e->Link];
  }
  for (int32_t i = 0; i < c.FFileCount && !namesOfFile.empty(); ++i) {
    const TFileEntry* e = FileAt(c, i);
    const TFileEntry* first = e->DataShare == TDataShare::SameFile ? e->Link : e;
    const auto names = namesOfFile.find(first);
    if (names == namesOfFile.end()) continue;
    c.FRockRidgeHardLinks[e->Index] = {names->second + 1, static_cast<uint32_t>(first->Index + 2)};
  }
  const auto rootSubdirectories = c.FRockRidgeSubdirectories.find(c.FRootDir);
  c.FRockRidgeRoot = DirectoryAttributes(
      c, rootSubdirectories == c.FRockRidgeSubdirectories.end() ? 0 : rootSubdirectories->second, 1);
  c.FRockRidgeRoot.Modified = c.FRockRidgeRoot.Accessed = c.FRockRidgeRoot.Changed =
      RecordTimeFromUnix(ImageBuildTime());
}

// The Rock Ridge entries of the ISO 9660 records, built alike by the layout
// (for their lengths) and by the header (for their bytes), with the
// continuation areas they need placed in the same order both times.
class TRockRidgeRecords {
 public:
  // Off for the Joliet hierarchy: Rock Ridge belongs to ISO 9660 records.
  TRockRidgeRecords(const TCompilation& c, THierarchy h) : c_(c), on_(h == THierarchy::ISO && c.FRockRidgeLaidOut) {}

  bool On() const { return on_; }

  // The "." record of d (kind Dot) or the ".." record that names d.
  TSystemUse ForDirectory(const TDirNode* d, TRecordKind kind, bool rootFirst) {
    if (!On()) return {};
    const int32_t index = EntryIndexOf(c_, d);
    const TRockRidgeAttributes a = index < 0 ? c_.FRockRidgeRoot : RockRidgeAttributesOf(c_, *FileAt(c_, index));
    TSystemUse use = RockRidgeSystemUse(a, kind, {}, RoomAfter(kDotRecordLength), rootFirst);
    Place(use);
    return use;
  }

  TSystemUse ForEntry(const TFileEntry& e, int32_t baseLength) {
    if (!On()) return {};
    const std::string name = platform::WideToAnsi(e.LongName);
    TSystemUse use = RockRidgeSystemUse(RockRidgeAttributesOf(c_, e),
                                        TRecordKind::Entry, name, RoomAfter(baseLength), false,
                                        e.IsSymlink() ? &e.Symlink->Text : nullptr);
    Place(use);
    return use;
  }

  int32_t Sectors() const { return placer_.Sectors; }
  // The continuation areas as placed, up to the end of the last one.
  const std::vector<uint8_t>& Area() const { return area_; }

 private:
  static size_t RoomAfter(int32_t baseLength) { return static_cast<size_t>(kMaxRecordLength - baseLength); }

  void Place(TSystemUse& use) {
    // Each area's CE is filled in before the area is copied, so that the
    // copy holds the address of the next one.
    std::vector<size_t> at(use.Continuations.size());
    for (size_t k = 0; k < use.Continuations.size(); ++k) {
      const auto [sector, offset] = placer_.Place(use.Continuations[k].size());
      use.PointContinuation(k, static_cast<uint32_t>(c_.FStartAddress + c_.FRockRidgeStart + sector),
                            static_cast<uint32_t>(offset));
      at[k] = static_cast<size_t>(sector) * kSectorSize + static_cast<size_t>(offset);
    }
    for (size_t k = 0; k < use.Continuations.size(); ++k) {
      const std::vector<uint8_t>& area = use.Continuations[k];
      if (area_.size() < at[k] + area.size()) area_.resize(at[k] + area.size());
      std::copy(area.begin(), area.end(), area_.begin() + static_cast<ptrdiff_t>(at[k]));
    }
  }

  const TCompilation& c_;
  bool on_;
  TContinuationPlacer placer_;
  std::vector<uint8_t> area_;
};

// A record's length with its System Use entries, kept even.
int32_t WithSystemUse(int32_t baseLength, const TSystemUse& use) {
  const auto length = baseLength + static_cast<int32_t>(use.Record.size());
  return length + length % 2;
}

// Places records into the sectors of a directory extent: a record that does
// not fit into the rest of a sector starts the next one.
struct TRecordPlacer {
  int32_t Sectors = 1;
  int32_t Left = kSectorSize;
  // Returns the zero bytes to leave before the record.
  int32_t Place(int32_t length) {
    int32_t gap = 0;
    if (length > Left) {
      gap = Left;
      ++Sectors;
      Left = kSectorSize;
    }
    Left -= length;
    return gap;
  }
};

// Whether a hierarchy records the entry: everything but a symbolic link
// that no file of the compilation stands behind, which only Rock Ridge can
// record (in the ISO 9660 records, where readers without Rock Ridge see an
// empty file).
bool InHierarchy(const TCompilation& c, const TFileEntry& e, THierarchy h) {
  if (!e.IsSymlink() || e.Link || e.Size > 0) return true;
  return h == THierarchy::ISO && c.FRockRidgeLaidOut;
}

int32_t ExtentSectors(const TCompilation& c, const TDirNode* d, THierarchy h, TRockRidgeRecords& rr) {
  TRecordPlacer placer;
  placer.Place(WithSystemUse(kDotRecordLength, rr.ForDirectory(d, TRecordKind::Dot, d == c.FRootDir)));
  placer.Place(WithSystemUse(kDotRecordLength, rr.ForDirectory(d->Parent, TRecordKind::DotDot, false)));
  for (const TFileEntry* e = d->Files; e; e = e->Next) {
    if (!InHierarchy(c, *e, h)) continue;
    const int32_t base = RecordLength(IdentifierLength(c, *e, h));
    const int32_t length = WithSystemUse(base, rr.ForEntry(*e, base));
    for (int32_t k = RecordCountOf(*e); k > 0; --k) placer.Place(length);
  }
  return placer.Sectors;
}

// Lays the extents of every directory back to back in FDirs order; returns
// their total in sectors. The ISO 9660 hierarchy's Rock Ridge continuation
// areas are counted into FRockRidgeSectors.
int32_t LayOutDirectories(TCompilation& c, THierarchy h) {
  int32_t total = 0;
  TRockRidgeRecords rr(c, h);
  for (int32_t i = 0; i < c.FDirCount; ++i) {
    TDirNode* d = DirAt(c, i);
    const int32_t sectors = ExtentSectors(c, d, h, rr);
    const auto bytes = static_cast<uint32_t>(sectors) * kSectorSize;
    if (h == THierarchy::ISO) {
      d->ISOExtent = total;
      d->ISOExtentSize = bytes;
    } else {
      d->JolietExtent = total;
      d->JolietExtentSize = bytes;
    }
    total += sectors;
  }
  if (h == THierarchy::ISO) c.FRockRidgeSectors = rr.Sectors();
  return total;
}

uint32_t PathTableSize(const TCompilation& c, THierarchy h) {
  uint32_t size = kRootPathRecordLength;
  for (int32_t i = 1; i < c.FDirCount; ++i) {
    const int32_t index = EntryIndexOf(c, c.FDirOrder[static_cast<size_t>(i)]);
    if (index < 0) continue;
    const size_t length = IdentifierLength(c, *FileAt(c, index), h);
    size += static_cast<uint32_t>(8 + length + length % 2);
  }
  return size;
}

const TFileEntry* DataOwnerOf(const TCompilation& c, const TFileEntry* e) {
  for (int32_t steps = 0; e->Link && steps < c.FFileCount; ++steps) e = e->Link;
  return e;
}

// File data in the order the entries were added; returns the sectors used.
int32_t LayOutFiles(TCompilation& c) {
  int32_t next = 0;
  bool linked = false;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    TFileEntry* e = FileAt(c, i);
    if (e->IsDirectory() || e->FixedExtent) continue;
    if (e->Size == 0) {
      e->Extent = 0;
    } else if (e->Link) {
      linked = true;
    } else {
      e->Extent = next;
      next += SectorsFor(e->Size);
    }
  }
  if (linked) {
    for (int32_t i = 0; i < c.FFileCount; ++i) {
      TFileEntry* e = FileAt(c, i);
      if (e->Link && !e->IsDirectory()) e->Extent = DataOwnerOf(c, e)->Extent;
    }
  }
  return next;
}

int32_t VolumeDescriptorCount(const TCompilation& c) {
  return 2 + (c.FISO9660v1999 ? 1 : 0) + (HasBootCatalog(c) ? 1 : 0) + (c.FJoliet ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Header structures

uint32_t Address(const TCompilation& c, int32_t sector) {
  return static_cast<uint32_t>(sector + c.FStartAddress);
}

uint32_t DirectoryAddress(const TCompilation& c, const TDirNode* d, THierarchy h) {
  return h == THierarchy::ISO ? Address(c, c.FDirStart + d->ISOExtent)
                              : Address(c, c.FJolietDirStart + d->JolietExtent);
}
uint32_t DirectorySize(const TDirNode* d, THierarchy h) {
  return h == THierarchy::ISO ? d->ISOExtentSize : d->JolietExtentSize;
}

// First recorded sector of a file's data; an entry that keeps a fixed
// extent records it as it is.
uint32_t FileAddress(const TCompilation& c, const TFileEntry* e) {
  const TFileEntry* owner = DataOwnerOf(c, e);
  if (owner->FixedExtent) return static_cast<uint32_t>(owner->Extent);
  return Address(c, c.FFileAreaStart + owner->Extent);
}

void PutBigEndianUCS2(uint8_t* out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) PutBE16(out + 2 * i, text[i]);
}

// Writes an identifier in a hierarchy's form; returns its length in bytes.
size_t PutIdentifier(uint8_t* out, const TCompilation& c, int32_t index, THierarchy h) {
  if (h == THierarchy::ISO) {
    const std::string name = ISONameOf(c, *FileAt(c, index));
    std::memcpy(out, name.data(), name.size());
    return name.size();
  }
  const std::u16string_view name = JolietNameOf(c, *FileAt(c, index));
  PutBigEndianUCS2(out, name);
  return 2 * name.size();
}

void PutRecordingDate(const TCompilation& c, uint8_t* p, const SYSTEMTIME& t) {
  p[0] = static_cast<uint8_t>((t.wYear - 108) & 0xFF);  // years since 1900 for 1900 to 2155
  p[1] = static_cast<uint8_t>(t.wMonth);
  p[2] = static_cast<uint8_t>(t.wDay);
  p[3] = static_cast<uint8_t>(t.wHour);
  p[4] = static_cast<uint8_t>(t.wMinute);
  p[5] = static_cast<uint8_t>(t.wSecond);
  p[6] = static_cast<uint8_t>(c.FTimeZoneOffset & 0xFF);
}

// The fixed part of a directory record (up to the identifier length byte);
// the identifier follows at offset 33. Date all zero when time is null.
void PutRecordHead(uint8_t* p, const TCompilation& c, int32_t length, uint32_t extent,
                   uint32_t dataLength, const SYSTEMTIME* time, uint8_t flags,
                   size_t identifierLength) {
  std::memset(p, 0, static_cast<size_t>(length));
  p[0] = static_cast<uint8_t>(length);
  PutBoth32(p + 2, extent);
  PutBoth32(p + 10, dataLength);
  if (time) PutRecordingDate(c, p + 18, *time);
  p[25] = flags;
  PutBoth16(p + 28, 1);
  p[32] = static_cast<uint8_t>(identifierLength);
}

void PutDotRecord(uint8_t* p, const TCompilation& c, uint32_t extent, uint32_t size, uint8_t id) {
  PutRecordHead(p, c, kDotRecordLength, extent, size, nullptr, kFlagDirectory, 1);
  p[33] = id;
}

class TDirectoryWriter {
 public:
  TDirectoryWriter(TCompilation& c, THierarchy h) : c_(c), h_(h), rr_(c, h) {}

  void Write(const TDirNode* d) {
    placer_ = TRecordPlacer();
    WriteDotRecord(d, 0, rr_.ForDirectory(d, TRecordKind::Dot, d == c_.FRootDir));
    WriteDotRecord(d->Parent, 1, rr_.ForDirectory(d->Parent, TRecordKind::DotDot, false));
    for (const TFileEntry* e = d->Files; e; e = e->Next) {
      if (InHierarchy(c_, *e, h_)) WriteEntry(*e);
    }
    WriteZeros(placer_.Left);
  }

  // The Rock Ridge continuation areas of the records written, whole sectors.
  void WriteContinuationArea() {
    const std::vector<uint8_t>& area = rr_.Area();
    const size_t sectors = static_cast<size_t>(c_.FRockRidgeSectors);
    if (area.size() > sectors * kSectorSize) return;  // the layout counted them all; never more
    WriteHeaderBytes(c_, area.data(), area.size());
    for (size_t rest = sectors * kSectorSize - area.size(); rest > 0;) {
      const size_t part = std::min(rest, kZeroSector.size());
      WriteHeaderBytes(c_, kZeroSector.data(), part);
      rest -= part;
    }
  }

 private:
  // "." (id 0) or ".." (id 1), naming the directory named.
  void WriteDotRecord(const TDirNode* named, uint8_t id, const TSystemUse& use) {
    uint8_t record[256];
    const int32_t length = WithSystemUse(kDotRecordLength, use);
    WriteZeros(placer_.Place(length));
    PutDotRecord(record, c_, DirectoryAddress(c_, named, h_), DirectorySize(named, h_), id);
    PutSystemUse(record, kDotRecordLength, length, use);
    WriteHeaderBytes(c_, record, static_cast<size_t>(length));
  }

  void WriteEntry(const TFileEntry& e) {
    const uint8_t hidden = (e.Attributes & platform::FILE_ATTRIBUTE_HIDDEN) ? kFlagHidden : 0;
    const TSystemUse use = rr_.ForEntry(e, RecordLength(IdentifierLength(c_, e, h_)));
    if (e.DirNode) {
      WriteRecord(e, DirectoryAddress(c_, e.DirNode, h_), DirectorySize(e.DirNode, h_),
                  static_cast<uint8_t>(kFlagDirectory | hidden), use);
      return;
    }
    if (e.Size == 0) {
      WriteRecord(e, 0, 0, hidden, use);
      return;
    }
    // Files beyond the 32-bit data length take one record per extent, each
    // with the same System Use entries.
    const uint32_t first = FileAddress(c_, &e);
    uint64_t rest = e.Size;
    for (int32_t k = 0; rest > 0; ++k) {
      const bool last = RecordCountOf(e) == k + 1;
      const uint64_t part = last ? rest : kMaxExtentBytes;
      WriteRecord(e, first + static_cast<uint32_t>(k * kMaxExtentSectors), static_cast<uint32_t>(part),
                  static_cast<uint8_t>(hidden | (last ? 0 : kFlagMultiExtent)), use);
      rest -= part;
    }
  }

  void WriteRecord(const TFileEntry& e, uint32_t extent, uint32_t dataLength, uint8_t flags,
                   const TSystemUse& use) {
    uint8_t record[256];
    const size_t idLength = IdentifierLength(c_, e, h_);
    const int32_t base = RecordLength(idLength);
    const int32_t length = WithSystemUse(base, use);
    WriteZeros(placer_.Place(length));
    const SYSTEMTIME time = e.FileTime;
    PutRecordHead(record, c_, length, extent, dataLength, &time, flags, idLength);
    PutIdentifier(record + 33, c_, e.Index, h_);
    PutSystemUse(record, base, length, use);
    WriteHeaderBytes(c_, record, static_cast<size_t>(length));
  }

  // The System Use entries after a record's identifier (and pad byte); a
  // zero byte keeps the record's length even.
  static void PutSystemUse(uint8_t* record, int32_t base, int32_t length, const TSystemUse& use) {
    if (use.Record.empty()) return;
    std::memcpy(record + base, use.Record.data(), use.Record.size());
    record[0] = static_cast<uint8_t>(length);
    const auto end = static_cast<size_t>(base) + use.Record.size();
    if (end < static_cast<size_t>(length)) record[end] = 0;
  }

  void WriteZeros(int32_t count) { WriteHeaderBytes(c_, kZeroSector.data(), static_cast<size_t>(count)); }

  TCompilation& c_;
  THierarchy h_;
  TRockRidgeRecords rr_;
  TRecordPlacer placer_;
};

void WritePathTable(TCompilation& c, THierarchy h, bool bigEndian) {
  const auto put16 = bigEndian ? PutBE16 : PutLE16;
  const auto put32 = bigEndian ? PutBE32 : PutLE32;
  uint8_t record[8 + 256] = {};
  record[0] = 1;
  put32(record + 2, DirectoryAddress(c, c.FRootDir, h));
  put16(record + 6, 1);
  WriteHeaderBytes(c, record, kRootPathRecordLength);
  size_t written = kRootPathRecordLength;
  for (int32_t i = 1; i < c.FDirCount; ++i) {
    const TDirNode* d = c.FDirOrder[static_cast<size_t>(i)];
    const int32_t index = EntryIndexOf(c, d);
    if (index < 0) continue;
    const size_t idLength = PutIdentifier(record + 8, c, index, h);
    record[0] = static_cast<uint8_t>(idLength);
    record[1] = 0;
    put32(record + 2, DirectoryAddress(c, d, h));
    put16(record + 6, d->Parent->Number);
    const size_t length = 8 + idLength + idLength % 2;
    record[8 + idLength] = 0;
    WriteHeaderBytes(c, record, length);
    written += length;
  }
  const size_t tail = written % kSectorSize;
  if (tail != 0) WriteHeaderBytes(c, kZeroSector.data(), kSectorSize - tail);
}

void PutRootRecord(uint8_t* p, const TCompilation& c, THierarchy h) {
  PutDotRecord(p, c, DirectoryAddress(c, c.FRootDir, h), DirectorySize(c.FRootDir, h), 0);
}

void PutDescriptorHead(uint8_t* p, uint8_t type, uint8_t version) {
  p[0] = type;
  std::memcpy(p + 1, "CD001", 5);
  p[6] = version;
}

// The ANSI label, at most 32 bytes (whole characters), a to z upper-cased.
void PutVolumeIdentifier(uint8_t* p, const TCompilation& c) {
  std::string label(c.FVolumeID);
  label.resize(CharacterStartAtOrBefore(label, 32));
  label = UpperAscii(label);
  std::memcpy(p, label.data(), label.size());
}

// Primary volume descriptor, or with enhanced the ISO 9660:1999 one.
TSector PrimaryDescriptor(const TCompilation& c, bool enhanced) {
  TSector s = {};
  uint8_t* p = s.data();
  PutDescriptorHead(p, enhanced ? 2 : 1, enhanced ? 2 : 1);
  PutVolumeIdentifier(p + 40, c);
  PutBoth32(p + 80, static_cast<uint32_t>(c.FSectorsToWrite + c.FVolumeOffset));
  // Offsets 88 to 119 stay zero: the Joliet escape sequence belongs to the
  // supplementary descriptor alone, and readers that check the primary
  // descriptor's unused field reject one that carries it.
  PutBoth16(p + 120, 1);
  PutBoth16(p + 124, 1);
  PutBoth16(p + 128, kSectorSize);
  PutBoth32(p + 132, c.FPathTableSize);
  PutLE32(p + 140, Address(c, c.FPathTableL));
  PutBE32(p + 148, Address(c, c.FPathTableM));
  PutRootRecord(p + 156, c, THierarchy::ISO);
  p[881] = enhanced ? 2 : 1;
  return s;
}

TSector JolietDescriptor(const TCompilation& c) {
  TSector s = {};
  uint8_t* p = s.data();
  PutDescriptorHead(p, 2, 1);
  std::u16string_view label(c.FVolumeIDW);
  PutBigEndianUCS2(p + 40, label.substr(0, 16));
  PutBoth32(p + 80, static_cast<uint32_t>(c.FSectorsToWrite + c.FVolumeOffset));
  std::memcpy(p + 88, "\x25\x2F\x40", 3);
  PutBoth16(p + 120, 1);
  PutBoth16(p + 124, 1);
  PutBoth16(p + 128, kSectorSize);
  PutBoth32(p + 132, c.FJolietPathTableSize);
  PutLE32(p + 140, Address(c, c.FJolietPathTableL));
  PutBE32(p + 148, Address(c, c.FJolietPathTableM));
  PutRootRecord(p + 156, c, THierarchy::Joliet);
  p[881] = 1;
  return s;
}

TSector TerminatorDescriptor() {
  TSector s = {};
  PutDescriptorHead(s.data(), 255, 1);
  return s;
}

TSector BootRecordDescriptor(const TCompilation& c) {
  TSector s = {};
  uint8_t* p = s.data();
  PutDescriptorHead(p, 0, 1);
  static constexpr char kBootSystem[] = "EL TORITO SPECIFICATION";
  std::memcpy(p + 7, kBootSystem, sizeof kBootSystem - 1);
  PutLE32(p + 71, Address(c, c.FBootCatalogSector));
  return s;
}

TSector BootCatalog(const TCompilation& c) {
  TSector s = {};
  PutBootCatalog(c, s.data(), BIOSBootAddress(c), Address(c, c.FBoot.EfiImageSector));
  return s;
}

// Sectors 0-15: zero, or a hybrid image's partition tables.
void WriteSystemArea(TCompilation& c) {
  if (!HasHybridTables(c)) {
    for (int32_t i = 0; i < kSystemAreaSectors; ++i) WriteHeaderBytes(c, kZeroSector.data(), kZeroSector.size());
    return;
  }
  std::vector<uint8_t> area(static_cast<size_t>(kSystemAreaSectors) * kSectorSize, 0);
  PutSystemArea(c, area.data(), static_cast<int32_t>(BIOSBootAddress(c) - static_cast<uint32_t>(c.FStartAddress)));
  WriteHeaderBytes(c, area.data(), area.size());
}

// Addresses of areas a layout may leave out start from zero every pass.
void ClearLayoutAddresses(TCompilation& c) {
  c.FJolietPathTableSize = 0;
  c.FJolietPathTableL = c.FJolietPathTableM = 0;
  c.FJolietDirStart = c.FJolietDirSectors = 0;
  c.FRockRidgeStart = c.FRockRidgeSectors = 0;
  c.FBootCatalogSector = c.FBootImageSector = 0;
  c.FBoot.EfiImageSector = 0;
}

void WriteSector(TCompilation& c, const TSector& s) { WriteHeaderBytes(c, s.data(), s.size()); }

// Sectors of a byte count, in 64 bits: no saturation, no wrap.
int64_t SectorsOf(uint64_t size) { return static_cast<int64_t>(size / kSectorSize + (size % kSectorSize != 0)); }

// Entries whose data the file area stores (not directories, not linked
// copies, not fixed elsewhere).
bool HasOwnData(const TFileEntry& e) { return !e.IsDirectory() && !e.FixedExtent && !e.Link && e.Size != 0; }

// Refuses, before anything is laid out, a compilation whose image the
// engine's 32-bit sector counts could not hold, or (UDF bridge) a file that
// needs more allocation descriptors than one file entry holds. The image's
// structures before and around the file data take far less than the
// reserve, so the 32-bit sums of the layout cannot overflow once this
// passed; the rounded length is checked again at the end.
bool RefuseWhatCannotBeLaidOut(TCompilation& c) {
  constexpr int64_t kLayoutReserve = 16 << 20;  // sectors
  constexpr uint64_t kMaxUDFFileBytes = uint64_t{kMaxExtentLength} * kMaxFileEntryExtents;
  int64_t sectors = SectorsOf(static_cast<uint64_t>(std::max(c.FBootImageSize, 0))) + SectorsOf(c.FBoot.EfiImageSize);
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    const TFileEntry* e = FileAt(c, i);
    if (!HasOwnData(*e)) continue;
    if (c.FUDFBridge && e->Size > kMaxUDFFileBytes) {
      c.FFailedFileName = e->HasSource() ? e->SourcePath() : std::u16string(e->LongName);
      c.FErrorCode = ecFileTooLargeForUDF;
      return true;
    }
    sectors += SectorsOf(e->Size);
    if (sectors > kMaxImageSectors - kLayoutReserve) {
      c.FErrorCode = ecImageTooLarge;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t BIOSBootAddress(const TCompilation& c) {
  if (c.FBoot.DiscEntry) return FileAddress(c, c.FBoot.DiscEntry);
  return Address(c, c.FBootImageSector);
}

std::u16string_view JolietNameOf(const TCompilation& c, const TFileEntry& e) {
  const auto changed = c.FJolietNames.find(e.Index);
  return changed == c.FJolietNames.end() ? e.LongName : std::u16string_view(changed->second);
}

int32_t RecordCountOf(const TFileEntry& entry) {
  if (entry.IsDirectory() || entry.Size <= 0xFFFFFFFFull) return 1;
  return static_cast<int32_t>((entry.Size + kMaxExtentBytes - 1) / kMaxExtentBytes);
}

int32_t PrepareImage(TCompilation& c) {
  c.FPrepared = 0;
  if (!PlaceBootCatalogFile(c)) return 0;
  ShareLinkedData(c);
  if (!ResolveBootFile(c) || RefuseWhatCannotBeLaidOut(c)) return 0;
  c.FState = esPreparing;
  c.FPinnedBuildTime = SourceDateEpoch() ? 1 : 0;
  AssignDepths(c);
  AssignDefaultNames(c);
  for (int32_t i = 0; i < c.FDirCount; ++i) OrderDirectory(c, DirAt(c, i));
  OrderPathTable(c);
  GatherRockRidgeAttributes(c);

  ClearLayoutAddresses(c);
  int32_t cursor = kSystemAreaSectors + VolumeDescriptorCount(c);
  if (c.FUDFBridge) cursor = UDFLayoutStart(c, cursor);
  c.FPathTableSize = PathTableSize(c, THierarchy::ISO);
  c.FPathTableL = cursor;
  cursor += SectorsFor(c.FPathTableSize);
  c.FPathTableM = cursor;
  cursor += SectorsFor(c.FPathTableSize);
  if (c.FJoliet) {
    c.FJolietPathTableSize = PathTableSize(c, THierarchy::Joliet);
    c.FJolietPathTableL = cursor;
    cursor += SectorsFor(c.FJolietPathTableSize);
    c.FJolietPathTableM = cursor;
    cursor += SectorsFor(c.FJolietPathTableSize);
  }
  c.FDirStart = cursor;
  c.FDirSectors = LayOutDirectories(c, THierarchy::ISO);
  cursor += c.FDirSectors;
  c.FRockRidgeStart = cursor;
  cursor += c.FRockRidgeSectors;
  if (c.FJoliet) {
    c.FJolietDirStart = cursor;
    c.FJolietDirSectors = LayOutDirectories(c, THierarchy::Joliet);
    cursor += c.FJolietDirSectors;
  }
  if (HasBootCatalog(c)) c.FBootCatalogSector = cursor++;
  if (c.FBoot.CatalogEntry) c.FBoot.CatalogEntry->Extent = static_cast<int32_t>(Address(c, c.FBootCatalogSector));
  c.FPadSectors = kHeaderEndSector - cursor;
  cursor = std::max(cursor, kHeaderEndSector);
  c.FFileSectors = LayOutFiles(c);
  if (HasOutsideBIOSImage(c)) {
    c.FBootImageSector = cursor;
    cursor += SectorsFor(static_cast<uint64_t>(std::max(c.FBootImageSize, 0)));
  }
  if (HasEfiImage(c)) {
    c.FBoot.EfiImageSector = cursor;
    cursor += SectorsFor(c.FBoot.EfiImageSize);
  }
  if (c.FUDFBridge) cursor += UDFLayoutArea(c, cursor);
  c.FFileAreaStart = cursor;
  // (A hybrid image adds up to a MiB of padding and the backup GPT.)
  const int64_t hybridReserve = HasHybridTables(c) ? 1024 : 0;
  if (int64_t{cursor} + c.FFileSectors + 1 + kImageRoundingSectors + hybridReserve > kMaxImageSectors) {
    c.FErrorCode = ecImageTooLarge;
    c.FState = esIdle;
    return 0;
  }
  int32_t length = cursor + c.FFileSectors;
  int32_t result = length;
  const bool endsOnBlockBoundary = length % kImageRoundingSectors == 0;
  if (c.FUDFBridge) {
    ++length;  // the closing anchor
    ++result;
  }
  c.FSectorsToWrite = (length + kImageRoundingSectors - 1) / kImageRoundingSectors * kImageRoundingSectors;
  if (c.FUDFBridge) UDFLayoutFinish(c, c.FSectorsToWrite - 1, c.FFileAreaStart, endsOnBlockBoundary);
  // A hybrid image ends in the padding its partition tables need (the UDF
  // anchor stays at the end of the volume).
  c.FBoot.VolumeSectors = c.FSectorsToWrite;
  c.FBoot.IdentitySeed = ImageBuildTime();
  c.FSectorsToWrite = HybridLength(c, c.FSectorsToWrite);
  c.FPrepared = 1;
  c.FState = esIdle;
  return result;
}

bool PrepareHeaderStream(TCompilation& c) {
  if (!c.FPrepared) return false;
  c.FHeader.clear();
  c.FHeader.shrink_to_fit();
  c.FHeaderSize = 0;
  return true;
}

bool BuildImageHeader(TCompilation& c) {
  if (!c.FPrepared) return false;
  // The header ends at sector 150, or where its structures end when later.
  const int32_t headerSectors = kHeaderEndSector - std::min(c.FPadSectors, 0);
  if (HeaderGoesToSink()) {
    c.FHeader.clear();
  } else {
    c.FHeader.assign(static_cast<size_t>(headerSectors) * kSectorSize, 0);
  }
  c.FHeaderSize = 0;

  WriteSystemArea(c);
  WriteSector(c, PrimaryDescriptor(c, false));
  if (HasBootCatalog(c)) WriteSector(c, BootRecordDescriptor(c));
  if (c.FISO9660v1999) WriteSector(c, PrimaryDescriptor(c, true));
  if (c.FJoliet) WriteSector(c, JolietDescriptor(c));
  WriteSector(c, TerminatorDescriptor());
  if (c.FUDFBridge) WriteUDFVolumeStructures(c);
  WritePathTable(c, THierarchy::ISO, false);
  WritePathTable(c, THierarchy::ISO, true);
  if (c.FJoliet) {
    WritePathTable(c, THierarchy::Joliet, false);
    WritePathTable(c, THierarchy::Joliet, true);
  }
  TDirectoryWriter isoWriter(c, THierarchy::ISO);
  for (int32_t i = 0; i < c.FDirCount; ++i) isoWriter.Write(DirAt(c, i));
  isoWriter.WriteContinuationArea();
  if (c.FJoliet) {
    TDirectoryWriter jolietWriter(c, THierarchy::Joliet);
    for (int32_t i = 0; i < c.FDirCount; ++i) jolietWriter.Write(DirAt(c, i));
  }
  if (HasBootCatalog(c)) WriteSector(c, BootCatalog(c));
  for (int32_t i = 0; i < c.FPadSectors; ++i) WriteSector(c, kZeroSector);
  return true;
}

}  // namespace engine
