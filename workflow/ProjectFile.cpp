/*
 * Converts a compilation to line-based text and back, and moves that text to and from disk.
 * Writing and reading share the same tables of keys, so a flag, boot path or emulation name added
 * to a table is handled in both directions. Loading checks the size, reads the file whole, splits
 * it into lines and hands each key and value to one dispatcher, which fills a scratch project that
 * replaces the caller's only at the end. Saving builds the complete text first and touches the
 * disk only when that succeeded.
 */
#include "workflow/ProjectFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/Text.h"

namespace workflow {
namespace {

constexpr std::string_view kMagic = "ombrel-compilation 1";
// Bounds of what a project may hold: a line holds a disc path and a
// source path of at most PATH_MAX bytes each.
constexpr size_t kLongestLine = 2 * 4096 + 64;
// 64 MiB, compared with the size on disk before the contents are loaded into memory.
constexpr uintmax_t kLargestFile = 64ull << 20;
constexpr size_t kLongestLabel = 128;  // bytes; the views cut it further as they must

// The result is false in every case, so that a caller can set the error and leave in one return
// statement.
bool Fail(std::string& error, size_t line, const std::string& what) {
  error = "line " + std::to_string(line) + ": " + what;
  return false;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// The match is exact, so "Yes" or "yes " is refused, and out keeps its value then.
bool ParseYesNo(std::string_view value, bool& out) {
  if (value == "yes") {
    out = true;
  } else if (value == "no") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// The conversion keeps each byte that is not UTF-8 as a lone U+DC80-U+DCFF.
bool IsValidUtf8(std::string_view text) {
  const std::u16string wide = platform::AnsiToWide(std::string(text));
  // A low surrogate in the escape range is legitimate as the second half of a pair: U+1F480
  // converts to D83D DC80. Without the look at the unit before it, such a character would be taken
  // for a broken byte.
  for (size_t i = 0; i < wide.size(); ++i) {
    const bool escaped = wide[i] >= 0xDC80 && wide[i] <= 0xDCFF;
    const bool paired = i > 0 && wide[i - 1] >= 0xD800 && wide[i - 1] <= 0xDBFF;
    if (escaped && !paired) return false;
  }
  return true;
}

// The yes/no settings, by key.
struct TFlag {
  // Each row of the table sets just one of the three member pointers, which tells which part of
  // the project holds the flag.
  const char* Key;
  bool TProject::*Own;
  bool TCompilationSettings::*Compilation;
  bool TDiscSettings::*Disc;
};

// The order of the rows is the order in which the flags are written; reading accepts them in any
// order.
constexpr TFlag kFlags[] = {
    {"joliet", nullptr, &TCompilationSettings::Joliet, nullptr},
    {"rock-ridge", nullptr, &TCompilationSettings::RockRidge, nullptr},
    {"udf", nullptr, &TCompilationSettings::Udf, nullptr},
    {"iso1999", nullptr, &TCompilationSettings::Iso1999, nullptr},
    {"keep-owners", nullptr, &TCompilationSettings::KeepOwners, nullptr},
    {"follow-links", nullptr, &TCompilationSettings::FollowLinks, nullptr},
    {"boot-info-table", nullptr, &TCompilationSettings::BootInfoTable, nullptr},
    {"hybrid", nullptr, &TCompilationSettings::Hybrid, nullptr},
    {"test-write", nullptr, nullptr, &TDiscSettings::TestWrite},
    {"finalize", nullptr, nullptr, &TDiscSettings::Finalize},
    {"underrun-protection", nullptr, nullptr, &TDiscSettings::BurnProof},
    {"verify", nullptr, nullptr, &TDiscSettings::Verify},
    {"keep-files-on-disc", nullptr, nullptr, &TDiscSettings::KeepFilesOnDisc},
    {"rename-long-names", &TProject::RenameLongNames, nullptr, nullptr},
    {"check-names", &TProject::CheckNames, nullptr, nullptr},
};

// Returns a reference so that the parser can store through it. The last case is taken without a
// test, so a row with no pointer set would dereference a null member pointer.
bool& FlagOf(TProject& project, const TFlag& flag) {
  if (flag.Own) return project.*flag.Own;
  if (flag.Compilation) return project.Compilation.*flag.Compilation;
  return project.Disc.*flag.Disc;
}

// The cast only lets the lookup above be reused; the flag is copied out and nothing is written to
// the const project.
bool FlagOf(const TProject& project, const TFlag& flag) { return FlagOf(const_cast<TProject&>(project), flag); }

bool HasLineBreakOrTab(std::string_view text) { return text.find_first_of("\n\r\t") != std::string_view::npos; }
bool HasLineBreak(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

// One line "entry DISCPATH<TAB>SOURCE".
bool ParseEntry(std::string_view value, size_t line, TProject& project, std::string& error) {
  // The first tab splits the line. A second one stays in the source path and is refused further
  // down.
  const size_t tab = value.find('\t');
  if (tab == std::string_view::npos) return Fail(error, line, "an entry is its disc path, a tab and its source path");
  const std::string discPath(value.substr(0, tab));
  const std::string source(value.substr(tab + 1));
  if (source.empty() || source.front() != '/') return Fail(error, line, "the source path must start with '/'");
  // What a saved project could not hold again (a carriage return) is refused as well.
  if (source.find_first_of(std::string_view("\0\t\r", 3)) != std::string::npos) {
    return Fail(error, line, "the source path holds a character no path can hold");
  }
  // The disc path is worked out again from the source, and the one in the line only has to agree
  // with it. A source of "/" gives "/" and "/home/.." gives "/..", neither of which is a name an
  // entry could carry on the disc.
  const std::string expected = DiscPathOf(source);
  if (expected == "/" || expected == "/..") return Fail(error, line, "the source path names no file or folder");
  if (discPath != expected) {
    return Fail(error, line, "the disc path must be '" + expected + "': each entry lands in the root under its own name");
  }
  project.Paths.push_back(source);
  return true;
}

// 'text', built by appending (GCC 12 at -O3 warns falsely on joining a
// one-character literal to a temporary).
std::string InQuotes(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('\'');
  quoted.append(text);
  quoted.push_back('\'');
  return quoted;
}

// Paths of boot files beside the BIOS image, kept as it is.
struct TBootPath {
  const char* Key;
  const char* What;
  std::string TCompilationSettings::*Field;
};
const TBootPath kBootPaths[] = {
    {"boot-catalog", "the boot catalog path", &TCompilationSettings::BootCatalog},
    {"efi-boot", "the EFI boot image path", &TCompilationSettings::EfiBootImage},
    {"hybrid-mbr", "the MBR boot code path", &TCompilationSettings::HybridMBR},
};

const std::pair<const char*, TBootEmulation> kEmulations[] = {
    {"auto", TBootEmulation::Auto}, {"none", TBootEmulation::None}, {"floppy", TBootEmulation::Floppy}};

// A decimal number of up to 9 digits.
std::optional<uint32_t> ParseNumber(std::string_view text) {
  // Nine digits reach at most 999,999,999, which fits 32 bits, so the loop below cannot overflow.
  // Leading zeros count towards the nine, and signs or spaces are refused.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  uint32_t n = 0;
  for (char ch : text) n = n * 10 + static_cast<uint32_t>(ch - '0');
  return n;
}

// Tries the keys with rules of their own first, then the flag table. A setting given twice keeps
// its last value, while each entry line adds a path. An unknown key is an error rather than being
// skipped, so a misspelt setting does not go unnoticed.
bool ParseLine(std::string_view key, std::string_view value, size_t line, TProject& project, std::string& error) {
  if (key == "entry") return ParseEntry(value, line, project, error);
  if (key == "label") {
    if (value.size() > kLongestLabel) {
      return Fail(error, line, "the label is longer than " + std::to_string(kLongestLabel) + " bytes");
    }
    // Paths are the file system's bytes; the label is text.
    if (!IsValidUtf8(value)) return Fail(error, line, "the label is not UTF-8 text");
    if (HasLineBreakOrTab(value)) return Fail(error, line, "the label holds a tab or a carriage return");
    // The conversion comes after the UTF-8 check because it would otherwise carry broken bytes
    // along as lone surrogates.
    project.Compilation.Label = platform::AnsiToWide(std::string(value));
    return true;
  }
  if (key == "boot-image") {
    // An empty value is accepted and leaves the path empty; the emptiness test also guards
    // front().
    if (!value.empty() && value.front() != '/') return Fail(error, line, "the boot image path must start with '/'");
    if (HasLineBreak(value)) return Fail(error, line, "the boot image path holds a carriage return");
    project.Compilation.BootImage = std::string(value);
    return true;
  }
  for (const TBootPath& path : kBootPaths) {
    if (key != path.Key) continue;
    if (!value.empty() && value.front() != '/') return Fail(error, line, std::string(path.What) + " must start with '/'");
    if (HasLineBreak(value)) return Fail(error, line, std::string(path.What) + " holds a carriage return");
    project.Compilation.*path.Field = std::string(value);
    return true;
  }
  if (key == "boot-load-size") {
    const auto sectors = ParseNumber(value);
    // The range is tested on the 32-bit number, before the cast to 16 bits could turn 65537 into
    // 1.
    if (!sectors || *sectors < 1 || *sectors > 0xFFFF) {
      return Fail(error, line, "'boot-load-size' takes 1 to 65535 sectors, not " + InQuotes(value));
    }
    project.Compilation.BootLoadSectors = static_cast<uint16_t>(*sectors);
    return true;
  }
  if (key == "boot-emulation") {
    for (const auto& [name, emulation] : kEmulations) {
      if (value != name) continue;
      project.Compilation.BootEmulation = emulation;
      return true;
    }
    return Fail(error, line, "'boot-emulation' takes auto, none or floppy, not " + InQuotes(value));
  }
  for (const TFlag& flag : kFlags) {
    if (key != flag.Key) continue;
    // The value is stored directly in the project being read. A refused value stores nothing, and
    // the failure ends the whole parse.
    if (!ParseYesNo(value, FlagOf(project, flag))) {
      return Fail(error, line, InQuotes(key) + " takes yes or no, not " + InQuotes(value));
    }
    return true;
  }
  return Fail(error, line, "unknown setting " + InQuotes(key));
}

}  // namespace

// Takes the last component after dropping trailing slashes: "/home/me/Photos/" gives "/Photos",
// and a bare "Photos" gives the same. At least one character is kept, so "/" stays "/" and nothing
// is appended after its slash.
std::string DiscPathOf(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  // Appended, not joined to a temporary (GCC 12's false -Wrestrict at -O3).
  std::string disc = "/";
  disc.append(trimmed, slash == std::string::npos ? 0 : slash + 1);
  return disc;
}

// The caller's text is assigned at the very end, so a failure leaves it as it was.
bool ProjectText(const TProject& project, std::string& text, std::string& error) {
  std::ostringstream out;
  out << kMagic << "\n";
  const std::string label = platform::WideToAnsi(project.Compilation.Label);
  // A line break inside a value would start a new line that the parser takes for another setting,
  // hence the checks before values are written.
  if (HasLineBreakOrTab(label)) {
    error = "the label holds a line break or a tab, which a project cannot keep";
    return false;
  }
  out << "label " << label << "\n";
  if (HasLineBreak(project.Compilation.BootImage)) {
    error = "the boot image path holds a line break, which a project cannot keep";
    return false;
  }
  if (!project.Compilation.BootImage.empty()) out << "boot-image " << project.Compilation.BootImage << "\n";
  for (const TBootPath& path : kBootPaths) {
    const std::string& value = project.Compilation.*path.Field;
    if (HasLineBreak(value)) {
      error = std::string(path.What) + " holds a line break, which a project cannot keep";
      return false;
    }
    if (!value.empty()) out << path.Key << " " << value << "\n";
  }
  // Load size and emulation are written only when they differ from a default-constructed object.
  // The parser starts from such an object too, so a line left out reads back as the default.
  const TCompilationSettings defaults;
  if (project.Compilation.BootLoadSectors != defaults.BootLoadSectors) {
    out << "boot-load-size " << project.Compilation.BootLoadSectors << "\n";
  }
  for (const auto& [name, emulation] : kEmulations) {
    if (emulation == project.Compilation.BootEmulation && emulation != defaults.BootEmulation) {
      out << "boot-emulation " << name << "\n";
    }
  }
  // Flags are written even at their default values, so a saved project keeps its choices should a
  // default change.
  for (const TFlag& flag : kFlags) out << flag.Key << " " << YesNo(FlagOf(project, flag)) << "\n";
  for (const std::string& path : project.Paths) {
    // The emptiness test must come first, since front() on an empty string is undefined.
    if (path.empty() || path.front() != '/' || HasLineBreakOrTab(path)) {
      error = "'" + path + "' cannot be kept in a project: it is not a full path or holds a line break or a tab";
      return false;
    }
    out << "entry " << DiscPathOf(path) << "\t" << path << "\n";
  }
  text = out.str();
  return true;
}

bool ParseProject(std::string_view text, TProject& project, std::string& error) {
  TProject read;
  size_t number = 0;
  size_t start = 0;
  bool sawMagic = false;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // On a last line without a newline this steps past the end of the text, which ends the loop.
    start = end + 1;
    ++number;
    // Accepts files with CRLF line ends. One carriage return is dropped; a further one stays in
    // the value, where the checks for it apply.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine) return Fail(error, number, "the line is too long");
    // Blank lines and comments may stand even before the opening line, and they are counted, so
    // the numbers in errors match what an editor shows.
    if (line.empty() || line.front() == '#') continue;
    if (!sawMagic) {
      // The whole line is compared, the format number included, so "ombrel-compilation 2" is
      // refused.
      if (line != kMagic) return Fail(error, number, "this is no Ombrel compilation (it must begin with '" +
                                                         std::string(kMagic) + "')");
      sawMagic = true;
      continue;
    }
    // Only the first space separates, so "label My Volume" has the value "My Volume". Without a
    // space the whole line is the key and the value is empty.
    const size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (!ParseLine(key, value, number, read, error)) return false;
  }
  if (!sawMagic) {
    error = "the file is empty: no Ombrel compilation";
    return false;
  }
  project = std::move(read);
  return true;
}

bool SaveProject(const std::string& file, const TProject& project, std::string& error) {
  std::string text;
  if (!ProjectText(project, text, error)) return false;
  // Written beside the file and put in its place only when whole.
  const std::string partial = file + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing brings out write errors, such as a full disk, while the stream's state can still be
    // tested.
    out.flush();
    if (!out) {
      error = "cannot write '" + partial + "'";
      std::remove(partial.c_str());
      return false;
    }
  }
  std::error_code failed;
  // The block above has closed the stream, so the rename moves a finished file. When it fails, the
  // partial file is removed and the error is reported.
  std::filesystem::rename(partial, file, failed);
  if (failed) {
    error = "cannot save '" + file + "': " + failed.message();
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

bool LoadProject(const std::string& file, TProject& project, std::string& error) {
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(file, failed);
  if (failed) {
    error = "cannot open '" + file + "': " + failed.message();
    return false;
  }
  if (size > kLargestFile) {
    error = "'" + file + "' is too large for a compilation";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that did not open has its fail bit set here. An empty file sets that bit on the string
  // stream instead, so it passes and the parser reports it as empty.
  if (!in && !in.eof()) {
    error = "cannot read '" + file + "'";
    return false;
  }
  if (!ParseProject(text.str(), project, error)) {
    error = file + ": " + error;
    return false;
  }
  return true;
}

}  // namespace workflow
