/*
 * Copies, appends, searches, upper-cases and compares null-terminated text in fixed-size fields.
 * WStrLen counts a null pointer as empty text, and the UTF-16 copy and append build on it. Case
 * and ordering are left to the platform layer.
 */
#include "engine/krvSysUtilsW.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/Text.h"

namespace engine {

size_t WStrLen(const char16_t* s) {
  size_t n = 0;
  if (s) while (s[n]) ++n;
  return n;
}

char16_t* WStrLCopy(char16_t* dest, const char16_t* source, size_t capacity) {
  // Without this return, capacity - 1 would wrap around to a huge limit.
  if (capacity == 0) return dest;
  const size_t n = std::min(WStrLen(source), capacity - 1);
  std::copy_n(source, n, dest);
  dest[n] = 0;
  return dest;
}

char16_t* WStrLCat(char16_t* dest, const char16_t* source, size_t capacity) {
  const size_t used = WStrLen(dest);
  // With capacity 8 and 5 units used, 2 more fit before the terminator; a full field stays
  // unchanged.
  if (used + 1 < capacity) WStrLCopy(dest + used, source, capacity - used);
  return dest;
}

const char16_t* WStrPos(const char16_t* text, const char16_t* needle) {
  const std::u16string_view t(text ? text : u""), n(needle ? needle : u"");
  // Also keeps a null text from reaching the pointer arithmetic below.
  if (t.empty() || n.empty()) return nullptr;
  const size_t at = t.find(n);
  return at == std::u16string_view::npos ? nullptr : text + at;
}

char16_t* WStrUpper(char16_t* s) {
  const std::u16string upper = platform::UpperCase(std::u16string_view(s, WStrLen(s)));
  // Upper-casing keeps the length except for rare code points that cross
  // the surrogate boundary; never write past the original terminator.
  const size_t n = std::min(upper.size(), WStrLen(s));
  std::copy_n(upper.data(), n, s);
  return s;
}

int WStrComp(const char16_t* a, const char16_t* b) {
  return platform::CompareLocale(a ? a : u"", b ? b : u"");
}

int WStrLComp(const char16_t* a, const char16_t* b, size_t maxLength) {
  const std::u16string_view sa(a ? a : u""), sb(b ? b : u"");
  // substr stops at the end of a text shorter than maxLength.
  return platform::CompareLocale(sa.substr(0, maxLength), sb.substr(0, maxLength));
}

char* StrLCopy(char* dest, std::string_view source, size_t capacity) {
  if (capacity == 0) return dest;
  // The length comes from the view, so source needs no terminator.
  const size_t n = std::min(source.size(), capacity - 1);
  std::memcpy(dest, source.data(), n);
  dest[n] = 0;
  return dest;
}

}  // namespace engine
