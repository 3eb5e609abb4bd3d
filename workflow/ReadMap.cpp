/*
 * Keeps one status character per sector of an image and converts that array to and from a text map
 * of byte ranges. Writing merges equal neighbours into one line each. Parsing requires ranges that
 * follow each other without gap or overlap and add up to exactly the image's length, so a map made
 * for another size is refused. Sector numbers are used inside and byte positions in the text, with
 * 2048 bytes as the factor between them.
 */
#include "workflow/ReadMap.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace workflow {
namespace {

constexpr uint64_t kSector = 2048;

// Pads to eight digits and grows beyond them for larger values; 16 digits with the prefix and the
// terminator still fit the buffer.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
  return text;
}

// One whitespace-separated field, moved past.
std::string_view Field(std::string_view& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(at);
  // When no blank follows, find_first_of returns npos, and the minimum turns that into the rest of
  // the line.
  const size_t end = std::min(line.find_first_of(" \t"), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// Takes decimal, or hexadecimal after 0x. The number must use up the whole text, so "12k", a lone
// "0x" and a value beyond 64 bits are refused.
bool Number(std::string_view text, uint64_t& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size();
}

bool IsStatus(std::string_view text) {
  return text.size() == 1 && std::string_view("?*/-+").find(text[0]) != std::string_view::npos;
}

}  // namespace

void TReadMap::Set(uint32_t first, uint32_t count, char state) {
  // The sum is formed in 64 bits so that it cannot wrap, then cut to the map's size; a range
  // wholly outside changes nothing.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + count, states_.size()));
  if (first < end) std::fill(states_.begin() + first, states_.begin() + end, state);
}

uint64_t TReadMap::Count(char state) const {
  return static_cast<uint64_t>(std::count(states_.begin(), states_.end(), state));
}

std::vector<std::pair<uint32_t, uint32_t>> TReadMap::Runs(char state) const {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  // Jumps from run to run: for the states ++--+ and '-' it returns the single pair (2, 2), first
  // sector and count.
  for (uint32_t i = 0; i < Sectors();) {
    uint32_t end = i + 1;
    while (end < Sectors() && states_[end] == states_[i]) ++end;
    if (states_[i] == state) runs.emplace_back(i, end - i);
    i = end;
  }
  return runs;
}

std::string TReadMap::Text(uint32_t currentSector, bool finished) const {
  std::string text = "# Mapfile of a disc read into an image, in GNU ddrescue's format (sectors of 2048 bytes)\n";
  if (finished) text += "# Finished\n";
  text += "# current_pos  current_status  current_pass\n";
  // The position is in bytes: sector 16 is written as 0x00008000.
  text += Hex(uint64_t{currentSector} * kSector) + "     " + (finished ? "+" : "?") + "               1\n";
  text += "#      pos        size  status\n";
  for (uint32_t i = 0; i < Sectors();) {
    uint32_t end = i + 1;
    while (end < Sectors() && states_[end] == states_[i]) ++end;
    text += Hex(uint64_t{i} * kSector) + "  " + Hex(uint64_t{end - i} * kSector) + "  " + states_[i] + "\n";
    i = end;
  }
  return text;
}

bool TReadMap::Parse(std::string_view text, uint32_t sectors, TReadMap& map, std::string& error) {
  TReadMap parsed(sectors);
  const uint64_t length = uint64_t{sectors} * kSector;
  bool statusLine = false;
  uint64_t covered = 0;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber) + " of the map";
    uint64_t position = 0;
    if (!Number(Field(line), position)) {
      error = where + " does not start with a position";
      return false;
    }
    const std::string_view second = Field(line);
    // The first line that is neither blank nor a comment is the status line. Its position must be
    // a number and its status one character, but neither is kept.
    if (!statusLine) {  // current_pos current_status [current_pass]
      statusLine = true;
      if (second.size() != 1) {
        error = where + " is no status line";
        return false;
      }
      continue;
    }
    uint64_t size = 0;
    const std::string_view status = Field(line);
    // The calls consume the line from left to right, so the last one finds something only when
    // there is a fourth field.
    if (!Number(second, size) || !IsStatus(status) || !Field(line).empty()) {
      error = where + " is not 'position size status'";
      return false;
    }
    // The size is compared with what is left of the image instead of adding it to the position,
    // since that sum could overflow for huge numbers.
    if (position != covered || size == 0 || size > length - std::min(length, position)) {
      error = where + " does not follow the line before it inside the image's " + std::to_string(length) + " bytes";
      return false;
    }
    covered = position + size;
    // Whole sectors only: a range that ends inside a sector leaves it to be read.
    const uint64_t first = (position + kSector - 1) / kSector;
    const uint64_t last = covered / kSector;
    if (status[0] == kGood && last > first) {
      parsed.Set(static_cast<uint32_t>(first), static_cast<uint32_t>(last - first), kGood);
    } else if (status[0] == kBad) {
      // Bad ranges round outwards where good ones round inwards. For position 1000 and size 4096,
      // good marks sector 1 alone, while bad marks sectors 0 to 2, so a sector only partly good is
      // not taken as read. Other statuses leave the sectors as the new map had them.
      const uint64_t from = position / kSector;
      const uint64_t to = (covered + kSector - 1) / kSector;
      parsed.Set(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), kBad);
    }
  }
  if (!statusLine || covered != length) {
    error = "the map covers " + std::to_string(covered) + " bytes, the image is " + std::to_string(length) +
            " bytes long: it is the map of another read";
    return false;
  }
  // The caller's map is replaced only here, after the whole text has passed.
  map = std::move(parsed);
  return true;
}

}  // namespace workflow
