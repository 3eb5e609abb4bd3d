#include "engine/krvBoot.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/krvCommonLib.h"
#include "engine/krvHash.h"
#include "engine/krvTree.h"
#include "platform/Files.h"

namespace engine {
namespace {

constexpr uint32_t kSectorsPer512 = kSectorSize / 512;  // 512-byte sectors in one image sector
constexpr int32_t kMiBSectors = (1 << 20) / kSectorSize;
// The backup GPT (entries and header, 16.5 KiB) in whole image sectors.
constexpr int32_t kGPTTailSectors = static_cast<int32_t>((kGPTTailBytes + kSectorSize - 1) / kSectorSize);
constexpr uint32_t kGPTEntries = 128;
constexpr uint32_t kGPTEntrySize = 128;
constexpr uint32_t kGPTEntriesLBAs = kGPTEntries * kGPTEntrySize / 512;  // 32
constexpr uint32_t kGPTHeaderSize = 92;
constexpr uint8_t kMBRTypeHidden = 0x17;  // what readers leave alone; not 0, 5, 0x0F, 0xEE or 0xEF
constexpr uint8_t kMBRTypeEFI = 0xEF;
constexpr uint8_t kMBRTypeProtective = 0xEE;  // the GPT's

using TGuid = std::array<uint8_t, 16>;
// Mixed-endian byte forms of C12A7328-F81F-11D2-BA4B-00A0C93EC93B and
// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7.
constexpr TGuid kEFISystemPartition = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                       0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr TGuid kBasicDataPartition = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                       0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

void PutLE64(uint8_t* p, uint64_t v) {
  PutLE32(p, static_cast<uint32_t>(v));
  PutLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct TBootMedia {
  uint8_t MediaType;
  uint16_t SectorCount;  // 512-byte sectors the firmware loads
};

// The fixed sizes decide the emulation; a boot loader of any other size
// loads the sectors asked for, without emulation.
TBootMedia BIOSMediaOf(const TCompilation& c) {
  if (HasOutsideBIOSImage(c) && !c.FBoot.NoEmulation) {
    switch (c.FBootImageSize) {
      case 1228800: return {1, 1};
      case 1474560: return {2, 1};
      case 2949120: return {3, 1};
      default: break;
    }
  }
  return {0, c.FBoot.LoadSectors};
}

// The EFI image is loaded whole; where its 512-byte sectors do not fit the
// 16-bit count, 0 makes firmware take the image to the end of the volume.
uint16_t EfiSectorCount(const TCompilation& c) {
  const uint64_t sectors = (c.FBoot.EfiImageSize + 511) / 512;
  return sectors > 0xFFFF ? 0 : static_cast<uint16_t>(sectors);
}

void PutValidationEntry(uint8_t* p, uint8_t platform) {
  p[0] = 1;
  p[1] = platform;
  static constexpr char kIdString[] = "Vorpa CD/DVD Burner";
  std::memcpy(p + 4, kIdString, sizeof kIdString - 1);
  p[30] = 0x55;
  p[31] = 0xAA;
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + GetLE16(p + i));
  PutLE16(p + 28, static_cast<uint16_t>(0x10000 - sum));
}

void PutBootEntry(uint8_t* p, TBootMedia media, uint32_t address) {
  p[0] = 0x88;  // bootable
  p[1] = media.MediaType;
  PutLE16(p + 6, media.SectorCount);
  PutLE32(p + 8, address);
}

// Cylinder/head/sector of a 512-byte sector in the 64-head, 32-sector
// geometry hybrid images use; beyond 1024 cylinders the largest address.
void PutCHS(uint8_t* p, uint64_t lba) {
  constexpr uint64_t kHeads = 64, kSectors = 32;
  const uint64_t cylinder = lba / (kHeads * kSectors);
  if (cylinder > 1023) {
    p[0] = 0xFE;
    p[1] = 0xFF;
    p[2] = 0xFF;
    return;
  }
  p[0] = static_cast<uint8_t>(lba / kSectors % kHeads);
  p[1] = static_cast<uint8_t>((lba % kSectors + 1) | ((cylinder >> 2) & 0xC0));
  p[2] = static_cast<uint8_t>(cylinder & 0xFF);
}

void PutMBRPartition(uint8_t* p, bool active, uint8_t type, uint64_t first, uint64_t count) {
  p[0] = active ? 0x80 : 0x00;
  PutCHS(p + 1, first);
  p[4] = type;
  PutCHS(p + 5, first + count - 1);
  PutLE32(p + 8, static_cast<uint32_t>(std::min<uint64_t>(first, 0xFFFFFFFF)));
  PutLE32(p + 12, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFF)));
}

// Identifiers of the disk and its partitions: the same for the same
// volume laid out at the same time (SOURCE_DATE_EPOCH gives the same
// image), the same in every copy of the tables and when the image is sent
// again to verify it, as random-looking as version 4 GUIDs.
TGuid DerivedGuid(const TCompilation& c, uint8_t which) {
  std::string seed(c.FVolumeID);
  seed += '\0';
  seed += std::to_string(c.FBoot.IdentitySeed);
  seed += '\0';
  seed += std::to_string(c.FSectorsToWrite.load());
  seed += static_cast<char>(which);
  TGuid g = MD5Digest(seed.data(), seed.size());
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4 (the third field is little-endian)
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // variant 1
  return g;
}

uint64_t DiskSectors(const TCompilation& c) { return uint64_t{kSectorsPer512} * static_cast<uint32_t>(c.FSectorsToWrite.load()); }
uint64_t EfiFirst(const TCompilation& c) { return uint64_t{kSectorsPer512} * static_cast<uint32_t>(c.FBoot.EfiImageSector); }
uint64_t EfiCount(const TCompilation& c) { return std::max<uint64_t>((c.FBoot.EfiImageSize + 511) / 512, 1); }

struct TGPTPartition {
  const TGuid* Type;
  uint64_t First, Last;  // inclusive
  const char* Name;
};

// The volume before the EFI image, the EFI image, and the volume after it;
// the partitions do not overlap, as firmware requires of a GPT.
std::vector<TGPTPartition> GPTPartitions(const TCompilation& c) {
  const uint64_t volumeStart = uint64_t{kSectorsPer512} * 16;
  const uint64_t volumeEnd = uint64_t{kSectorsPer512} * static_cast<uint32_t>(c.FBoot.VolumeSectors);
  const uint64_t efiFirst = EfiFirst(c);
  const uint64_t efiEnd = efiFirst + EfiCount(c);
  std::vector<TGPTPartition> parts;
  if (efiFirst > volumeStart) parts.push_back({&kBasicDataPartition, volumeStart, efiFirst - 1, "ISO9660"});
  parts.push_back({&kEFISystemPartition, efiFirst, efiEnd - 1, "EFI boot"});
  if (volumeEnd > efiEnd) parts.push_back({&kBasicDataPartition, efiEnd, volumeEnd - 1, "ISO9660"});
  return parts;
}

std::array<uint8_t, kGPTEntries * kGPTEntrySize> GPTEntries(const TCompilation& c) {
  std::array<uint8_t, kGPTEntries * kGPTEntrySize> entries = {};
  const std::vector<TGPTPartition> parts = GPTPartitions(c);
  for (size_t i = 0; i < parts.size(); ++i) {
    uint8_t* p = entries.data() + i * kGPTEntrySize;
    std::memcpy(p, parts[i].Type->data(), 16);
    const TGuid unique = DerivedGuid(c, static_cast<uint8_t>(i + 1));
    std::memcpy(p + 16, unique.data(), 16);
    PutLE64(p + 32, parts[i].First);
    PutLE64(p + 40, parts[i].Last);
    for (size_t k = 0; parts[i].Name[k] != 0; ++k) PutLE16(p + 56 + 2 * k, static_cast<uint8_t>(parts[i].Name[k]));
  }
  return entries;
}

// A GPT header at myLBA whose partition entries start at entriesLBA.
void PutGPTHeader(const TCompilation& c, uint8_t* p, uint64_t myLBA, uint64_t otherLBA, uint64_t entriesLBA,
                  uint32_t entriesCrc) {
  const uint64_t disk = DiskSectors(c);
  std::memcpy(p, "EFI PART", 8);
  PutLE32(p + 8, 0x00010000);
  PutLE32(p + 12, kGPTHeaderSize);
  PutLE64(p + 24, myLBA);
  PutLE64(p + 32, otherLBA);
  PutLE64(p + 40, 2 + kGPTEntriesLBAs);
  PutLE64(p + 48, disk - 2 - kGPTEntriesLBAs);
  const TGuid diskGuid = DerivedGuid(c, 0);
  std::memcpy(p + 56, diskGuid.data(), 16);
  PutLE64(p + 72, entriesLBA);
  PutLE32(p + 80, kGPTEntries);
  PutLE32(p + 84, kGPTEntrySize);
  PutLE32(p + 88, entriesCrc);
  PutLE32(p + 16, 0);
  PutLE32(p + 16, Crc32(p, kGPTHeaderSize));
}

}  // namespace

bool IsFloppyImageSize(uint64_t size) { return size == 1228800 || size == 1474560 || size == 2949120; }

namespace {

// A path on the disc ("/dir/name", or "dir/name" from the root) as the
// folder that holds it (null when the compilation has none) and the name.
struct TDiscPlace {
  TDirNode* Folder = nullptr;
  std::u16string Name;
};
TDiscPlace FindDiscPlace(const TCompilation& c, std::u16string_view discPath) {
  std::u16string path(discPath);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  const size_t slash = path.rfind(u'\\');
  const std::u16string_view folder =
      slash == std::u16string::npos ? std::u16string_view() : std::u16string_view(path).substr(0, slash);
  TDiscPlace place;
  place.Name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
  if (c.FRootDir) place.Folder = FindDirByPath(c, folder);
  return place;
}

// Whether an entry other than the catalog's stores its data through it
// (identical content stored once): those entries keep no source of their own.
bool SharesItsData(const TCompilation& c, const TFileEntry* entry) {
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    if (c.FFiles[static_cast<size_t>(i)]->Link == entry) return true;
  }
  return false;
}

}  // namespace

bool PlaceBootCatalogFile(TCompilation& c) {
  if (c.FBoot.CatalogPath.empty() || !HasBootCatalog(c)) return true;
  const TDiscPlace place = FindDiscPlace(c, c.FBoot.CatalogPath);
  TFileEntry* entry = place.Folder && !place.Name.empty() ? FindEntry(place.Folder, place.Name) : nullptr;
  if (entry && entry == c.FBoot.CatalogEntry) return true;  // placed by an earlier layout
  // A file of that name gives way to the catalog, unless others store their
  // content through it.
  if (place.Folder && !place.Name.empty() && !(entry && SharesItsData(c, entry))) {
    entry = PutMadeFile(c, place.Folder, place.Name, kSectorSize);
  } else {
    entry = nullptr;
  }
  if (!entry) {
    c.FFailedFileName = c.FBoot.CatalogPath;
    c.FErrorCode = ecBootCatalogPlace;
    return false;
  }
  entry->FixedExtent = 1;  // at the catalog's sector, which the layout sets
  c.FBoot.CatalogEntry = entry;
  return true;
}

bool ResolveBootFile(TCompilation& c) {
  c.FBoot.DiscEntry = nullptr;
  if (c.FBoot.DiscPath.empty()) return true;
  const TDiscPlace place = FindDiscPlace(c, c.FBoot.DiscPath);
  TFileEntry* entry = place.Folder && !place.Name.empty() ? FindEntry(place.Folder, place.Name) : nullptr;
  if (!entry || entry == c.FBoot.CatalogEntry || entry->IsDirectory() || entry->IsSymlink() || entry->Size == 0) {
    c.FFailedFileName = c.FBoot.DiscPath;
    c.FErrorCode = ecBootFileMissing;
    return false;
  }
  c.FBoot.DiscEntry = entry;
  return true;
}

uint64_t BIOSBootSize(const TCompilation& c) {
  if (c.FBoot.DiscEntry) return c.FBoot.DiscEntry->Size;
  return HasOutsideBIOSImage(c) ? static_cast<uint64_t>(std::max(c.FBootImageSize, 0)) : 0;
}

int32_t HybridLength(const TCompilation& c, int32_t volumeSectors) {
  if (!HasHybridTables(c)) return volumeSectors;
  const int64_t needed = int64_t{volumeSectors} + (HasGPT(c) ? kGPTTailSectors : 0);
  return static_cast<int32_t>((needed + kMiBSectors - 1) / kMiBSectors * kMiBSectors);
}

void PutBootCatalog(const TCompilation& c, uint8_t* p, uint32_t biosAddress, uint32_t efiAddress) {
  const bool bios = HasBIOSBoot(c);
  PutValidationEntry(p, bios ? kPlatformBIOS : kPlatformEFI);
  const TBootMedia efiMedia = {0, EfiSectorCount(c)};
  if (!bios) {
    PutBootEntry(p + 32, efiMedia, efiAddress);
    return;
  }
  PutBootEntry(p + 32, BIOSMediaOf(c), biosAddress);
  if (!HasEfiImage(c)) return;
  p[64] = 0x91;  // the last section header
  p[65] = kPlatformEFI;
  PutLE16(p + 66, 1);
  PutBootEntry(p + 96, efiMedia, efiAddress);
}

void TBootInfoSum::Add(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i, ++position_) {
    if (position_ < kBootInfoTableEnd) continue;
    sum_ += static_cast<uint32_t>(data[i]) << (8 * (position_ % 4));
  }
}

void PutBootInfoTable(uint8_t* image, uint32_t descriptorAddress, uint32_t imageAddress, uint32_t length,
                      uint32_t checksum) {
  std::memset(image + 8, 0, kBootInfoTableEnd - 8);
  PutLE32(image + 8, descriptorAddress);
  PutLE32(image + 12, imageAddress);
  PutLE32(image + 16, length);
  PutLE32(image + 20, checksum);
}

void PutSystemArea(const TCompilation& c, uint8_t* area, int32_t biosSector) {
  if (!HasHybridTables(c)) return;
  const std::vector<uint8_t>& code = c.FBoot.MBRCode;
  std::memcpy(area, code.data(), std::min(code.size(), kMBRCodeBytes));
  // The MBR code reads the BIOS image from this 512-byte sector.
  if (HasBIOSBoot(c)) PutLE64(area + 432, uint64_t{kSectorsPer512} * static_cast<uint32_t>(biosSector));
  const TGuid diskGuid = DerivedGuid(c, 0);
  std::memcpy(area + 440, diskGuid.data(), 4);  // disk signature
  area[510] = 0x55;
  area[511] = 0xAA;
  if (!HasGPT(c)) {
    PutMBRPartition(area + 446, true, kMBRTypeHidden, 0, DiskSectors(c));
    return;
  }
  // A hybrid MBR: the protective partition up to the EFI image makes
  // firmware and partitioning tools take the GPT; the EFI partition serves
  // those that read the MBR alone.
  PutMBRPartition(area + 446, false, kMBRTypeProtective, 1, EfiFirst(c) - 1);
  PutMBRPartition(area + 462, false, kMBRTypeEFI, EfiFirst(c), EfiCount(c));
  const auto entries = GPTEntries(c);
  std::memcpy(area + 2 * 512, entries.data(), entries.size());
  PutGPTHeader(c, area + 512, 1, DiskSectors(c) - 1, 2, Crc32(entries.data(), entries.size()));
}

void PutBackupGPT(const TCompilation& c, uint8_t* end) {
  const auto entries = GPTEntries(c);
  std::memcpy(end, entries.data(), entries.size());
  const uint64_t disk = DiskSectors(c);
  uint8_t* header = end + entries.size();
  std::memset(header, 0, 512);
  PutGPTHeader(c, header, disk - 1, 1, disk - 1 - kGPTEntriesLBAs, Crc32(entries.data(), entries.size()));
}

namespace {

// Size of a file now; -1 when it cannot be opened.
int64_t SizeNow(const std::string& path) {
  platform::FileHandle file;
  if (!file.Open(path, platform::FileMode::Read)) return -1;
  return file.Size();
}

// A FAT file system starts with a boot sector: the 55 AA signature, a
// sector size of 512 to 4096 bytes, and "FAT" in the type field of FAT12/16
// (offset 54) or FAT32 (offset 82).
bool IsFATImage(const std::string& path) {
  platform::FileHandle file;
  std::array<uint8_t, 512> sector{};
  if (!file.Open(path, platform::FileMode::Read) || file.Read(sector.data(), sector.size()) != 512) return false;
  const uint16_t bytesPerSector = GetLE16(sector.data() + 11);
  const bool sizeOk = bytesPerSector >= 512 && bytesPerSector <= 4096 && (bytesPerSector & (bytesPerSector - 1)) == 0;
  const bool typed = std::memcmp(sector.data() + 54, "FAT", 3) == 0 || std::memcmp(sector.data() + 82, "FAT", 3) == 0;
  return sector[510] == 0x55 && sector[511] == 0xAA && sizeOk && typed;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::vector<std::string> BootSetUpProblems(const TCompilation& c) {
  std::vector<std::string> problems;
  if (HasOutsideBIOSImage(c)) {
    const std::string path(c.FBootImage);
    const int64_t size = SizeNow(path);
    if (size < 0) {
      problems.push_back("the boot image " + Quoted(path) + " cannot be read");
    } else if (size != c.FBootImageSize) {
      problems.push_back("the boot image " + Quoted(path) + " has " + std::to_string(size) + " bytes now, not the " +
                         std::to_string(c.FBootImageSize) + " it had when it was chosen");
    } else if (!c.FBoot.NoEmulation && size != kSectorSize && !IsFloppyImageSize(static_cast<uint64_t>(size))) {
      problems.push_back("the boot image " + Quoted(path) + " has " + std::to_string(size) +
                         " bytes: emulation takes 2048 bytes or a 1.2, 1.44 or 2.88 MB floppy image");
    }
  }
  if (HasBIOSBoot(c) && c.FBoot.InfoTable && BIOSBootSize(c) < kBootInfoTableEnd) {
    problems.push_back("the boot image has " + std::to_string(BIOSBootSize(c)) +
                       " bytes: too small for a boot information table (64 bytes and more)");
  }
  if (HasHybridTables(c) && HasBIOSBoot(c) && c.FBoot.MBRCode.empty()) {
    problems.push_back("the hybrid image has no MBR boot code: BIOS machines cannot boot it from a disk");
  }
  if (HasEfiImage(c) && !IsFATImage(c.FBoot.EfiImage)) {
    problems.push_back("the EFI boot image " + Quoted(c.FBoot.EfiImage) + " is not a FAT image");
  }
  return problems;
}

uint32_t Crc32(const uint8_t* data, size_t count) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t v = n;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
      table[n] = v;
    }
    return table;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace engine
