#include "engine/krvImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvTree.h"
#include "platform/FindFile.h"
#include "platform/Text.h"
#include "platform/WinTime.h"

namespace engine {
namespace {

constexpr uint32_t kFirstDescriptor = 16;
constexpr uint32_t kMaxDescriptors = 32;  // descriptors looked at before the terminator
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr uint8_t kSupplementaryDescriptor = 2;
constexpr uint8_t kBootRecord = 0;
constexpr char kElTorito[] = "EL TORITO SPECIFICATION";
constexpr size_t kCatalogEntry = 32;
constexpr uint8_t kTerminator = 255;
constexpr size_t kVolumeSpaceSizeOffset = 80;
constexpr size_t kRootRecordOffset = 156;
constexpr size_t kMinRecordLength = 34;
constexpr size_t kRecordNameOffset = 33;
constexpr uint8_t kFlagHidden = 0x01;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMultiExtent = 0x80;
// Bounds on what a medium may make the import do.
constexpr uint32_t kMaxDirectoryBytes = 16u << 20;
constexpr int kMaxDepth = 255;
constexpr uint16_t kMaxSectorsPerRead = 32;
// The folder genisoimage (and xorriso, when told to) moves deep folders into.
constexpr std::u16string_view kRelocationFolders[] = {u"rr_moved", u".rr_moved"};

// One directory record, read and checked.
struct TRecord {
  std::string Identifier;  // as recorded, version included
  std::u16string Name;     // the name its entry gets
  uint32_t Extent = 0;
  uint64_t Size = 0;
  uint8_t Flags = 0;
  platform::FILETIME Time{};
  TRockRidgeRecord RockRidge;
  std::string Problem;  // why it is left out; empty when it can be imported
  bool IsDirectory() const { return (Flags & kFlagDirectory) != 0; }
};

struct TVolumeRoot {
  uint32_t Extent = 0;
  uint32_t Size = 0;
};

struct TVolume {
  bool HasPrimary = false;
  bool HasJoliet = false;
  bool HasBootRecord = false;
  uint32_t BootCatalog = 0;
  TVolumeRoot Primary;
  TVolumeRoot Joliet;
  uint32_t Sectors = 0;  // the volume space size: every address read lies below
};

bool IsJolietEscape(const uint8_t* descriptor) {
  return descriptor[88] == '%' && descriptor[89] == '/' &&
         (descriptor[90] == '@' || descriptor[90] == 'C' || descriptor[90] == 'E');
}

bool ReadRootRecord(const uint8_t* descriptor, TVolumeRoot& root) {
  const uint8_t* record = descriptor + kRootRecordOffset;
  if (record[0] < kMinRecordLength) return false;
  root.Extent = GetLE32(record + 2) + record[1];
  root.Size = GetLE32(record + 10);
  return true;
}

// The roots of the volume's hierarchies and its size. False (with the
// reason) when there is no volume.
bool FindVolume(const TSectorSource& read, uint32_t sessionStart, TVolume& volume, std::string& problem) {
  uint8_t sector[kSectorSize];
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    if (!read(sessionStart + kFirstDescriptor + i, 1, sector)) {
      problem = "the volume descriptors of the last session cannot be read";
      return false;
    }
    if (std::memcmp(sector + 1, "CD001", 5) != 0 || sector[0] == kTerminator) break;
    if (sector[0] == kPrimaryDescriptor && !volume.HasPrimary) {
      volume.HasPrimary = ReadRootRecord(sector, volume.Primary);
      volume.Sectors = GetLE32(sector + kVolumeSpaceSizeOffset);
    }
    if (sector[0] == kBootRecord && std::memcmp(sector + 7, kElTorito, sizeof kElTorito - 1) == 0 &&
        !volume.HasBootRecord) {
      volume.HasBootRecord = true;
      volume.BootCatalog = GetLE32(sector + 71);
    }
    if (sector[0] == kSupplementaryDescriptor && IsJolietEscape(sector) && !volume.HasJoliet) {
      volume.HasJoliet = ReadRootRecord(sector, volume.Joliet);
      if (!volume.HasPrimary) volume.Sectors = GetLE32(sector + kVolumeSpaceSizeOffset);
    }
  }
  if (!volume.HasPrimary && !volume.HasJoliet) {
    problem = "the last session holds no ISO 9660 volume";
    return false;
  }
  // The size counts from the medium's start, so it passes the descriptors.
  if (volume.Sectors <= uint64_t{sessionStart} + kFirstDescriptor) {
    problem = "the volume of the last session gives a size smaller than its own start";
    return false;
  }
  return true;
}

platform::FILETIME RecordTime(const uint8_t* record) {
  const std::optional<int64_t> t = ShortFormTime(record + 18);
  return t ? platform::UnixTimeToFileTime(*t, 0) : platform::GetSystemTimeAsFileTime();
}

int64_t UnixSeconds(const platform::FILETIME& ft) {
  const uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  return (static_cast<int64_t>(ticks) - static_cast<int64_t>(platform::kUnixEpochTicks)) / 10000000;
}

// A name without its version (";1") and, for ISO 9660, the dot of an
// empty extension.
std::u16string WithoutVersion(std::u16string name, bool dropEmptyExtension) {
  if (const size_t semicolon = name.find(u';'); semicolon != std::u16string::npos) name.resize(semicolon);
  if (dropEmptyExtension && !name.empty() && name.back() == u'.') name.pop_back();
  return name;
}

std::u16string JolietName(std::string_view identifier) {
  std::u16string name;
  for (size_t i = 0; i + 1 < identifier.size(); i += 2) {
    name.push_back(static_cast<char16_t>(GetBE16(reinterpret_cast<const uint8_t*>(identifier.data()) + i)));
  }
  return WithoutVersion(std::move(name), false);
}

std::u16string IsoName(std::string_view identifier) {
  return WithoutVersion(std::u16string(identifier.begin(), identifier.end()), true);
}

// Why a name cannot be a file's name on Linux; empty when it can.
std::string NameProblem(std::u16string_view name) {
  if (name.empty()) return "no name";
  if (name == u"." || name == u"..") return "named \".\" or \"..\"";
  if (name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string_view::npos) {
    return "name holds \"/\" or a NUL";
  }
  if (name.size() > static_cast<size_t>(kMaxLongNameLength)) {
    return "name longer than " + std::to_string(kMaxLongNameLength) + " characters";
  }
  return {};
}

// Why the Rock Ridge entries of a record do not describe a plain file or
// folder as its ISO 9660 record does; empty when they do.
std::string KindProblem(const TRecord& r) {
  const TRockRidgeRecord& rr = r.RockRidge;
  if (rr.SymbolicLink) {
    if (r.IsDirectory()) return "folder recorded as a link";
    if (rr.HasAttributes && (rr.Mode & S_IFMT) != 0 && (rr.Mode & S_IFMT) != S_IFLNK) return "link recorded as another kind";
    return rr.LinkText.empty() ? "symbolic link without its text" : "";
  }
  if (rr.Compressed) return "data compressed on the disc (zisofs)";
  if (rr.Sparse) return "sparse file";
  if (!rr.HasAttributes) return {};
  switch (rr.Mode & S_IFMT) {
    case 0: return {};  // no type given: the record's own kind holds
    case S_IFDIR: return r.IsDirectory() ? "" : "folder recorded as a file";
    case S_IFREG: return r.IsDirectory() ? "file recorded as a folder" : "";
    case S_IFLNK: return "symbolic link without its text";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    case S_IFIFO: return "named pipe";
    case S_IFSOCK: return "socket";
    default: return "unknown file type";
  }
}

// The find record an imported record becomes: its times and, from Rock
// Ridge, its mode and owner (the new volume's Rock Ridge applies its rules
// for modes and owners to them as to those of new files).
platform::WIN32_FIND_DATAW FindDataOf(const TRecord& r, std::string_view shortName) {
  platform::WIN32_FIND_DATAW fd;
  const bool hidden = (r.Flags & kFlagHidden) != 0 || (!r.Name.empty() && r.Name[0] == u'.');
  fd.dwFileAttributes = (r.IsDirectory() ? platform::FILE_ATTRIBUTE_DIRECTORY : platform::FILE_ATTRIBUTE_ARCHIVE) |
                        (hidden ? platform::FILE_ATTRIBUTE_HIDDEN : 0u);
  const TRockRidgeRecord& rr = r.RockRidge;
  const int64_t modified = rr.Modified.value_or(UnixSeconds(r.Time));
  fd.ftLastWriteTime = fd.ftCreationTime = platform::UnixTimeToFileTime(modified, 0);
  fd.ftLastAccessTime = platform::UnixTimeToFileTime(rr.Accessed.value_or(modified), 0);
  if (rr.HasAttributes) {
    fd.unixAttributes = {rr.Mode, rr.Uid, rr.Gid, 0, modified, rr.Accessed.value_or(modified),
                         rr.Changed.value_or(modified)};
  }
  platform::SetName(fd.cFileName, platform::MAX_PATH, r.Name);
  platform::SetName(fd.cAlternateFileName, 14, shortName);
  if (!r.IsDirectory()) {
    fd.nFileSizeHigh = static_cast<uint32_t>(r.Size >> 32);
    fd.nFileSizeLow = static_cast<uint32_t>(r.Size);
  }
  return fd;
}

class TVolumeImporter {
 public:
  TVolumeImporter(TCompilation& c, const TSectorSource& read, const TVolume& volume, TImportOutcome& out)
      : c_(c), read_(read), volumeSectors_(volume.Sectors), rockRidge_(read, volume.Sectors), out_(out) {}

  // Whether the primary hierarchy carries Rock Ridge: SP in the root's "."
  // record, or Rock Ridge entries in the root's records.
  bool FindRockRidge(const TVolumeRoot& root) {
    std::vector<uint8_t> data;
    if (!ReadDirectory(root.Extent, root.Size, data) || data.size() < kMinRecordLength ||
        data[0] < kMinRecordLength || data[0] > data.size()) {
      return false;
    }
    const TRockRidgeRecord dot = rockRidge_.Read(data.data(), data[0], true);
    if (dot.StartsSharing) rockRidge_.SetSkipBytes(dot.SkipBytes);
    bool found = dot.StartsSharing && (dot.DeclaresRockRidge || dot.HasEntries);
    ForEachRecord(data, [&](const uint8_t* record, size_t length) {
      if (!found && record) found = rockRidge_.Read(record, length).HasEntries;
    });
    if (!found) rockRidge_.SetSkipBytes(0);
    return found;
  }

  void ImportHierarchy(const TVolumeRoot& root, TImportNames names) {
    names_ = names;
    ImportDirectory(c_.FRootDir, root.Extent, root.Size, 0);
    // A moved folder that no CL record leads to would vanish unseen.
    for (const auto& [extent, path] : relocated_) {
      if (!c_.FAbort && visited_.count(extent) == 0) NoteLeftOut(path, "relocated folder that no entry leads to");
    }
  }

 private:
  void ImportDirectory(TDirNode* node, uint32_t extent, uint32_t size, int depth) {
    if (c_.FAbort) return;
    std::string problem;
    std::vector<TRecord> records;
    if (depth > kMaxDepth) {
      problem = "folders nested too deep";
    } else if (!visited_.insert(extent).second) {
      problem = "folder reached twice";
    } else if (!ReadRecords(extent, size, records)) {
      problem = "folder cannot be read";
    }
    if (!problem.empty()) return LeaveOut(node, {}, problem + "; its contents are left out");

    std::vector<const TRecord*> taken;
    std::set<std::u16string> names;
    for (TRecord& r : records) {
      if (r.RockRidge.Relocated) {  // shown where its CL record stands
        NoteRelocated(r, PathOnDisc(node, r.Name));
        continue;
      }
      if (r.Problem.empty() && r.RockRidge.ChildLink) ResolveRelocation(r);
      if (r.Problem.empty()) r.Problem = KindProblem(r);
      if (r.Problem.empty()) r.Problem = NameProblem(r.Name);
      if (r.Problem.empty() && !PlausibleData(r)) r.Problem = "data outside the volume";
      if (r.Problem.empty() && !names.insert(r.Name).second) r.Problem = "name taken twice in its folder";
      if (!r.Problem.empty()) {
        LeaveOut(node, r.Name.empty() ? IsoName(r.Identifier) : r.Name, r.Problem);
        continue;
      }
      if (depth == 0 && IsEmptiedRelocationFolder(r)) continue;
      taken.push_back(&r);
    }

    std::vector<std::u16string> longNames;
    for (const TRecord* r : taken) longNames.push_back(r->Name);
    const std::vector<std::string> shortNames = platform::MakeShortNames(longNames);
    std::vector<std::pair<TDirNode*, const TRecord*>> folders;
    for (size_t i = 0; i < taken.size(); ++i) {
      const TRecord& r = *taken[i];
      const platform::WIN32_FIND_DATAW fd = FindDataOf(r, shortNames[i]);
      if (r.IsDirectory()) {
        TDirNode* child = AddDirectory(c_, node, fd);
        if (!child) {
          LeaveOut(node, r.Name, "the compilation holds no more folders");
          continue;
        }
        ++out_.Folders;
        folders.emplace_back(child, &r);
        continue;
      }
      const TEntryResult added = AddEntry(c_, node, fd, 0, nullptr);
      if (!added.Entry) {
        LeaveOut(node, r.Name, "the compilation cannot take it");
        continue;
      }
      // The data stays where the earlier session put it (a link's too: the
      // copy of its file that views without links show).
      added.Entry->Extent = r.Size == 0 ? 0 : static_cast<int32_t>(r.Extent);
      added.Entry->FixedExtent = r.Size == 0 ? 0 : 1;
      if (r.RockRidge.SymbolicLink) {
        added.Entry->Symlink = std::make_unique<TSymbolicLink>();
        added.Entry->Symlink->Text = r.RockRidge.LinkText;
        added.Entry->Symlink->Target = TLinkTarget::Recorded;
      }
      ++out_.Files;
    }
    for (const auto& [child, record] : folders) {
      ImportDirectory(child, record->Extent, static_cast<uint32_t>(record->Size), depth + 1);
    }
  }

  // The path on the disc of an entry of dir (of dir itself for no name).
  static std::u16string PathOnDisc(const TDirNode* dir, std::u16string_view name) {
    std::u16string path = DirPathOf(dir);
    path += name;
    if (name.empty() && path.size() > 1) path.pop_back();
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return path;
  }

  void NoteLeftOut(std::u16string path, std::string reason) {
    ++out_.LeftOut;
    if (out_.LeftOutEntries.size() < kMaxLeftOutNamed) {
      out_.LeftOutEntries.push_back({std::move(path), std::move(reason)});
    }
  }

  void LeaveOut(const TDirNode* dir, std::u16string_view name, std::string reason) {
    NoteLeftOut(PathOnDisc(dir, name), std::move(reason));
  }

  // A folder moved where a CL record is to show it, by its path as moved.
  void NoteRelocated(const TRecord& r, std::u16string path) {
    if (r.IsDirectory()) relocated_.emplace(r.Extent, std::move(path));
  }

  // Calls visit(record, length) for each record of a directory's bytes but
  // "." and ".." that holds its fixed part and identifier; false when a
  // record's length breaks the directory's structure (the rest is lost).
  template <typename Visit>
  static bool ForEachRecord(const std::vector<uint8_t>& data, Visit visit) {
    size_t pos = 0;
    while (pos < data.size()) {
      const size_t length = data[pos];
      if (length == 0) {
        pos = (pos / kSectorSize + 1) * kSectorSize;  // records do not cross sectors
        continue;
      }
      if (length < kMinRecordLength || pos + length > data.size() ||
          pos / kSectorSize != (pos + length - 1) / kSectorSize) {
        return false;
      }
      const uint8_t* record = data.data() + pos;
      pos += length;
      const size_t nameLength = record[32];
      if (kRecordNameOffset + nameLength > length) {
        visit(nullptr, length);
        continue;
      }
      if (nameLength == 1 && record[kRecordNameOffset] <= 1) continue;  // "." and ".."
      visit(record, length);
    }
    return true;
  }

  bool ReadDirectory(uint32_t extent, uint32_t size, std::vector<uint8_t>& data) {
    if (size == 0 || size > kMaxDirectoryBytes) return false;
    const uint32_t sectors = static_cast<uint32_t>(SectorsFor(size));
    if (extent >= volumeSectors_ || sectors > volumeSectors_ - extent) return false;
    data.assign(size_t{sectors} * kSectorSize, 0);
    for (uint32_t done = 0; done < sectors;) {
      const uint32_t n = std::min<uint32_t>(sectors - done, kMaxSectorsPerRead);
      if (!read_(extent + done, n, data.data() + size_t{done} * kSectorSize)) return false;
      done += n;
    }
    data.resize(size);
    return true;
  }

  TRecord ReadRecord(const uint8_t* record, size_t length) {
    TRecord r;
    r.Identifier.assign(reinterpret_cast<const char*>(record + kRecordNameOffset), record[32]);
    r.Extent = GetLE32(record + 2) + record[1];
    r.Size = GetLE32(record + 10);
    r.Flags = record[25];
    r.Time = RecordTime(record);
    if (names_ == TImportNames::Joliet) {
      r.Name = JolietName(r.Identifier);
      return r;
    }
    if (names_ == TImportNames::RockRidge) {
      r.RockRidge = rockRidge_.Read(record, length);
      r.Problem = r.RockRidge.Problem;
      if (r.RockRidge.HasName) {
        r.Name = platform::AnsiToWide(r.RockRidge.Name);
        return r;
      }
    }
    r.Name = IsoName(r.Identifier);
    return r;
  }

  // Every record of the directory but "." and ".." (with Problem set on
  // those that cannot be imported); false when the directory cannot be read.
  bool ReadRecords(uint32_t extent, uint32_t size, std::vector<TRecord>& records) {
    std::vector<uint8_t> data;
    if (!ReadDirectory(extent, size, data)) return false;
    bool continuing = false;  // the last record's file goes on in the next record
    const bool whole = ForEachRecord(data, [&](const uint8_t* record, size_t length) {
      if (!record) {
        records.emplace_back().Problem = "a record of the folder is shorter than its name";
        continuing = false;
        return;
      }
      TRecord r = ReadRecord(record, length);
      if (continuing && !records.empty() && AppendExtent(records.back(), r)) {
        continuing = (r.Flags & kFlagMultiExtent) != 0;
        return;
      }
      continuing = (r.Flags & kFlagMultiExtent) != 0;
      records.push_back(std::move(r));
    });
    if (!whole) {
      records.emplace_back().Problem =
          "a record of the folder is longer than its sector; the records after it are lost";
    }
    return true;
  }

  // A file in several extents is kept when they follow each other on the
  // medium, as one extent; otherwise it cannot be described and goes.
  static bool AppendExtent(TRecord& file, const TRecord& part) {
    if (part.Identifier != file.Identifier) return false;
    if (uint64_t{file.Extent} + static_cast<uint64_t>(SectorsFor(file.Size)) != part.Extent ||
        file.Size % kSectorSize != 0) {
      if (file.Problem.empty()) file.Problem = "file in extents apart from each other";
      return true;
    }
    file.Size += part.Size;
    return true;
  }

  bool PlausibleData(const TRecord& r) const {
    if (r.IsDirectory() || r.Size == 0) return true;
    const auto end = uint64_t{r.Extent} + static_cast<uint64_t>(SectorsFor(r.Size));
    return r.Extent > 0 && end <= volumeSectors_ && end <= INT32_MAX;
  }

  // A record with CL stands for a folder moved elsewhere (deep folders
  // go to rr_moved): the folder is the one whose "." record opens the
  // sector CL names; its mode and times are those of that "." record.
  void ResolveRelocation(TRecord& r) {
    const uint32_t lba = *r.RockRidge.ChildLink;
    uint8_t sector[kSectorSize];
    if (lba >= volumeSectors_ || !read_(lba, 1, sector)) {
      r.Problem = "relocated folder outside the volume";
      return;
    }
    const size_t length = sector[0];
    if (length < kMinRecordLength || sector[32] != 1 || sector[kRecordNameOffset] != 0 ||
        (sector[25] & kFlagDirectory) == 0 || GetLE32(sector + 2) + sector[1] != lba) {
      r.Problem = "relocated folder not found";
      return;
    }
    const TRockRidgeRecord dot = rockRidge_.Read(sector, length);
    if (!dot.Problem.empty()) {
      r.Problem = dot.Problem;
      return;
    }
    r.Extent = lba;
    r.Size = GetLE32(sector + 10);
    r.Flags = static_cast<uint8_t>((r.Flags & ~kFlagMultiExtent) | kFlagDirectory);
    r.RockRidge.ChildLink.reset();
    if (dot.HasAttributes) {
      r.RockRidge.HasAttributes = true;
      r.RockRidge.Mode = dot.Mode;
      r.RockRidge.Uid = dot.Uid;
      r.RockRidge.Gid = dot.Gid;
    }
    if (dot.Modified) r.RockRidge.Modified = dot.Modified;
    if (dot.Accessed) r.RockRidge.Accessed = dot.Accessed;
    if (dot.Changed) r.RockRidge.Changed = dot.Changed;
  }

  // rr_moved in the root, holding nothing but the folders moved there:
  // readers show those where they belong, and so does the import.
  bool IsEmptiedRelocationFolder(const TRecord& r) {
    if (names_ != TImportNames::RockRidge || !r.IsDirectory()) return false;
    if (std::find(std::begin(kRelocationFolders), std::end(kRelocationFolders), r.Name) ==
        std::end(kRelocationFolders)) {
      return false;
    }
    std::vector<TRecord> inside;
    if (!ReadRecords(r.Extent, static_cast<uint32_t>(r.Size), inside)) return false;
    const bool onlyMoved = std::all_of(inside.begin(), inside.end(), [](const TRecord& moved) {
      return moved.Problem.empty() && moved.RockRidge.Relocated;
    });
    if (!onlyMoved) return false;
    for (const TRecord& moved : inside) NoteRelocated(moved, u"/" + r.Name + u"/" + moved.Name);
    return true;
  }

  TCompilation& c_;
  const TSectorSource& read_;
  uint32_t volumeSectors_;
  TRockRidgeReader rockRidge_;
  TImportNames names_ = TImportNames::None;
  TImportOutcome& out_;
  std::set<uint32_t> visited_;
  std::map<uint32_t, std::u16string> relocated_;  // moved folders by extent, with their paths
};

}  // namespace

const char* ImportNamesText(TImportNames names) {
  switch (names) {
    case TImportNames::RockRidge: return "Rock Ridge";
    case TImportNames::Joliet: return "Joliet";
    case TImportNames::ISO9660: return "ISO 9660";
    case TImportNames::None: break;
  }
  return "none";
}

std::vector<TBootEntryInfo> ReadBootCatalog(const TSectorSource& read, uint32_t catalogLba, uint64_t volumeSectors,
                                            std::string& problem) {
  uint8_t sector[kSectorSize];
  if (catalogLba >= volumeSectors || !read(catalogLba, 1, sector)) {
    problem = "the boot catalog lies outside the volume or cannot be read";
    return {};
  }
  uint16_t sum = 0;
  for (size_t i = 0; i < kCatalogEntry; i += 2) sum = static_cast<uint16_t>(sum + GetLE16(sector + i));
  if (sector[0] != 1 || sector[30] != 0x55 || sector[31] != 0xAA || sum != 0) {
    problem = "the boot catalog's validation entry is damaged";
    return {};
  }
  const auto entryAt = [&sector](size_t at, uint8_t platform) {
    const uint8_t* e = sector + at;
    return TBootEntryInfo{platform, e[0] == 0x88, static_cast<uint8_t>(e[1] & 0x0F), GetLE16(e + 6), GetLE32(e + 8)};
  };
  std::vector<TBootEntryInfo> entries = {entryAt(kCatalogEntry, sector[1])};
  // Sections: a header (0x90, or 0x91 for the last) with its platform and
  // entry count, then its entries; all within the one sector.
  size_t at = 2 * kCatalogEntry;
  while (at + kCatalogEntry <= kSectorSize && (sector[at] == 0x90 || sector[at] == 0x91)) {
    const bool last = sector[at] == 0x91;
    const uint8_t platform = sector[at + 1];
    const uint16_t count = GetLE16(sector + at + 2);
    at += kCatalogEntry;
    for (uint16_t k = 0; k < count && at + kCatalogEntry <= kSectorSize; ++k, at += kCatalogEntry) {
      if (sector[at] == 0x88 || sector[at] == 0x00) entries.push_back(entryAt(at, platform));
    }
    if (last) break;
  }
  return entries;
}

std::string BootEntryText(const TBootEntryInfo& entry) {
  static const char* const kEmulations[] = {"no emulation", "1.2 MB floppy", "1.44 MB floppy", "2.88 MB floppy",
                                            "hard disk"};
  const std::string platform = entry.Platform == 0      ? "BIOS"
                               : entry.Platform == 0xEF ? "UEFI"
                                                        : "platform " + std::to_string(entry.Platform);
  const std::string emulation =
      entry.Emulation < 5 ? kEmulations[entry.Emulation] : "emulation " + std::to_string(entry.Emulation);
  return platform + ", " + emulation + ", " + std::to_string(entry.LoadSectors) + " sectors loaded, at sector " +
         std::to_string(entry.Lba) + (entry.Bootable ? "" : " (not bootable)");
}

TImportOutcome ImportVolume(TCompilation& c, const TSectorSource& read, uint32_t sessionStart) {
  TImportOutcome out;
  TVolume volume;
  if (!FindVolume(read, sessionStart, volume, out.Problem)) return out;
  out.Read = true;
  if (volume.HasBootRecord) out.BootEntries = ReadBootCatalog(read, volume.BootCatalog, volume.Sectors, out.BootProblem);
  // The application's handler judges the files it adds, not these.
  const TAddFileEvent handler = std::move(c.FAddFileHandler);
  c.FAddFileHandler = nullptr;
  TVolumeImporter importer(c, read, volume, out);
  if (volume.HasPrimary && importer.FindRockRidge(volume.Primary)) {
    out.Names = TImportNames::RockRidge;
    importer.ImportHierarchy(volume.Primary, out.Names);
  } else if (volume.HasJoliet) {
    out.Names = TImportNames::Joliet;
    importer.ImportHierarchy(volume.Joliet, out.Names);
  } else {
    out.Names = TImportNames::ISO9660;
    importer.ImportHierarchy(volume.Primary, out.Names);
  }
  c.FAddFileHandler = handler;
  c.FPrepared = 0;
  return out;
}

bool LastSessionStart(TSCSIDevice& device, uint32_t& start) {
  start = 0;
  const uint8_t type = DetectMediaType(device);
  if (type == mtDVDRAM || type == mtDVDPLUSRW || type == mtBDRE) return RecordedVolumeSize(device) > 0;
  uint8_t toc[12] = {};
  if (!CmdReadTocPmaAtip(device, 1, 0, false, toc, sizeof toc)) return false;
  if (GetBE16(toc) < 10) return false;
  start = GetBE32(toc + 8);
  return true;
}

namespace {

TSectorSource DriveSource(TSCSIDevice& device) {
  return [&device](uint32_t lba, uint32_t count, uint8_t* buffer) {
    return CmdRead10(device, lba, static_cast<uint16_t>(count), buffer);
  };
}

// The entries of an imported tree, each folder before what it holds.
void CollectEntries(const TDirNode* dir, std::vector<TImportedEntry>& entries) {
  std::vector<const TDirNode*> pending{dir};
  while (!pending.empty()) {
    const TDirNode* folder = pending.back();
    pending.pop_back();
    std::u16string base = DirPathOf(folder);
    std::replace(base.begin(), base.end(), u'\\', u'/');
    if (base.empty() || base.back() != u'/') base += u'/';
    for (const TFileEntry* e = folder->Files; e; e = e->Next) {
      TImportedEntry entry;
      entry.Path = base + std::u16string(e->LongName);
      entry.Folder = e->IsDirectory();
      entry.Link = e->IsSymlink();
      entry.Size = entry.Folder || entry.Link ? 0 : e->Size;
      entries.push_back(std::move(entry));
      if (e->DirNode && e->DirNode != folder) pending.push_back(e->DirNode);
    }
  }
}

}  // namespace

TImportOutcome ImportSession(TCompilation& c, TSCSIDevice& device) {
  c.FState = esImportingSession;
  uint32_t start = 0;
  if (!LastSessionStart(device, start)) return TImportOutcome{};
  device.FCloseAfterCommand = false;  // one open for the whole read
  TImportOutcome out = ImportVolume(c, DriveSource(device), start);
  device.FCloseAfterCommand = true;
  return out;
}

std::vector<TImportedEntry> ListVolumeEntries(const TSectorSource& read, uint32_t sessionStart,
                                              TImportOutcome& outcome) {
  // A compilation of its own: the caller's stays as it is.
  auto scratch = std::make_unique<TCompilation>();
  ClearFiles(*scratch);
  outcome = ImportVolume(*scratch, read, sessionStart);
  std::vector<TImportedEntry> entries;
  if (outcome.Read) CollectEntries(scratch->FRootDir, entries);
  FreeTree(*scratch);
  return entries;
}

std::vector<TImportedEntry> ListSessionEntries(TSCSIDevice& device, TImportOutcome& outcome) {
  outcome = TImportOutcome{};
  uint32_t start = 0;
  if (!LastSessionStart(device, start)) return {};
  device.FCloseAfterCommand = false;
  std::vector<TImportedEntry> entries = ListVolumeEntries(DriveSource(device), start, outcome);
  device.FCloseAfterCommand = true;
  return entries;
}

}  // namespace engine
