// Small helpers every engine unit uses: sector counts, byte order, and the
// texts of engine states and errors.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

// The engine's version text; also the first line of a command trace.
inline constexpr const char* kEngineVersion = "Ombrel Recording Engine 1.0.0";

// Sectors of 2048 bytes a byte count needs: 0 for 0, else rounded up.
// Sizes beyond the 32-bit sector range saturate rather than wrap.
int32_t SectorsFor(uint64_t size);

constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
constexpr bool TestBit(uint32_t value, unsigned bit) { return bit < 32 && ((value >> bit) & 1u) != 0; }
constexpr int32_t IfThen(bool condition, int32_t whenTrue, int32_t whenFalse) {
  return condition ? whenTrue : whenFalse;
}

// Little- and big-endian stores and loads for on-disc and on-wire fields.
inline void PutLE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void PutBE16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void PutLE32(uint8_t* p, uint32_t v) { PutLE16(p, uint16_t(v)); PutLE16(p + 2, uint16_t(v >> 16)); }
inline void PutBE32(uint8_t* p, uint32_t v) { PutBE16(p, uint16_t(v >> 16)); PutBE16(p + 2, uint16_t(v)); }
// ISO 9660's both-byte-order fields: little-endian, then big-endian.
inline void PutBoth16(uint8_t* p, uint16_t v) { PutLE16(p, v); PutBE16(p + 2, v); }
inline void PutBoth32(uint8_t* p, uint32_t v) { PutLE32(p, v); PutBE32(p + 4, v); }
inline uint16_t GetLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t GetLE32(const uint8_t* p) { return GetLE16(p) | (uint32_t{GetLE16(p + 2)} << 16); }
inline uint32_t GetBE32(const uint8_t* p) { return (uint32_t{GetBE16(p)} << 16) | GetBE16(p + 2); }

// Display text of an engine state (" IDLE " ...); empty for unknown values.
const char* StateText(uint16_t state);

// The message of an engine or device error code; codes 2 and 3 name the
// failed file when one is given.
std::string ErrorText(uint32_t code, const std::u16string& failedFileName);

}  // namespace engine
