/*
 * Writes fixed-layout structures straight into memory the caller supplies, which must have room
 * for the full size of each one. A descriptor's body goes in first and StampTag seals it
 * afterwards, since the CRC covers the body and the checksum covers the tag including that CRC. A
 * later change to any of those bytes calls for a new stamp.
 */
#include "engine/krvECMA_167.h"

#include <algorithm>
#include <cstring>

#include "engine/krvCommonLib.h"
#include "engine/krvUDF_CRC.h"

namespace engine {
namespace {

constexpr size_t kChecksumOffset = 4;
constexpr size_t kFileIdentifierFixedPart = 38;

// Text longer than the field is cut to size without notice.
void PutPadded(uint8_t* p, size_t size, std::string_view text) {
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min(size, text.size()));
}

}  // namespace

uint8_t TagChecksum(const uint8_t* tag) {
  unsigned sum = 0;
  for (size_t i = 0; i < kTagSize; ++i) {
    // Byte 4 holds the sum itself; leaving it out gives the same result before and after stamping.
    if (i != kChecksumOffset) sum += tag[i];
  }
  return static_cast<uint8_t>(sum);
}

void StampTag(uint8_t* descriptor, uint16_t tagId, uint32_t location, uint16_t crcLength) {
  PutLE16(descriptor, tagId);
  PutLE16(descriptor + 2, kDescriptorVersion);
  // This byte counts in the checksum, so a leftover value would alter it.
  descriptor[5] = 0;
  PutLE16(descriptor + 6, kTagSerialNumber);
  PutLE16(descriptor + 8, UDFCrc(descriptor + kTagSize, crcLength));
  PutLE16(descriptor + 10, crcLength);
  PutLE32(descriptor + 12, location);
  descriptor[kChecksumOffset] = TagChecksum(descriptor);
}

void PutExtentAd(uint8_t* p, uint32_t length, uint32_t location) {
  PutLE32(p, length);
  PutLE32(p + 4, location);
}

void PutShortAd(uint8_t* p, uint32_t length, uint32_t position) {
  PutLE32(p, length);
  PutLE32(p + 4, position);
}

void PutLongAd(uint8_t* p, uint32_t length, uint32_t block, uint16_t partition) {
  PutLE32(p, length);
  PutLE32(p + 4, block);
  PutLE16(p + 8, partition);
  std::memset(p + 10, 0, 6);  // implementation use
}

void PutRegid(uint8_t* p, uint8_t flags, std::string_view identifier, std::initializer_list<uint8_t> suffix) {
  p[0] = flags;
  PutPadded(p + 1, kRegidIdentifierSize, identifier);
  uint8_t* s = p + 1 + kRegidIdentifierSize;
  std::memset(s, 0, kRegidSuffixSize);
  std::copy_n(suffix.begin(), std::min(suffix.size(), kRegidSuffixSize), s);
}

void PutCharspec(uint8_t* p, uint8_t type, std::string_view information) {
  p[0] = type;
  PutPadded(p + 1, kCharspecSize - 1, information);
}

// Writes nothing beyond byte 6; the rest of the sector must already be zero.
void PutVolumeStructureDescriptor(uint8_t* sector, std::string_view identifier) {
  sector[0] = 0;
  std::memcpy(sector + 1, identifier.data(), std::min<size_t>(5, identifier.size()));
  sector[6] = 1;
}

void PutICBTag(uint8_t* p, uint8_t fileType, uint16_t flags) {
  // Byte 10 and bytes 12 to 17 get their zeros only here.
  std::memset(p, 0, 20);
  PutLE32(p, 0);  // prior recorded direct entries
  PutLE16(p + 4, kICBStrategy4);
  PutLE16(p + 6, 0);  // strategy parameter
  PutLE16(p + 8, 1);  // maximum number of entries
  p[11] = fileType;
  // Bytes 12 to 17: parent ICB location, none.
  PutLE16(p + 18, flags);
}

size_t FileIdentifierDescriptorLength(size_t identifierLength) {
  // Adding 3 before the division rounds up: an identifier of 2 bytes gives 43 / 4 * 4 = 40, one of
  // 3 bytes gives 44.
  return (kFileIdentifierFixedPart + identifierLength + 3) / 4 * 4;
}

}  // namespace engine
