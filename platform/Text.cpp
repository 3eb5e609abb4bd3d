#include "platform/Text.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace platform {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // byte b ↔ U+DC00 + b, b >= 0x80
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at text[i]; returns its length, or
// 0 when the bytes there do not form one (overlong, surrogate, out of range,
// truncated).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t length;
  char32_t cp;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return length;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one code point of UTF-16 at text[i]; lone surrogates come back as
// themselves. Returns the number of code units used.
size_t NextCodePoint(std::u16string_view text, size_t i, char32_t& out) {
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
    const char16_t d = text[i + 1];
    if (d >= 0xDC00 && d <= 0xDFFF) {
      out = 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{d} - 0xDC00);
      return 2;
    }
  }
  out = c;
  return 1;
}

std::wstring ToWchar(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    i += NextCodePoint(text, i, cp);
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

locale_t Utf8CaseLocale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The length of text's leading run of ASCII characters, which every
// conversion here maps one to one (most names are ASCII throughout).
template <class Char>
size_t AsciiPrefix(std::basic_string_view<Char> text) {
  size_t n = 0;
  while (n < text.size() && static_cast<std::make_unsigned_t<Char>>(text[n]) < 0x80) ++n;
  return n;
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  const size_t ascii = AsciiPrefix(text);
  std::u16string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = ascii; i < text.size();) {
    char32_t cp;
    const size_t used = DecodeUtf8(text, i, cp);
    if (used == 0) {
      out.push_back(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i])));
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += used;
    }
  }
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  const size_t ascii = AsciiPrefix(text);
  std::string out(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
  if (ascii == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = ascii; i < text.size();) {
    char32_t cp;
    i += NextCodePoint(text, i, cp);
    if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF) {
      out.push_back(static_cast<char>(cp - kEscapeBase));
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, cp);
    }
  }
  return out;
}

int CompareLocale(std::u16string_view a, std::u16string_view b) {
  const std::wstring wa = ToWchar(a);
  const std::wstring wb = ToWchar(b);
  return Sign(wcscoll(wa.c_str(), wb.c_str()));
}

char32_t UpperCase(char32_t c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), Utf8CaseLocale()));
}

std::u16string UpperCase(std::u16string_view text) {
  const size_t ascii = AsciiPrefix(text);
  std::u16string out(text.substr(0, ascii));
  for (char16_t& ch : out) {
    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
  }
  if (ascii == text.size()) return out;
  out.reserve(text.size());
  for (size_t i = ascii; i < text.size();) {
    char32_t cp;
    i += NextCodePoint(text, i, cp);
    AppendUtf16(out, UpperCase(cp));
  }
  return out;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca, cb;
    i += NextCodePoint(a, i, ca);
    j += NextCodePoint(b, j, cb);
    ca = UpperCase(ca);
    cb = UpperCase(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return CompareNoCase(a, b) == 0;
}

uint64_t NoCaseHash(std::u16string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (size_t i = 0; i < text.size();) {
    char32_t cp = text[i];
    if (cp < 0x80) {
      ++i;
      if (cp >= 'a' && cp <= 'z') cp -= 32;
    } else {
      i += NextCodePoint(text, i, cp);
      cp = UpperCase(cp);
    }
    hash = (hash ^ cp) * 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace platform
