// Published checksums of an image: a checksum file in the coreutils format
// ("HEX  NAME" or "HEX *NAME", the algorithm told by the digest's length:
// MD5, SHA-1, SHA-256, SHA-512), in the BSD format ("SHA256 (NAME) = HEX"),
// or a bare digest. What a checksum file says is untrusted: every line is
// checked, and a line that is none of these is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workflow/Digest.h"

namespace workflow {

struct TChecksumEntry {
  TDigestAlgorithm Algorithm = TDigestAlgorithm::SHA256;
  std::string Hex;   // lower case
  std::string Name;  // empty for a bare digest, which stands for any file
};

// Every checksum line of the text, in order.
std::vector<TChecksumEntry> ParseChecksums(std::string_view text);

// The entry for a file of that name: a line naming it (a path whose last
// component is the name counts, "./x.iso" and "images/x.iso" for
// "x.iso"), else a bare digest. Of several lines for the file, the one of
// the strongest algorithm.
std::optional<TChecksumEntry> EntryFor(const std::vector<TChecksumEntry>& entries, std::string_view fileName);

// The digest an image is expected to have and where it comes from.
struct TExpectedDigest {
  TChecksumEntry Entry;
  std::string Source;  // the checksum file's name ("SHA256SUMS"), or "the digest given"
};

// What --checksum gives: a file of checksums, or a digest typed or pasted
// (hexadecimal of one of the four lengths). False with the reason in
// error when it names neither or holds no line for the image.
bool ExpectedDigestFor(const std::string& checksum, const std::string& imagePath, TExpectedDigest& expected,
                       std::string& error);

// A checksum file beside the image that lists it (x.iso.sha256, x.iso.sha512,
// x.iso.sha1, x.iso.md5, SHA256SUMS, SHA512SUMS, SHA1SUMS, MD5SUMS and their
// lower-case and .txt forms), in that order; none when no file there lists it.
std::optional<TExpectedDigest> FindChecksumBeside(const std::string& imagePath);

// The last component of a path ("x.iso" of "/isos/x.iso").
std::string ImageName(const std::string& path);
// What an image is checked against, in words: "SHA-256 of x.iso from SHA256SUMS".
std::string DigestWords(const TExpectedDigest& expected, const std::string& imagePath);

// Whether the text is a digest of one of the four lengths (hexadecimal).
bool IsDigestText(std::string_view text);

}  // namespace workflow
