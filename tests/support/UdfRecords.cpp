#include "support/UdfRecords.h"

#include "engine/krvCommonLib.h"
#include "engine/krvUDFBridge.h"

namespace testing_support {

namespace {

using engine::GetLE16;
using engine::GetLE32;
using engine::kSectorSize;

uint64_t GetLE64(const uint8_t* p) { return GetLE32(p) | (uint64_t{GetLE32(p + 4)} << 32); }

// Bit by bit, so that it checks the engine's table rather than repeating it.
uint16_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::u16string DecodeDChars(const uint8_t* p, size_t length) {
  std::u16string text;
  if (length == 0) return text;
  if (p[0] == 8) {
    for (size_t i = 1; i < length; ++i) text.push_back(p[i]);
  } else if (p[0] == 16) {
    for (size_t i = 1; i + 1 < length; i += 2) text.push_back(static_cast<char16_t>((p[i] << 8) | p[i + 1]));
  }
  return text;
}

}  // namespace

TUdfTag ParseUdfTag(const uint8_t* d) {
  TUdfTag t;
  t.Id = GetLE16(d);
  t.Version = GetLE16(d + 2);
  t.Serial = GetLE16(d + 6);
  t.CrcLength = GetLE16(d + 10);
  t.Location = GetLE32(d + 12);
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (i != 4) sum += d[i];
  }
  t.ChecksumOk = static_cast<uint8_t>(sum) == d[4];
  t.CrcOk = BitwiseCrc(d + 16, t.CrcLength) == GetLE16(d + 8);
  return t;
}

TUdfFileEntry ParseUdfFileEntry(const uint8_t* s) {
  TUdfFileEntry fe;
  fe.Tag = ParseUdfTag(s);
  fe.FileType = s[27];
  fe.Permissions = GetLE32(s + 44);
  fe.LinkCount = GetLE16(s + 48);
  fe.InformationLength = GetLE64(s + 56);
  fe.BlocksRecorded = GetLE64(s + 64);
  fe.UniqueID = GetLE64(s + 160);
  fe.DescriptorAreaLength = GetLE32(s + 172);
  const uint32_t extendedAttributes = GetLE32(s + 168);
  for (uint32_t at = 0; at + 8 <= fe.DescriptorAreaLength && 176 + extendedAttributes + at + 8 <= 2048; at += 8) {
    const uint8_t* ad = s + 176 + extendedAttributes + at;
    const TUdfExtent extent{GetLE32(ad), GetLE32(ad + 4)};
    if ((extent.Length & 0x3FFFFFFF) == 0) break;
    fe.Extents.push_back(extent);
  }
  return fe;
}

std::vector<TUdfIdentifier> ParseUdfIdentifiers(const uint8_t* area, size_t bytes) {
  std::vector<TUdfIdentifier> list;
  size_t at = 0;
  while (at + 38 <= bytes) {
    const uint8_t* d = area + at;
    TUdfIdentifier id;
    id.Tag = ParseUdfTag(d);
    id.Offset = at;
    id.Characteristics = d[18];
    id.IdentifierLength = d[19];
    id.IcbLength = GetLE32(d + 20);
    id.IcbBlock = GetLE32(d + 24);
    const uint16_t implementationUse = GetLE16(d + 36);
    const uint8_t* name = d + 38 + implementationUse;
    id.CompressionId = id.IdentifierLength ? name[0] : 0;
    id.Name = DecodeDChars(name, id.IdentifierLength);
    id.Length = (38u + implementationUse + id.IdentifierLength + 3) / 4 * 4;
    list.push_back(id);
    if (id.Tag.Id != 257) break;
    at += id.Length;
  }
  return list;
}

std::u16string DecodeUdfDString(const uint8_t* field, size_t size) {
  return DecodeDChars(field, field[size - 1]);
}

std::vector<uint8_t> GenerateUdfArea(engine::TCompilation& c) {
  std::vector<uint8_t> area(static_cast<size_t>(c.FUDF.AreaSectors) * kSectorSize);
  engine::GenerateUDFSectors(c, area.data(), c.FUDF.AreaSectors);
  return area;
}

}  // namespace testing_support
