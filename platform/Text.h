// Text in the system code page (UTF-8 on Linux) and in UTF-16, and the two
// wide comparisons the engine relies on.
//
// Linux file names are byte strings that need not be valid UTF-8. So that a
// name found by a folder search can always be opened again from its wide
// form, every byte of an invalid sequence maps to a lone surrogate
// U+DC80..U+DCFF and back ("surrogate escape").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// System code page (UTF-8, surrogate-escaped bytes) to UTF-16.
std::u16string AnsiToWide(std::string_view text);
// UTF-16 to the system code page; lone surrogates U+DC80..U+DCFF become the
// byte they escape, other lone surrogates become U+FFFD.
std::string WideToAnsi(std::u16string_view text);

// Compares with the collation of the process locale (the thread locale of
// the engine), case-sensitively: -1, 0 or 1.
int CompareLocale(std::u16string_view a, std::u16string_view b);

// Case-insensitive comparison with the C library's wide upper-casing of a
// UTF-8 locale, independent of the process locale: -1, 0 or 1.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// A hash of the text's upper-cased code points: texts EqualNoCase finds
// equal hash alike (made without a copy of the text).
uint64_t NoCaseHash(std::u16string_view text);

// Upper-cases one code point (surrogates and unmapped code points unchanged).
char32_t UpperCase(char32_t c);
// Upper-cases every code point of a UTF-16 text.
std::u16string UpperCase(std::u16string_view text);

}  // namespace platform
