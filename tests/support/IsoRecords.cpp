#include "support/IsoRecords.h"

#include <algorithm>

#include "engine/krvCommonLib.h"

namespace testing_support {

using engine::GetBE16;
using engine::GetBE32;
using engine::GetLE16;
using engine::GetLE32;

std::vector<TParsedRecord> ParseDirectory(const uint8_t* extent, size_t bytes) {
  constexpr size_t kSector = 2048;
  std::vector<TParsedRecord> records;
  size_t at = 0;
  while (at < bytes) {
    const uint8_t length = extent[at];
    if (length == 0) {
      at = (at / kSector + 1) * kSector;
      continue;
    }
    TParsedRecord r;
    r.Offset = at;
    if (at / kSector != (at + length - 1) / kSector || length < 34) {
      records.push_back(r);
      break;
    }
    const uint8_t* p = extent + at;
    r.Length = length;
    r.Extent = GetLE32(p + 2);
    r.DataLength = GetLE32(p + 10);
    r.BothByteOrdersAgree = GetBE32(p + 6) == r.Extent && GetBE32(p + 14) == r.DataLength &&
                            GetLE16(p + 28) == 1 && GetBE16(p + 30) == 1;
    std::copy(p + 18, p + 25, r.Date);
    r.Flags = p[25];
    r.Identifier.assign(reinterpret_cast<const char*>(p + 33), p[32]);
    records.push_back(r);
    at += length;
  }
  return records;
}

std::vector<TPathRecord> ParsePathTable(const uint8_t* table, size_t size, bool bigEndian) {
  std::vector<TPathRecord> records;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint8_t* p = table + at;
    TPathRecord r;
    r.Identifier.assign(reinterpret_cast<const char*>(p + 8), p[0]);
    r.Extent = bigEndian ? GetBE32(p + 2) : GetLE32(p + 2);
    r.Parent = bigEndian ? GetBE16(p + 6) : GetLE16(p + 6);
    r.Length = 8 + p[0] + p[0] % 2;
    records.push_back(r);
    at += r.Length;
  }
  return records;
}

std::u16string FromUCS2BE(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
  }
  return text;
}

}  // namespace testing_support
