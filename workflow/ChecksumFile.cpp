/*
 * Finds the digest an image file is expected to have; no hashing happens here. ExpectedDigestFor
 * works from what the caller supplies, either a checksum file or a digest as text, while
 * FindChecksumBeside looks through likely files in the image's folder. Both load a file with
 * ReadSmallFile, split it with ParseChecksums and let EntryFor pick the entry for the image. An
 * entry with an empty name is a digest that stood alone, and it serves as a fallback for whatever
 * image is asked about.
 */
#include "workflow/ChecksumFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace workflow {
namespace {

// A checksum file larger than this is no checksum file.
constexpr off_t kMaxChecksumFileBytes = 16 << 20;

// Plain ranges do not depend on the locale and, unlike std::isxdigit, accept a negative char.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string Lower(std::string_view hex) {
  std::string text(hex);
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The length alone decides the algorithm, so 64 digits mean SHA-256. all_of is true for empty
// text, which leaves length 0 to AlgorithmOfHexLength.
std::optional<TDigestAlgorithm> DigestAlgorithm(std::string_view hex) {
  if (!std::all_of(hex.begin(), hex.end(), IsHexDigit)) return std::nullopt;
  return AlgorithmOfHexLength(hex.size());
}

// coreutils marks a name holding a backslash or a line break with a
// leading backslash and escapes them as \\ and \n.
std::optional<std::string> Unescaped(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    // Steps onto the escaped character; a backslash at the very end has none and voids the name.
    if (++i == name.size()) return std::nullopt;
    if (name[i] == '\\') {
      out += '\\';
    } else if (name[i] == 'n') {
      out += '\n';
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// "HEX  NAME", "HEX *NAME" (binary mode), a leading backslash for escaped names.
std::optional<TChecksumEntry> CoreutilsLine(std::string_view line) {
  // The marker stands before the digest, so it must go before the hex digits are measured.
  const bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  const size_t space = line.find(' ');
  // Ensures that the character after the space exists before it is read below. The name may still
  // be empty here and is checked separately.
  if (space == std::string_view::npos || space + 2 > line.size()) return std::nullopt;
  const std::string_view hex = line.substr(0, space);
  const auto algorithm = DigestAlgorithm(hex);
  if (!algorithm || (line[space + 1] != ' ' && line[space + 1] != '*')) return std::nullopt;
  std::string_view name = line.substr(space + 2);
  if (name.empty()) return std::nullopt;
  // Without the marker, backslashes in a name are literal and must stay as they are.
  std::optional<std::string> unescaped = escaped ? Unescaped(name) : std::optional<std::string>(std::string(name));
  if (!unescaped) return std::nullopt;
  return TChecksumEntry{*algorithm, Lower(hex), std::move(*unescaped)};
}

// "SHA256 (NAME) = HEX", as the BSD tools and coreutils' --tag write it.
std::optional<TChecksumEntry> BsdLine(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, TDigestAlgorithm>, 4> kTags = {{
      {"MD5 (", TDigestAlgorithm::MD5},
      {"SHA1 (", TDigestAlgorithm::SHA1},
      {"SHA256 (", TDigestAlgorithm::SHA256},
      {"SHA512 (", TDigestAlgorithm::SHA512},
  }};
  for (const auto& [tag, algorithm] : kTags) {
    if (!line.starts_with(tag)) continue;
    // Searches from the end because a name may contain the separator itself: "MD5 (a) = b) = HEX"
    // yields the name "a) = b".
    const size_t close = line.rfind(") = ");
    if (close == std::string_view::npos || close < tag.size()) return std::nullopt;
    const std::string_view name = line.substr(tag.size(), close - tag.size());
    const std::string_view hex = line.substr(close + 4);
    // An empty optional differs from every algorithm, so this one comparison rejects non-hex text,
    // an unknown length and a digest that does not fit its tag.
    if (name.empty() || DigestAlgorithm(hex) != algorithm) return std::nullopt;
    return TChecksumEntry{algorithm, Lower(hex), std::string(name)};
  }
  return std::nullopt;
}

std::string_view LastComponent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
  struct stat st;
  // Asking for a regular file keeps directories and pipes out; opening a pipe could block.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "cannot read the checksum file '" + path + "'";
    return false;
  }
  // Checked before reading, so an oversized file is never loaded. A file of exactly 16777216 bytes
  // still passes.
  if (st.st_size > kMaxChecksumFileBytes) {
    error = "'" + path + "' is too large for a checksum file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A failed open sets the fail bit without the end-of-file bit, and is caught here. An empty file
  // passes and gives empty text.
  if (!in.good() && !in.eof()) {
    error = "cannot read the checksum file '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace

bool IsDigestText(std::string_view text) { return DigestAlgorithm(Trimmed(text)).has_value(); }

// Tries each line as a lone digest, then in BSD form, then in coreutils form. Blank lines,
// comments and lines that fit no form are skipped without an error, and entries keep the file's
// order.
std::vector<TChecksumEntry> ParseChecksums(std::string_view text) {
  std::vector<TChecksumEntry> entries;
  while (!text.empty()) {
    // find gives npos on a last line without a line break; min turns that into the rest of the
    // text, and the next min stops the removal at the end.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // Only the carriage return is cut, because the parsers below get the untrimmed line and blanks
    // can belong to a name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (const auto algorithm = DigestAlgorithm(trimmed)) {
      entries.push_back({*algorithm, Lower(trimmed), {}});
    } else if (auto bsd = BsdLine(line)) {
      entries.push_back(std::move(*bsd));
    } else if (auto coreutils = CoreutilsLine(line)) {
      entries.push_back(std::move(*coreutils));
    }
  }
  return entries;
}

// A named entry beats a lone digest wherever each stands. Only the last path component is
// compared, so "sub/disc.iso" matches "disc.iso"; fileName must therefore come without a folder.
// The result is a copy and does not depend on the vector.
std::optional<TChecksumEntry> EntryFor(const std::vector<TChecksumEntry>& entries, std::string_view fileName) {
  const TChecksumEntry* named = nullptr;
  const TChecksumEntry* bare = nullptr;
  for (const TChecksumEntry& entry : entries) {
    if (entry.Name.empty()) {
      if (!bare) bare = &entry;
      continue;
    }
    if (LastComponent(entry.Name) != fileName) continue;
    // Among matching names the greatest algorithm value wins; the strict comparison keeps the
    // first of equals.
    if (!named || entry.Algorithm > named->Algorithm) named = &entry;
  }
  if (named) return *named;
  if (bare) return *bare;
  return std::nullopt;
}

bool ExpectedDigestFor(const std::string& checksum, const std::string& imagePath, TExpectedDigest& expected,
                       std::string& error) {
  const std::string name(LastComponent(imagePath));
  struct stat st;
  // An existing path takes precedence, even if its name looks like a digest. Only when stat fails
  // is the text itself tried as one. On failure expected is left untouched and error is set.
  if (stat(checksum.c_str(), &st) != 0) {
    const std::string_view digest = Trimmed(checksum);
    if (const auto algorithm = DigestAlgorithm(digest)) {
      expected = {{*algorithm, Lower(digest), {}}, "the digest given"};
      return true;
    }
    error = "'" + checksum + "' is neither a checksum file nor a digest of 32, 40, 64 or 128 hexadecimal digits";
    return false;
  }
  std::string text;
  if (!ReadSmallFile(checksum, text, error)) return false;
  // The parsed vector is gone after this statement, which is fine because EntryFor returns a copy.
  const std::optional<TChecksumEntry> entry = EntryFor(ParseChecksums(text), name);
  if (!entry) {
    error = "the checksum file '" + checksum + "' holds no digest for " + name;
    return false;
  }
  expected = {*entry, std::string(LastComponent(checksum))};
  return true;
}

// The first candidate with an entry for the image wins, so order is priority: for "disc.iso",
// "disc.iso.sha256" comes before the other suffixes and those before the shared lists. Finding
// nothing is no error.
std::optional<TExpectedDigest> FindChecksumBeside(const std::string& imagePath) {
  const size_t slash = imagePath.rfind('/');
  // Keeps the trailing slash, or stays empty for a bare name, so that joining gives a path
  // relative to the working directory.
  const std::string folder = slash == std::string::npos ? std::string() : imagePath.substr(0, slash + 1);
  const std::string name = imagePath.substr(slash == std::string::npos ? 0 : slash + 1);
  std::vector<std::string> candidates;
  for (const char* suffix : {".sha256", ".sha512", ".sha1", ".md5"}) candidates.push_back(name + suffix);
  for (const char* list : {"SHA256SUMS", "SHA512SUMS", "SHA1SUMS", "MD5SUMS", "sha256sum.txt", "sha512sum.txt",
                           "sha1sum.txt", "md5sum.txt", "SHA256SUMS.txt", "SHA512SUMS.txt"}) {
    candidates.emplace_back(list);
  }
  for (const std::string& candidate : candidates) {
    const std::string path = folder + candidate;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string text;
    std::string error;
    // An unreadable or oversized candidate is passed over and its message dropped; the search goes
    // on.
    if (!ReadSmallFile(path, text, error)) continue;
    if (auto entry = EntryFor(ParseChecksums(text), name)) return TExpectedDigest{*entry, candidate};
  }
  return std::nullopt;
}

std::string ImageName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// For "/d/disc.iso" and a source of "SHA256SUMS" the text ends in "of disc.iso from SHA256SUMS";
// for a digest passed as text it ends in "from the digest given".
std::string DigestWords(const TExpectedDigest& expected, const std::string& imagePath) {
  return std::string(DigestName(expected.Entry.Algorithm)) + " of " + ImageName(imagePath) + " from " +
         expected.Source;
}

}  // namespace workflow
