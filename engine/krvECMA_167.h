// Building blocks of ECMA-167 (descriptor version 2, as UDF 1.50 uses it):
// descriptor tags with checksum and CRC, extent and allocation descriptors,
// entity identifiers, character set specifications, volume structure
// descriptors, ICB tags and the sizes of file identifier descriptors. All
// numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace engine {

// Tag identifiers.
enum TUDFTagId : uint16_t {
  tidPrimaryVolume = 1,
  tidAnchorVolumePointer = 2,
  tidImplementationUseVolume = 4,
  tidPartition = 5,
  tidLogicalVolume = 6,
  tidUnallocatedSpace = 7,
  tidTerminating = 8,
  tidLogicalVolumeIntegrity = 9,
  tidFileSet = 256,
  tidFileIdentifier = 257,
  tidFileEntry = 261,
};

constexpr size_t kTagSize = 16;
constexpr uint16_t kDescriptorVersion = 2;
constexpr uint16_t kTagSerialNumber = 1;
constexpr size_t kRegidSize = 32;
constexpr size_t kRegidIdentifierSize = 23;
constexpr size_t kRegidSuffixSize = 8;
constexpr size_t kCharspecSize = 64;
constexpr size_t kExtentAdSize = 8;
constexpr size_t kShortAdSize = 8;
constexpr size_t kLongAdSize = 16;

// ICB file types and strategy.
constexpr uint8_t kFileTypeDirectory = 4;
constexpr uint8_t kFileTypeFile = 5;
constexpr uint8_t kFileTypeSymbolicLink = 12;
constexpr uint16_t kICBStrategy4 = 4;
constexpr uint16_t kICBFlagsShortAd = 0;
constexpr uint16_t kICBFlagsEmbedded = 3;  // the data is held in the entry itself

// File characteristics of a file identifier descriptor.
constexpr uint8_t kFileCharDirectory = 0x02;
constexpr uint8_t kFileCharParent = 0x08;

// An extent length holds 30 bits; an extent that another one follows ends
// on a block boundary, so the largest such extent is 2^30 - 2048 bytes.
constexpr uint32_t kMaxExtentLength = (1u << 30) - 2048;

// Completes the tag at the start of a descriptor whose body is already in
// place: identifier, version 2, serial number 1, the CRC of the crcLength
// bytes after the tag, the location, and last the checksum.
void StampTag(uint8_t* descriptor, uint16_t tagId, uint32_t location, uint16_t crcLength);

// The byte sum modulo 256 of the tag's bytes 0 to 3 and 5 to 15.
uint8_t TagChecksum(const uint8_t* tag);

void PutExtentAd(uint8_t* p, uint32_t length, uint32_t location);
void PutShortAd(uint8_t* p, uint32_t length, uint32_t position);
void PutLongAd(uint8_t* p, uint32_t length, uint32_t block, uint16_t partition);

// Entity identifier: flags, identifier zero-padded to 23 bytes, suffix
// zero-padded to 8 bytes.
void PutRegid(uint8_t* p, uint8_t flags, std::string_view identifier, std::initializer_list<uint8_t> suffix);

// Character set specification: type, then its information zero-padded.
void PutCharspec(uint8_t* p, uint8_t type, std::string_view information);

// A volume recognition sector: structure type 0, the five-byte identifier,
// structure version 1, zeros.
void PutVolumeStructureDescriptor(uint8_t* sector, std::string_view identifier);

// ICB tag of a file entry with one direct entry (strategy 4), no parent ICB.
void PutICBTag(uint8_t* p, uint8_t fileType, uint16_t flags);

// Length of a file identifier descriptor with an identifier of L_FI bytes
// and no implementation use: 38 + L_FI rounded up to a multiple of 4.
size_t FileIdentifierDescriptorLength(size_t identifierLength);

}  // namespace engine
