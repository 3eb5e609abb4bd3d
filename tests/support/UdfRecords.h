// Reads back UDF descriptors as plainly as a reader would: tags (with their
// checksum and CRC checked by a bitwise CRC of its own), file entries, file
// identifier descriptors and d-strings; and generates a compilation's UDF
// area for the byte-level tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/krvTreeTypes.h"

namespace testing_support {

struct TUdfTag {
  uint16_t Id = 0;
  uint16_t Version = 0;
  uint16_t Serial = 0;
  uint16_t CrcLength = 0;
  uint32_t Location = 0;
  bool ChecksumOk = false;
  bool CrcOk = false;
};

// The tag at d; the CRC is checked over the CrcLength bytes after the tag.
TUdfTag ParseUdfTag(const uint8_t* d);

struct TUdfExtent {
  uint32_t Length = 0;
  uint32_t Position = 0;
};

struct TUdfFileEntry {
  TUdfTag Tag;
  uint8_t FileType = 0;
  uint16_t LinkCount = 0;
  uint32_t Permissions = 0;
  uint64_t InformationLength = 0;
  uint64_t BlocksRecorded = 0;
  uint64_t UniqueID = 0;
  uint32_t DescriptorAreaLength = 0;
  std::vector<TUdfExtent> Extents;  // up to the first of length zero
};

TUdfFileEntry ParseUdfFileEntry(const uint8_t* sector);

struct TUdfIdentifier {
  TUdfTag Tag;
  size_t Offset = 0;  // in the identifier area
  size_t Length = 0;
  uint8_t Characteristics = 0;
  uint8_t CompressionId = 0;  // 0 for the parent entry
  uint8_t IdentifierLength = 0;
  uint32_t IcbLength = 0;
  uint32_t IcbBlock = 0;
  std::u16string Name;
};

// Every descriptor of an identifier area of the given size in bytes.
std::vector<TUdfIdentifier> ParseUdfIdentifiers(const uint8_t* area, size_t bytes);

// The text of a d-string field of size bytes (length in its last byte).
std::u16string DecodeUdfDString(const uint8_t* field, size_t size);

// The whole UDF area of a compilation laid out with the bridge, generated
// in one run.
std::vector<uint8_t> GenerateUdfArea(engine::TCompilation& c);

}  // namespace testing_support
