// Rock Ridge entries of one record and where they go; the time the image
// builder gives what it makes (SOURCE_DATE_EPOCH).
#include <gtest/gtest.h>

#include <string>

#include "engine/krvBuildTime.h"
#include "engine/krvRockRidge.h"

namespace {

using engine::RockRidgeSystemUse;
using engine::TRecordKind;
using engine::TRockRidgeAttributes;

// The signatures of the SUSP entries in a run of bytes.
std::string Signatures(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Byte 2 of an entry is its whole length, head included. A length below 4 ends the walk, which
  // also keeps a zero length from looping forever.
  for (size_t at = 0; at + 4 <= bytes.size() && bytes[at + 2] >= 4; at += bytes[at + 2]) {
    if (!out.empty()) out += ' ';
    out += static_cast<char>(bytes[at]);
    out += static_cast<char>(bytes[at + 1]);
  }
  return out;
}

TEST(RockRidge, EntriesStayInTheRecordOrMoveOnBehindACEEntry) {
  const TRockRidgeAttributes a;
  const struct {
    TRecordKind kind;
    size_t nameBytes;
    size_t room;
    bool rootFirst;
    const char* record;
    const char* continuation;
  } cases[] = {
      {TRecordKind::Entry, 12, 208, false, "PX TF NM", ""},
      {TRecordKind::Entry, 133, 208, false, "PX TF NM", ""},  // exactly fills the room
      {TRecordKind::Entry, 134, 208, false, "PX TF CE", "NM"},
      {TRecordKind::Entry, 255, 208, false, "PX TF CE", "NM NM"},  // 250 bytes, then 5
      {TRecordKind::Entry, 40, 28, false, "CE", "PX TF NM"},  // a long ISO 9660:1999 identifier
      {TRecordKind::Dot, 0, 220, false, "PX TF", ""},
      {TRecordKind::Dot, 0, 220, true, "SP PX TF CE", "ER"},
  };
  // A NM entry is 5 bytes plus its name, and PX and TF together take 70. A name of 133 bytes makes
  // 70 + 138 = 208; with 134 it is 209, one too many, so NM moves out and a CE entry of 28 bytes
  // takes its place.
  for (const auto& k : cases) {
    const engine::TSystemUse use = RockRidgeSystemUse(a, k.kind, std::string(k.nameBytes, 'x'), k.room, k.rootFirst);
    EXPECT_EQ(Signatures(use.Record), k.record) << k.nameBytes << " " << k.room;
    EXPECT_EQ(Signatures(use.Continuations.empty() ? std::vector<uint8_t>() : use.Continuations[0]), k.continuation)
        << k.nameBytes << " " << k.room;
    EXPECT_LE(use.Continuations.size(), 1u);
    EXPECT_LE(use.Record.size(), k.room);
  }
  // The NM entries carry the whole name, all but the last flagged as continued.
  std::string name(255, 'a');
  // The length byte caps an entry at 255, so the first NM holds 250 name bytes and index 250 is
  // the first byte of the second.
  name[250] = 'Z';
  const engine::TSystemUse use = RockRidgeSystemUse(a, TRecordKind::Entry, name, 100, false);
  ASSERT_EQ(use.Continuations.size(), 1u);
  const std::vector<uint8_t>& c = use.Continuations[0];
  // Two entries with 5 bytes of head each: 5 + 250, then 5 + 5.
  ASSERT_EQ(c.size(), 255u + 10u);
  EXPECT_EQ(c[4], 1);  // continued
  EXPECT_EQ(c[255 + 4], 0);
  EXPECT_EQ(c[255 + 5], 'Z');
}

TEST(RockRidge, ContinuationAreasNeverCrossASector) {
  engine::TContinuationPlacer placer;
  EXPECT_EQ(placer.Place(265), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_EQ(placer.Place(1700), (std::pair<int32_t, int32_t>{0, 265}));
  // 265 + 1700 = 1965 bytes are used; 100 more would pass 2048, so this area opens sector 1.
  EXPECT_EQ(placer.Place(100), (std::pair<int32_t, int32_t>{1, 0}));
  EXPECT_EQ(placer.Sectors, 2);
}

TEST(RockRidge, RecordTimesInUtc) {
  EXPECT_EQ(engine::RecordTimeFromUnix(1700000000), (engine::TRecordTime{123, 11, 14, 22, 13, 20, 0}));
  // This second lies in 1811, before the record's year count starts at 1900, so the earliest time
  // is given.
  EXPECT_EQ(engine::RecordTimeFromUnix(-5000000000), (engine::TRecordTime{0, 1, 1, 0, 0, 0, 0}));
}

TEST(SourceDateEpoch, OnlyDecimalSecondsWithinTheCalendarCount) {
  const struct { const char* text; std::optional<int64_t> seconds; } cases[] = {
      {"0", 0}, {"1700000000", 1700000000}, {"253402300799", 253402300799},
      {"", std::nullopt}, {"-1", std::nullopt}, {"17e8", std::nullopt}, {" 1", std::nullopt},
      {"253402300800", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  // 253402300799 is the last second of the year 9999, so one more is refused, as is a number too
  // big for 64 bits.
  for (const auto& k : cases) EXPECT_EQ(engine::ParseSourceDateEpoch(k.text), k.seconds) << k.text;
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1234567890", 1), 0);
  EXPECT_EQ(engine::ImageBuildTime(), 1234567890);
  unsetenv("SOURCE_DATE_EPOCH");
  // 1700000000 is in November 2023 and the value set above in 2009, so a remembered value would
  // fail here.
  EXPECT_GT(engine::ImageBuildTime(), 1700000000);
}

}  // namespace
