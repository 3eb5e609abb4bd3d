// OSTA Compressed Unicode (CS0) as the UDF bridge records it: file
// identifiers and the label d-string.
//
// A file identifier is compression ID 16 and two bytes per UTF-16 code unit,
// high byte first. Its length byte (L_FI) allows 127 such characters; a
// longer name whose characters are all below U+0100 is recorded with
// compression ID 8, one byte per character (up to 254). Longer names that
// cannot be compressed are cut before they are recorded (see krvUDFUtils).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/krvUDFTypes.h"

namespace engine {

constexpr uint8_t kCS0EightBit = 8;
constexpr uint8_t kCS0SixteenBit = 16;
constexpr size_t kMaxSixteenBitNameLength = 127;  // 1 + 2 x 127 = 255 bytes
constexpr size_t kMaxEightBitNameLength = 254;    // 1 + 254 = 255 bytes
constexpr size_t kMaxSixteenBitLabelLength = 15;  // 1 + 2 x 15 = 31 bytes
constexpr size_t kMaxEightBitLabelLength = 30;    // 1 + 30 = 31 bytes

// Every code unit is below U+0100.
bool FitsEightBit(std::u16string_view text);

// A name can be recorded as it is: 16-bit up to 127 characters, 8-bit up to
// 254 when it fits.
bool IsRecordableName(std::u16string_view name);

// Bytes of a file identifier (L_FI) for a recordable name.
size_t FileIdentifierLength(std::u16string_view name);

// Writes the file identifier of a recordable name; returns its length.
size_t PutFileIdentifier(uint8_t* out, std::u16string_view name);

// The label as a 32-byte d-string: up to 15 characters 16-bit; a longer
// label 8-bit (up to 30 characters) when it fits, else its first 15
// characters 16-bit. The last byte holds the encoded length.
std::array<uint8_t, kUDFDStringSize> LabelDString(std::u16string_view label);

// Copies a label d-string into an identifier field of fieldSize bytes (32 or
// 128): its 31 bytes first, zeros after them, the length in the last byte.
void PutLabelDString(uint8_t* field, size_t fieldSize, const std::array<uint8_t, kUDFDStringSize>& label);

// At most maxUnits code units of text, without splitting a surrogate pair.
std::u16string_view WholeCharacters(std::u16string_view text, size_t maxUnits);

}  // namespace engine
