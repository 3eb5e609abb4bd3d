// Checksum files published beside images (--checksum, the file found
// beside an image): whatever the text, every entry read is a digest of a
// known length in lower-case hexadecimal, and the entry picked for a name
// is one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "workflow/ChecksumFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<workflow::TChecksumEntry> entries = workflow::ParseChecksums(text);
  for (const workflow::TChecksumEntry& entry : entries) {
    if (entry.Hex.size() != workflow::DigestHexLength(entry.Algorithm)) std::abort();
    for (const char c : entry.Hex) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    }
  }
  const auto picked = workflow::EntryFor(entries, "x.iso");
  if (picked && picked->Name != "" && !std::string_view(picked->Name).ends_with("x.iso")) std::abort();
  if (!entries.empty() && entries.front().Name.empty() && !picked) std::abort();
  return 0;
}
