#include "engine/krvOSTA_UDF_150.h"

#include <algorithm>
#include <cstring>

#include "engine/krvCommonLib.h"
#include "engine/krvECMA_167.h"
#include "engine/krvTreeTypes.h"
#include "engine/krvUDFUnicode.h"
#include "platform/Text.h"

namespace engine {
namespace {

constexpr uint16_t kFullSectorCrcLength = 496;  // 512-byte descriptors
constexpr uint16_t kLogicalVolumeDescriptorSize = 446;
constexpr uint16_t kUnallocatedSpaceDescriptorSize = 24;
constexpr uint16_t kIntegrityDescriptorSize = 136;
constexpr uint8_t kOSClassWindowsNT = 6;
constexpr uint16_t kUDFRevision = 0x0150;
constexpr uint8_t kRevisionLow = 0x50;
constexpr uint8_t kRevisionHigh = 0x01;
constexpr uint8_t kDomainWriteProtected = 0x03;  // hard and soft write protection
constexpr uint32_t kVolumeSequenceExtentLength = 16 * kSectorSize;
constexpr uint32_t kIntegrityExtentLength = 4 * kSectorSize;
constexpr uint32_t kFileSetExtentLength = 2 * kSectorSize;
constexpr uint32_t kEverybodyReadExecute = 0x14A5;
constexpr uint32_t kNoId = 0xFFFFFFFF;
constexpr uint32_t kIntegrityClose = 1;
constexpr uint32_t kAccessReadOnly = 1;
constexpr uint16_t kPartitionAllocated = 1;
constexpr size_t kFileEntryFixedPart = 176;
constexpr uint32_t kFileEntryDescriptorArea = kSectorSize - kFileEntryFixedPart;  // 1872

// The fixed volume set identifier: compression ID 8 and "0CFE90CB".
constexpr uint8_t kVolumeSetIdentifier[] = {8, 0x30, 0x43, 0x46, 0x45, 0x39, 0x30, 0x43, 0x42};

uint8_t* Clear(uint8_t* sector) {
  std::memset(sector, 0, kSectorSize);
  return sector;
}

void PutDomainIdentifier(uint8_t* p, uint8_t domainFlags) {
  PutRegid(p, 0, "*OSTA UDF Compliant", {kRevisionLow, kRevisionHigh, domainFlags});
}

void PutLabel(uint8_t* p, size_t fieldSize, const TUDFContext& u) {
  PutLabelDString(p, fieldSize, u.VolumeIdentifier);
}

void PutTimestamp(uint8_t* p, const TUDFContext& u) { std::memcpy(p, u.Timestamp.data(), u.Timestamp.size()); }

uint32_t Absolute(const TUDFContext& u, int32_t sector) { return static_cast<uint32_t>(u.UDFBase + sector); }

// The partition covers its start up to the sector before the closing anchor.
uint32_t RecordedPartitionLength(const TUDFContext& u) {
  return static_cast<uint32_t>(u.UDFBase + u.PartitionLength);
}

// Descriptors of the main and reserve volume descriptor sequences.
constexpr uint32_t kSeqPrimary = 1;
constexpr uint32_t kSeqLogical = 2;
constexpr uint32_t kSeqPartition = 3;
constexpr uint32_t kSeqUnallocated = 4;
constexpr uint32_t kSeqImplementationUse = 5;

void PutFileEntryExtents(uint8_t* p, const TUDFFileEntry& entry) {
  uint64_t rest = entry.InformationLength;
  uint32_t block = entry.DataBlock;
  if (rest == 0) {
    PutShortAd(p, 0, 0);
    return;
  }
  for (size_t k = 0; rest > 0 && k < kMaxFileEntryExtents; ++k) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(rest, kMaxExtentLength));
    PutShortAd(p + k * kShortAdSize, length, block);
    rest -= length;
    block += kMaxExtentLength / kSectorSize;
  }
}

}  // namespace

void PutImplementationIdentifier(uint8_t* p) {
  PutRegid(p, 0, kUDFImplementationIdentifier, {kOSClassWindowsNT});
}

void PutCS0Charspec(uint8_t* p) { PutCharspec(p, 0, "OSTA Compressed Unicode"); }

void WritePrimaryVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutLE32(p + 16, kSeqPrimary);
  PutLE32(p + 20, 0);  // primary volume descriptor number
  PutLabel(p + 24, 32, u);
  PutLE16(p + 56, 1);  // volume sequence number
  PutLE16(p + 58, 1);  // maximum volume sequence number
  PutLE16(p + 60, 2);  // interchange level
  PutLE16(p + 62, 3);  // maximum interchange level
  PutLE32(p + 64, 1);  // character set list
  PutLE32(p + 68, 1);  // maximum character set list
  std::memcpy(p + 72, kVolumeSetIdentifier, sizeof kVolumeSetIdentifier);
  p[72 + 127] = sizeof kVolumeSetIdentifier;
  PutCS0Charspec(p + 200);
  PutCS0Charspec(p + 264);
  PutTimestamp(p + 376, u);
  PutImplementationIdentifier(p + 388);
  StampTag(p, tidPrimaryVolume, location, kFullSectorCrcLength);
}

void WriteLogicalVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutLE32(p + 16, kSeqLogical);
  PutCS0Charspec(p + 20);
  PutLabel(p + 84, 128, u);
  PutLE32(p + 212, kSectorSize);
  PutDomainIdentifier(p + 216, kDomainWriteProtected);
  PutLongAd(p + 248, kFileSetExtentLength, static_cast<uint32_t>(u.UDFBase), kUDFPartitionNumber);
  PutLE32(p + 264, 6);  // map table length
  PutLE32(p + 268, 1);  // number of partition maps
  PutImplementationIdentifier(p + 272);
  PutExtentAd(p + 432, kIntegrityExtentLength, Absolute(u, u.IntegrityLocation));
  p[440] = 1;  // type 1 partition map
  p[441] = 6;
  PutLE16(p + 442, 1);  // volume sequence number
  PutLE16(p + 444, kUDFPartitionNumber);
  StampTag(p, tidLogicalVolume, location, kLogicalVolumeDescriptorSize - kTagSize);
}

void WritePartitionDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutLE32(p + 16, kSeqPartition);
  PutLE16(p + 20, kPartitionAllocated);
  PutLE16(p + 22, kUDFPartitionNumber);
  // The contents identifier carries the same suffix as the LV info identifier.
  PutRegid(p + 24, 0, "+NSR02", {kRevisionLow, kRevisionHigh, kOSClassWindowsNT});
  PutLE32(p + 184, kAccessReadOnly);
  PutLE32(p + 188, static_cast<uint32_t>(u.PartitionStart));  // no base: see the layout
  PutLE32(p + 192, RecordedPartitionLength(u));
  PutImplementationIdentifier(p + 196);
  StampTag(p, tidPartition, location, kFullSectorCrcLength);
}

void WriteUnallocatedSpaceDescriptor(uint8_t* sector, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutLE32(p + 16, kSeqUnallocated);
  PutLE32(p + 20, 0);  // no allocation descriptors
  StampTag(p, tidUnallocatedSpace, location, kUnallocatedSpaceDescriptorSize - kTagSize);
}

void WriteImplementationUseVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutLE32(p + 16, kSeqImplementationUse);
  PutRegid(p + 20, 0, "*UDF LV Info", {kRevisionLow, kRevisionHigh, kOSClassWindowsNT});
  PutCS0Charspec(p + 52);
  PutLabel(p + 116, 128, u);
  PutImplementationIdentifier(p + 352);
  StampTag(p, tidImplementationUseVolume, location, kFullSectorCrcLength);
}

void WriteTerminatingDescriptor(uint8_t* sector, uint32_t location) {
  StampTag(Clear(sector), tidTerminating, location, kFullSectorCrcLength);
}

void WriteLogicalVolumeIntegrityDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutTimestamp(p + 16, u);
  PutLE32(p + 28, kIntegrityClose);
  // Next unique ID: above every ID the file entries use.
  const uint64_t nextUniqueID = kUDFFirstUniqueID + static_cast<uint64_t>(u.DirCount) +
                                static_cast<uint64_t>(u.FileCount);
  PutLE32(p + 40, static_cast<uint32_t>(nextUniqueID));
  PutLE32(p + 44, static_cast<uint32_t>(nextUniqueID >> 32));
  PutLE32(p + 72, 1);   // number of partitions
  PutLE32(p + 76, 48);  // length of implementation use
  PutLE32(p + 80, 0);   // free space
  PutLE32(p + 84, RecordedPartitionLength(u));
  PutImplementationIdentifier(p + 88);
  PutLE32(p + 120, static_cast<uint32_t>(u.FileCount));
  PutLE32(p + 124, static_cast<uint32_t>(u.DirCount));
  PutLE16(p + 128, kUDFRevision);  // minimum read revision
  PutLE16(p + 130, kUDFRevision);  // minimum write revision
  PutLE16(p + 132, kUDFRevision);  // maximum write revision
  StampTag(p, tidLogicalVolumeIntegrity, location, kIntegrityDescriptorSize - kTagSize);
}

void WriteAnchorVolumeDescriptorPointer(uint8_t* sector, const TUDFContext& u, uint32_t location) {
  uint8_t* p = Clear(sector);
  PutExtentAd(p + 16, kVolumeSequenceExtentLength, Absolute(u, u.MainVDSLocation));
  PutExtentAd(p + 24, kVolumeSequenceExtentLength, Absolute(u, u.ReserveVDSLocation));
  StampTag(p, tidAnchorVolumePointer, location, kFullSectorCrcLength);
}

void WriteFileSetDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location, uint32_t rootBlock) {
  uint8_t* p = Clear(sector);
  PutTimestamp(p + 16, u);
  PutLE16(p + 28, 3);  // interchange level
  PutLE16(p + 30, 3);  // maximum interchange level
  PutLE32(p + 32, 1);  // character set list
  PutLE32(p + 36, 1);  // maximum character set list
  PutLE32(p + 40, 0);  // file set number
  PutLE32(p + 44, 0);  // file set descriptor number
  PutCS0Charspec(p + 48);
  PutLabel(p + 112, 128, u);
  PutCS0Charspec(p + 240);
  PutLabel(p + 304, 32, u);
  PutLongAd(p + 400, kSectorSize, rootBlock, kUDFPartitionNumber);
  PutDomainIdentifier(p + 416, 0);
  StampTag(p, tidFileSet, location, kFullSectorCrcLength);
}

void WriteFileEntry(uint8_t* sector, const TUDFFileEntry& entry, uint32_t location) {
  uint8_t* p = Clear(sector);
  const bool embedded = !entry.Embedded.empty() && entry.Embedded.size() <= kMaxEmbeddedData;
  PutICBTag(p + 16, entry.FileType, embedded ? kICBFlagsEmbedded : kICBFlagsShortAd);
  PutLE32(p + 36, kNoId);  // uid
  PutLE32(p + 40, kNoId);  // gid
  PutLE32(p + 44, kEverybodyReadExecute);
  PutLE16(p + 48, entry.LinkCount);
  const uint64_t blocks = embedded ? 0 : (entry.InformationLength + kSectorSize - 1) / kSectorSize;
  PutLE32(p + 56, static_cast<uint32_t>(entry.InformationLength));
  PutLE32(p + 60, static_cast<uint32_t>(entry.InformationLength >> 32));
  PutLE32(p + 64, static_cast<uint32_t>(blocks));
  PutLE32(p + 68, static_cast<uint32_t>(blocks >> 32));
  std::memcpy(p + 72, entry.Accessed.data(), entry.Accessed.size());
  std::memcpy(p + 84, entry.Modified.data(), entry.Modified.size());
  std::memcpy(p + 96, entry.AttributesChanged.data(), entry.AttributesChanged.size());
  PutLE32(p + 108, 1);      // checkpoint
  PutImplementationIdentifier(p + 128);
  PutLE32(p + 160, static_cast<uint32_t>(entry.UniqueID));
  PutLE32(p + 164, static_cast<uint32_t>(entry.UniqueID >> 32));
  PutLE32(p + 168, 0);  // no extended attributes
  // The descriptor area is the rest of the sector; unused slots stay zero,
  // and a zero extent length ends the list.
  if (embedded) {
    PutLE32(p + 172, static_cast<uint32_t>(entry.Embedded.size()));
    std::memcpy(p + kFileEntryFixedPart, entry.Embedded.data(), entry.Embedded.size());
  } else {
    PutLE32(p + 172, kFileEntryDescriptorArea);
    PutFileEntryExtents(p + kFileEntryFixedPart, entry);
  }
  StampTag(p, tidFileEntry, location, kSectorSize - kTagSize);
}

bool BuildPathComponents(std::string_view text, std::string& out) {
  constexpr uint8_t kRoot = 2, kParent = 3, kCurrent = 4, kNamed = 5;
  out.clear();
  const auto add = [&out](uint8_t type, std::u16string_view name) {
    uint8_t component[4 + 256] = {type};
    const size_t length = name.empty() ? 0 : PutFileIdentifier(component + 4, name);
    component[1] = static_cast<uint8_t>(length);
    out.append(reinterpret_cast<const char*>(component), 4 + length);
  };
  if (!text.empty() && text.front() == '/') add(kRoot, {});
  size_t at = 0;
  while (at <= text.size()) {
    const size_t slash = std::min(text.find('/', at), text.size());
    const std::string_view part = text.substr(at, slash - at);
    at = slash + 1;
    if (part.empty()) continue;
    if (part == ".") {
      add(kCurrent, {});
    } else if (part == "..") {
      add(kParent, {});
    } else {
      const std::u16string name = platform::AnsiToWide(part);
      if (!IsRecordableName(name)) return false;
      add(kNamed, name);
    }
    if (out.size() > kMaxEmbeddedData) return false;
  }
  return !out.empty();
}

size_t BuildFileIdentifierDescriptor(uint8_t* out, uint8_t characteristics, uint32_t icbBlock,
                                     std::u16string_view name, uint32_t location) {
  const size_t identifierLength = name.empty() ? 0 : FileIdentifierLength(name);
  const size_t length = FileIdentifierDescriptorLength(identifierLength);
  std::memset(out, 0, length);
  PutLE16(out + 16, 1);  // file version number
  out[18] = characteristics;
  out[19] = static_cast<uint8_t>(identifierLength);
  PutLongAd(out + 20, kSectorSize, icbBlock, kUDFPartitionNumber);
  PutLE16(out + 36, 0);  // no implementation use
  if (!name.empty()) PutFileIdentifier(out + 38, name);
  StampTag(out, tidFileIdentifier, location, static_cast<uint16_t>(length - kTagSize));
  return length;
}

}  // namespace engine
