// The UDF bridge's record: the fixed places of its volume structures, what
// the layout pass gave the UDF area, and the state of the generator that
// produces that area while the image streams.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace engine {

struct TFileEntry;
struct TDirNode;

// Fixed sectors of the volume structures (image-relative).
constexpr int32_t kUDFMainVDSLocation = 32;
constexpr int32_t kUDFReserveVDSLocation = 48;
constexpr int32_t kUDFIntegrityLocation = 64;
constexpr int32_t kUDFAnchorLocation = 256;
constexpr int32_t kUDFPartitionStart = 257;
constexpr int32_t kUDFFileSetLocation = 257;
constexpr uint64_t kUDFFirstUniqueID = 16;  // 0 to 15 are the root's and reserved

constexpr size_t kUDFDStringSize = 32;      // a label field: 31 bytes and the length byte
constexpr size_t kUDFTimestampSize = 12;
constexpr size_t kUDFMaxIdentifierDescriptor = 300;  // 38 + 255, rounded up to 4

// Where the generator stands in the depth-first walk of the area.
enum TUDFPhase : uint8_t {
  upDirectoryEntry = 0,  // next: the file entry of CurrentDir
  upIdentifiers = 1,     // next: a sector of CurrentDir's identifier area
  upFileEntries = 2,     // next: the file entry of the file at CurrentDir's cursor
};

struct TUDFContext {
  // The label as a d-string (the field's last byte holds the encoded length).
  std::array<uint8_t, kUDFDStringSize> VolumeIdentifier = {};
  int32_t DirCount = 0;   // the root included
  int32_t FileCount = 0;  // entries that are not directories
  int32_t VRSStart = 0;
  int32_t MainVDSLocation = 0;
  int32_t ReserveVDSLocation = 0;
  int32_t IntegrityLocation = 0;
  int32_t AnchorLocation = 0;
  int32_t PartitionStart = 0;
  int32_t FileSetLocation = 0;
  int32_t PartitionLength = 0;  // LastSector - PartitionStart
  int32_t AreaStart = 0;
  int32_t AreaSectors = 0;
  int32_t AreaCursor = 0;
  int32_t FileAreaStartCopy = 0;
  int32_t LastSector = 0;  // the closing anchor
  int32_t UDFBase = 0;     // added to every recorded location: 0 for an image file
  uint64_t NextUniqueID = kUDFFirstUniqueID;
  std::array<uint8_t, kUDFTimestampSize> Timestamp = {};
  uint8_t EndsOnBlockBoundary = 0;

  // Names that the identifier of an entry cannot hold as they are, cut to
  // a form unique within their directory; every other entry is recorded
  // under its own name.
  std::unordered_map<const TFileEntry*, std::u16string> CutNames;

  // Generator.
  TDirNode* CurrentDir = nullptr;
  uint8_t Phase = upDirectoryEntry;
  int32_t DataSectorIndex = 0;     // sector of CurrentDir's identifier area being written
  uint8_t ParentWritten = 0;       // the parent entry of CurrentDir's identifiers is out
  uint8_t AllDone = 0;
  uint8_t SplitPending = 0;        // a descriptor's rest waits for the next sector
  int32_t SplitOffset = 0;         // where the rest begins in Scratch
  int32_t SplitRemainder = 0;      // bytes of the rest
  int32_t SectorsGenerated = 0;
  std::array<uint8_t, kUDFMaxIdentifierDescriptor> Scratch = {};
};

}  // namespace engine
