/*
 * Encodes UTF-16 names and labels as a compression ID byte followed by one or two bytes per code
 * unit. Names and labels share one writer, but each picks the width by its own length limit. The
 * name functions do not check their input, so a name must satisfy IsRecordableName before it
 * reaches them.
 */
#include "engine/krvUDFUnicode.h"

#include <algorithm>
#include <cstring>

#include "engine/krvCommonLib.h"

namespace engine {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Compression ID, then the characters; returns the bytes written.
size_t PutDCharacters(uint8_t* out, std::u16string_view text, bool eightBit) {
  out[0] = eightBit ? kCS0EightBit : kCS0SixteenBit;
  if (eightBit) {
    for (size_t i = 0; i < text.size(); ++i) out[1 + i] = static_cast<uint8_t>(text[i]);
    return 1 + text.size();
  }
  for (size_t i = 0; i < text.size(); ++i) PutBE16(out + 1 + 2 * i, text[i]);
  return 1 + 2 * text.size();
}

}  // namespace

bool FitsEightBit(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}

bool IsRecordableName(std::u16string_view name) {
  return name.size() <= kMaxSixteenBitNameLength ||
         (name.size() <= kMaxEightBitNameLength && FitsEightBit(name));
}

// Length alone decides the width here, and PutFileIdentifier must use the same test or the sizes
// disagree: 127 units take 255 bytes, 128 take 129.
size_t FileIdentifierLength(std::u16string_view name) {
  return name.size() <= kMaxSixteenBitNameLength ? 1 + 2 * name.size() : 1 + name.size();
}

size_t PutFileIdentifier(uint8_t* out, std::u16string_view name) {
  return PutDCharacters(out, name, name.size() > kMaxSixteenBitNameLength);
}

std::array<uint8_t, kUDFDStringSize> LabelDString(std::u16string_view label) {
  std::array<uint8_t, kUDFDStringSize> field = {};
  // Twenty units below U+0100 go 8-bit with a length byte of 21; fifteen go 16-bit with 31.
  const bool eightBit = label.size() > kMaxSixteenBitLabelLength && FitsEightBit(label);
  const std::u16string_view kept =
      WholeCharacters(label, eightBit ? kMaxEightBitLabelLength : kMaxSixteenBitLabelLength);
  field[kUDFDStringSize - 1] = static_cast<uint8_t>(PutDCharacters(field.data(), kept, eightBit));
  return field;
}

void PutLabelDString(uint8_t* field, size_t fieldSize, const std::array<uint8_t, kUDFDStringSize>& label) {
  std::memset(field, 0, fieldSize);
  std::memcpy(field, label.data(), kUDFDStringSize - 1);
  field[fieldSize - 1] = label[kUDFDStringSize - 1];
}

std::u16string_view WholeCharacters(std::u16string_view text, size_t maxUnits) {
  if (text.size() <= maxUnits) return text;
  size_t end = maxUnits;
  // A high surrogate last before the cut would lose its low half, so 15 units become 14.
  if (end > 0 && IsHighSurrogate(text[end - 1])) --end;
  return text.substr(0, end);
}

}  // namespace engine
