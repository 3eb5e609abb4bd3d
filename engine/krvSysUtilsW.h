// Helpers on null-terminated UTF-16 text, for the fixed-size text fields of
// the engine's records.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

// Length in code units.
size_t WStrLen(const char16_t* s);
// Copies at most capacity - 1 code units and always terminates (capacity
// counts the terminator). Returns dest.
char16_t* WStrLCopy(char16_t* dest, const char16_t* source, size_t capacity);
// Appends source, keeping the total within capacity code units.
char16_t* WStrLCat(char16_t* dest, const char16_t* source, size_t capacity);
// First occurrence of needle in text, or null when either is empty.
const char16_t* WStrPos(const char16_t* text, const char16_t* needle);
// Upper-cases in place.
char16_t* WStrUpper(char16_t* s);
// Compares with the thread locale, case-sensitively: -1, 0 or 1.
int WStrComp(const char16_t* a, const char16_t* b);
// The same on at most the first maxLength code units of each.
int WStrLComp(const char16_t* a, const char16_t* b, size_t maxLength);

// Narrow counterpart of WStrLCopy for the records' fixed narrow fields.
char* StrLCopy(char* dest, std::string_view source, size_t capacity);

}  // namespace engine
