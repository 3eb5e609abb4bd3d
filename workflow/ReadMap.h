// Which sectors of a disc read into an image were read, found bad or not
// tried yet, kept beside the image in GNU ddrescue's mapfile format so that
// a later read (--resume) and people's own rescue tools take it up. The
// map is read from a file a user or another tool may have written: every
// line is checked, and a map that does not cover exactly the image's
// length is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workflow {

class TReadMap {
 public:
  static constexpr char kUntried = '?';
  static constexpr char kGood = '+';
  static constexpr char kBad = '-';

  explicit TReadMap(uint32_t sectors = 0) : states_(sectors, kUntried) {}

  uint32_t Sectors() const { return static_cast<uint32_t>(states_.size()); }
  char At(uint32_t sector) const { return states_[sector]; }
  void Set(uint32_t first, uint32_t count, char state);
  uint64_t Count(char state) const;
  // Runs of sectors in one state: (first sector, count).
  std::vector<std::pair<uint32_t, uint32_t>> Runs(char state) const;

  // The map as ddrescue writes it: comments, the status line (where the
  // read stands and whether it finished), then one line per run of
  // sectors in one state, positions and sizes in bytes.
  std::string Text(uint32_t currentSector, bool finished) const;
  // Reads a map of an image of `sectors` sectors. A sector counts as read
  // only when a finished ('+') range covers it whole; one in a bad ('-')
  // range is bad; any other ('?', '*', '/') is to be read again. False
  // with the reason when the text is no mapfile of that length.
  static bool Parse(std::string_view text, uint32_t sectors, TReadMap& map, std::string& error);

 private:
  std::vector<char> states_;
};

}  // namespace workflow
