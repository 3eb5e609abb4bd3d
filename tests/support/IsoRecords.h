// Reads back the ISO 9660 structures of an image header: directory records
// and path table records, as plainly as a reader would, for byte-level
// checks of what the header build wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct TParsedRecord {
  size_t Offset = 0;  // of the record within the extent
  uint8_t Length = 0;
  uint32_t Extent = 0;
  uint32_t DataLength = 0;
  bool BothByteOrdersAgree = false;  // the big-endian halves repeat the values
  uint8_t Date[7] = {};
  uint8_t Flags = 0;
  std::string Identifier;  // raw bytes
};

// Every record of a directory extent, "." and ".." included. A zero length
// byte ends the records of a sector. Records that would cross a sector
// boundary are reported with Length 0 and end the walk.
std::vector<TParsedRecord> ParseDirectory(const uint8_t* extent, size_t bytes);

struct TPathRecord {
  std::string Identifier;
  uint32_t Extent = 0;
  uint16_t Parent = 0;
  size_t Length = 0;  // bytes the record takes, pad byte included
};

// The records of a path table of the given size in bytes.
std::vector<TPathRecord> ParsePathTable(const uint8_t* table, size_t size, bool bigEndian);

// A Joliet identifier (big-endian UCS-2) as UTF-16.
std::u16string FromUCS2BE(const std::string& bytes);

}  // namespace testing_support
