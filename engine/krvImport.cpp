#include "engine/krvImport.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvDeviceTypes.h"
#include "engine/krvMMC.h"
#include "engine/krvMediaInfo.h"
#include "engine/krvTree.h"
#include "platform/FindFile.h"
#include "platform/WinTime.h"

namespace engine {
namespace {

constexpr uint32_t kFirstDescriptor = 16;
constexpr uint32_t kMaxDescriptors = 32;  // descriptors looked at before the terminator
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr uint8_t kSupplementaryDescriptor = 2;
constexpr uint8_t kTerminator = 255;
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

// One directory record, read and checked.
struct TRecord {
  std::u16string Name;
  uint32_t Extent = 0;
  uint64_t Size = 0;
  uint8_t Flags = 0;
  platform::FILETIME Time{};
  bool IsDirectory() const { return (Flags & kFlagDirectory) != 0; }
};

struct TVolumeRoot {
  uint32_t Extent = 0;
  uint32_t Size = 0;
  bool Joliet = false;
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

// The root of the hierarchy to read: Joliet's when the volume has one,
// else the primary one. False (with the reason) when there is no volume.
bool FindRoot(const TSectorSource& read, uint32_t sessionStart, TVolumeRoot& root, std::string& problem) {
  uint8_t sector[kSectorSize];
  bool havePrimary = false, haveJoliet = false;
  TVolumeRoot primary, joliet;
  for (uint32_t i = 0; i < kMaxDescriptors; ++i) {
    if (!read(sessionStart + kFirstDescriptor + i, 1, sector)) {
      problem = "the volume descriptors of the last session cannot be read";
      return false;
    }
    if (std::memcmp(sector + 1, "CD001", 5) != 0 || sector[0] == kTerminator) break;
    if (sector[0] == kPrimaryDescriptor && !havePrimary) havePrimary = ReadRootRecord(sector, primary);
    if (sector[0] == kSupplementaryDescriptor && IsJolietEscape(sector) && !haveJoliet) {
      haveJoliet = ReadRootRecord(sector, joliet);
      joliet.Joliet = true;
    }
  }
  if (!havePrimary && !haveJoliet) {
    problem = "the last session holds no ISO 9660 volume";
    return false;
  }
  root = haveJoliet ? joliet : primary;
  return true;
}

// Recording time of a record (seven bytes from offset 18, local time with
// its offset from GMT in 15-minute units).
platform::FILETIME RecordTime(const uint8_t* record) {
  const uint8_t* t = record + 18;
  if (t[1] < 1 || t[1] > 12 || t[2] < 1 || t[2] > 31) return platform::GetSystemTimeAsFileTime();
  std::tm tm{};
  tm.tm_year = t[0];
  tm.tm_mon = t[1] - 1;
  tm.tm_mday = t[2];
  tm.tm_hour = t[3];
  tm.tm_min = t[4];
  tm.tm_sec = t[5];
  const auto offsetMinutes = static_cast<int64_t>(static_cast<int8_t>(t[6])) * 15;
  return platform::UnixTimeToFileTime(static_cast<int64_t>(timegm(&tm)) - offsetMinutes * 60, 0);
}

// A name without its version (";1") and, for ISO 9660, the dot of an
// empty extension.
std::u16string WithoutVersion(std::u16string name, bool dropEmptyExtension) {
  if (const size_t semicolon = name.find(u';'); semicolon != std::u16string::npos) name.resize(semicolon);
  if (dropEmptyExtension && !name.empty() && name.back() == u'.') name.pop_back();
  return name;
}

void SetName(char16_t* field, size_t capacity, std::u16string_view name) {
  const size_t n = std::min(name.size(), capacity - 1);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), field);
  field[n] = 0;
}

class TVolumeImporter {
 public:
  TVolumeImporter(TCompilation& c, const TSectorSource& read, TRecordNameReader names, TImportOutcome& out)
      : c_(c), read_(read), names_(std::move(names)), out_(out) {}

  void ImportDirectory(TDirNode* node, uint32_t extent, uint32_t size, int depth) {
    if (c_.FAbort) return;
    std::vector<TRecord> records;
    if (depth > kMaxDepth || !visited_.insert(extent).second || !ReadRecords(extent, size, records)) {
      ++out_.LeftOut;
      return;
    }
    std::vector<std::u16string> longNames;
    for (const TRecord& r : records) longNames.push_back(r.Name);
    const std::vector<std::u16string> shortNames = platform::MakeShortNames(longNames);
    std::vector<std::pair<TDirNode*, const TRecord*>> folders;
    for (size_t i = 0; i < records.size(); ++i) {
      const TRecord& r = records[i];
      platform::WIN32_FIND_DATAW fd;
      fd.dwFileAttributes = (r.IsDirectory() ? platform::FILE_ATTRIBUTE_DIRECTORY : platform::FILE_ATTRIBUTE_ARCHIVE) |
                            ((r.Flags & kFlagHidden) ? platform::FILE_ATTRIBUTE_HIDDEN : 0u);
      fd.ftLastWriteTime = r.Time;
      fd.ftCreationTime = r.Time;
      fd.ftLastAccessTime = r.Time;
      SetName(fd.cFileName, platform::MAX_PATH, r.Name);
      SetName(fd.cAlternateFileName, 14, shortNames[i]);
      if (r.IsDirectory()) {
        TDirNode* child = AddDirectory(c_, node, fd);
        if (!child) {
          ++out_.LeftOut;
          continue;
        }
        ++out_.Folders;
        folders.emplace_back(child, &r);
        continue;
      }
      fd.nFileSizeHigh = static_cast<uint32_t>(r.Size >> 32);
      fd.nFileSizeLow = static_cast<uint32_t>(r.Size);
      const TEntryResult added = AddEntry(c_, node, fd, 0, nullptr);
      if (!added.Entry) {
        ++out_.LeftOut;
        continue;
      }
      // The data stays where the earlier session put it.
      added.Entry->Extent = r.Size == 0 ? 0 : static_cast<int32_t>(r.Extent);
      added.Entry->FixedExtent = r.Size == 0 ? 0 : 1;
      ++out_.Files;
    }
    for (const auto& [child, record] : folders) {
      ImportDirectory(child, record->Extent, static_cast<uint32_t>(record->Size), depth + 1);
    }
  }

 private:
  bool ReadDirectory(uint32_t extent, uint32_t size, std::vector<uint8_t>& data) {
    if (size == 0 || size > kMaxDirectoryBytes) return false;
    const uint32_t sectors = static_cast<uint32_t>(SectorsFor(size));
    if (uint64_t{extent} + sectors > UINT32_MAX) return false;
    data.assign(size_t{sectors} * kSectorSize, 0);
    for (uint32_t done = 0; done < sectors;) {
      const uint32_t n = std::min<uint32_t>(sectors - done, kMaxSectorsPerRead);
      if (!read_(extent + done, n, data.data() + size_t{done} * kSectorSize)) return false;
      done += n;
    }
    data.resize(size);
    return true;
  }

  bool ReadRecords(uint32_t extent, uint32_t size, std::vector<TRecord>& records) {
    std::vector<uint8_t> data;
    if (!ReadDirectory(extent, size, data)) return false;
    size_t pos = 0;
    bool continuing = false;  // the last record's file goes on in the next record
    while (pos < data.size()) {
      const size_t length = data[pos];
      if (length == 0) {
        pos = (pos / kSectorSize + 1) * kSectorSize;  // records do not cross sectors
        continue;
      }
      if (length < kMinRecordLength || pos + length > data.size() ||
          pos / kSectorSize != (pos + length - 1) / kSectorSize) {
        ++out_.LeftOut;
        break;
      }
      const uint8_t* record = data.data() + pos;
      pos += length;
      const size_t nameLength = record[32];
      if (kRecordNameOffset + nameLength > length) {
        ++out_.LeftOut;
        continue;
      }
      if (nameLength == 1 && record[kRecordNameOffset] <= 1) continue;  // "." and ".."
      TRecord r;
      r.Extent = GetLE32(record + 2) + record[1];
      r.Size = GetLE32(record + 10);
      r.Flags = record[25];
      r.Time = RecordTime(record);
      r.Name = names_(record, length);
      if (continuing && !records.empty() && AppendExtent(records.back(), r)) {
        continuing = (r.Flags & kFlagMultiExtent) != 0;
        continue;
      }
      continuing = (r.Flags & kFlagMultiExtent) != 0;
      if (r.Name.empty() || !PlausibleData(r)) {
        ++out_.LeftOut;
        continue;
      }
      records.push_back(std::move(r));
    }
    return true;
  }

  // A file in several extents is kept when they follow each other on the
  // medium, as one extent; otherwise it cannot be described and goes.
  bool AppendExtent(TRecord& file, const TRecord& part) {
    if (part.Name != file.Name) return false;
    if (uint64_t{file.Extent} + static_cast<uint64_t>(SectorsFor(file.Size)) != part.Extent ||
        file.Size % kSectorSize != 0) {
      file.Name.clear();  // left out below
      return true;
    }
    file.Size += part.Size;
    return true;
  }

  static bool PlausibleData(const TRecord& r) {
    if (r.IsDirectory() || r.Size == 0) return true;
    return r.Extent > 0 && uint64_t{r.Extent} + static_cast<uint64_t>(SectorsFor(r.Size)) <= INT32_MAX;
  }

  TCompilation& c_;
  const TSectorSource& read_;
  TRecordNameReader names_;
  TImportOutcome& out_;
  std::set<uint32_t> visited_;
};

}  // namespace

std::u16string JolietRecordName(const uint8_t* record, size_t length) {
  const size_t nameLength = std::min<size_t>(record[32], length - kRecordNameOffset);
  std::u16string name;
  for (size_t i = 0; i + 1 < nameLength; i += 2) {
    name.push_back(static_cast<char16_t>(GetBE16(record + kRecordNameOffset + i)));
  }
  return WithoutVersion(std::move(name), false);
}

std::u16string IsoRecordName(const uint8_t* record, size_t length) {
  const size_t nameLength = std::min<size_t>(record[32], length - kRecordNameOffset);
  std::u16string name(record + kRecordNameOffset, record + kRecordNameOffset + nameLength);
  return WithoutVersion(std::move(name), true);
}

TImportOutcome ImportVolume(TCompilation& c, const TSectorSource& read, uint32_t sessionStart) {
  TImportOutcome out;
  TVolumeRoot root;
  if (!FindRoot(read, sessionStart, root, out.Problem)) return out;
  out.Read = true;
  out.Joliet = root.Joliet;
  // The application's handler judges the files it adds, not these.
  const TAddFileEvent handler = std::move(c.FAddFileHandler);
  c.FAddFileHandler = nullptr;
  TVolumeImporter importer(c, read, root.Joliet ? TRecordNameReader(JolietRecordName) : IsoRecordName, out);
  importer.ImportDirectory(c.FRootDir, root.Extent, root.Size, 0);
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

TImportOutcome ImportSession(TCompilation& c, TSCSIDevice& device) {
  c.FState = esImportingSession;
  uint32_t start = 0;
  if (!LastSessionStart(device, start)) return TImportOutcome{};
  device.FCloseAfterCommand = false;  // one open for the whole read
  const TSectorSource fromDrive = [&device](uint32_t lba, uint32_t count, uint8_t* buffer) {
    return CmdRead10(device, lba, static_cast<uint16_t>(count), buffer);
  };
  TImportOutcome out = ImportVolume(c, fromDrive, start);
  device.FCloseAfterCommand = true;
  return out;
}

}  // namespace engine
