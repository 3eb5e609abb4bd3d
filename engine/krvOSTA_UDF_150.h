// The descriptors of the UDF 1.50 bridge, each written whole (tag, checksum
// and CRC included) from the UDF context: the volume descriptor sequence,
// the integrity descriptor, the anchor, the file set descriptor, file
// entries and file identifier descriptors.
//
// Locations outside the partition are recorded as UDFBase + sector; inside
// the partition as logical blocks, UDFBase + sector - PartitionStart.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/krvUDFTypes.h"

namespace engine {

constexpr uint32_t kUDFPartitionNumber = 0;
constexpr char kUDFImplementationIdentifier[] = "*Tarnquillet VorpaUDF";

// Identifiers and character sets every descriptor shares.
void PutImplementationIdentifier(uint8_t* p);
void PutCS0Charspec(uint8_t* p);

// Volume descriptors: each writes one whole sector, the tag at location
// (the absolute sector it is recorded in).
void WritePrimaryVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location);
void WriteLogicalVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location);
void WritePartitionDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location);
void WriteUnallocatedSpaceDescriptor(uint8_t* sector, uint32_t location);
void WriteImplementationUseVolumeDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location);
void WriteTerminatingDescriptor(uint8_t* sector, uint32_t location);
void WriteLogicalVolumeIntegrityDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location);
void WriteAnchorVolumeDescriptorPointer(uint8_t* sector, const TUDFContext& u, uint32_t location);

// The file set descriptor at logical block `location`; rootBlock is the
// logical block of the root directory's file entry.
void WriteFileSetDescriptor(uint8_t* sector, const TUDFContext& u, uint32_t location, uint32_t rootBlock);

// One file entry. The data is recorded as contiguous extents from
// dataBlock, as many as its length needs.
// A symbolic link's data is its path components, held in the entry itself.
struct TUDFFileEntry {
  uint8_t FileType = 0;         // kFileTypeDirectory, kFileTypeFile or kFileTypeSymbolicLink
  uint16_t LinkCount = 1;
  uint64_t InformationLength = 0;
  uint64_t UniqueID = 0;
  uint32_t DataBlock = 0;       // logical block of the data; 0 without data
  std::array<uint8_t, kUDFTimestampSize> Accessed = {};
  std::array<uint8_t, kUDFTimestampSize> Modified = {};
  std::array<uint8_t, kUDFTimestampSize> AttributesChanged = {};
  std::string_view Embedded;    // data held in the entry (InformationLength bytes), else empty
};

// The most bytes of data a file entry holds in itself.
constexpr size_t kMaxEmbeddedData = 1872;

// A symbolic link's text as UDF path components (a leading slash the
// root, "." and ".." their own types, names as file identifiers; empty
// components, which a doubled or a trailing slash make, are dropped).
// False when a component cannot be recorded or the whole would not fit
// into a file entry.
bool BuildPathComponents(std::string_view text, std::string& out);

// The most extents a file entry's allocation descriptor area holds.
constexpr size_t kMaxFileEntryExtents = 234;  // 1872 bytes / 8

void WriteFileEntry(uint8_t* sector, const TUDFFileEntry& entry, uint32_t location);

// Builds one file identifier descriptor into out (room for
// kUDFMaxIdentifierDescriptor bytes): an empty name makes the parent entry.
// Returns its length.
size_t BuildFileIdentifierDescriptor(uint8_t* out, uint8_t characteristics, uint32_t icbBlock,
                                     std::u16string_view name, uint32_t location);

}  // namespace engine
