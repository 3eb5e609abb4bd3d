// The map of a disc read, in GNU ddrescue's mapfile format: written as
// runs, read back whole, and a map that is not one of this image refused.
#include <gtest/gtest.h>

#include <string>

#include "workflow/ReadMap.h"

namespace {

using workflow::TReadMap;

TEST(ReadMap, WritesRunsAndReadsThemBack) {
  TReadMap map(10);
  map.Set(0, 4, TReadMap::kGood);
  map.Set(4, 2, TReadMap::kBad);
  map.Set(6, 1, TReadMap::kGood);
  const std::string text = map.Text(7, false);
  EXPECT_NE(text.find("0x00003800     ?               1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("0x00000000  0x00002000  +\n0x00002000  0x00001000  -\n0x00003000  0x00000800  +\n"
                      "0x00003800  0x00001800  ?\n"),
            std::string::npos)
      << text;
  TReadMap back;
  std::string error;
  ASSERT_TRUE(TReadMap::Parse(text, 10, back, error)) << error;
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(back.At(i), map.At(i)) << i;
  EXPECT_EQ(back.Runs(TReadMap::kBad), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}}));
}

TEST(ReadMap, TakesDdrescuesStatesAndPartSectorsAsToBeRead) {
  // ddrescue's own states and ranges of any byte length: only sectors a
  // finished range covers whole count as read.
  const std::string text =
      "# Mapfile. Created by GNU ddrescue version 1.27\n"
      "0x1000 * 2\n"
      "0x0000  0x0C00  +\n"   // sector 0 and half of sector 1
      "0x0C00  0x0400  *\n"   // the rest of sector 1: not trimmed
      "0x1000  0x0800  /\n"   // sector 2: not scraped
      "0x1800  0x0900  -\n"   // sector 3 and the start of 4
      "0x2100  0x0700  +\n";  // the rest of sector 4
  TReadMap map;
  std::string error;
  ASSERT_TRUE(TReadMap::Parse(text, 5, map, error)) << error;
  EXPECT_EQ(std::string({map.At(0), map.At(1), map.At(2), map.At(3), map.At(4)}), "+?" "?--");
}

TEST(ReadMap, RefusesWhatIsNoMapOfThisImage) {
  const struct {
    const char* Text;
    const char* Says;
  } cases[] = {
      {"", "covers 0 bytes"},
      {"0x0 +\n0x0 0x1000 +\n", "covers 4096 bytes, the image is 6144"},
      {"0x0 +\n0x0 0x1000 +\n0x1000 0x1000 +\n", "does not follow"},  // past the end
      {"0x0 +\n0x0 0x800 +\n0x1000 0x1000 +\n", "does not follow"},   // a gap
      {"0x0 +\n0x0 0x1800 x\n", "not 'position size status'"},
      {"0x0 +\n0x0 0x1800 + extra\n", "not 'position size status'"},
      {"zero +\n", "does not start with a position"},
      {"0x0 long-status\n", "no status line"},
      {"0x0 +\n0x0 0xFFFFFFFFFFFFFFFFF +\n", "not 'position size status'"},
  };
  for (const auto& c : cases) {
    TReadMap map(3);
    map.Set(0, 3, TReadMap::kGood);
    std::string error;
    EXPECT_FALSE(TReadMap::Parse(c.Text, 3, map, error)) << c.Text;
    EXPECT_NE(error.find(c.Says), std::string::npos) << c.Text << " -> " << error;
    EXPECT_EQ(map.Count(TReadMap::kGood), 3u) << "a refused map leaves the one given as it was";
  }
}

}  // namespace
