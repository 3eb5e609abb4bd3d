// Rock Ridge read back from crafted records: a name in pieces across
// continuation areas, PX and TF in their forms, and entries that lie about
// their lengths or send the reader round in circles, each refused without
// reading past the volume.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/krvCommonLib.h"
#include "engine/krvRockRidge.h"
#include "engine/krvRockRidgeReader.h"
#include "engine/krvTreeTypes.h"

namespace {

using engine::TRockRidgeReader;
using engine::TRockRidgeRecord;
using Bytes = std::vector<uint8_t>;

// (Sized first and copied into: GCC 12 at -O3 warns falsely on inserting
// into a vector of four bytes.)
Bytes Entry(const char (&signature)[3], const Bytes& body) {
  Bytes e(4 + body.size());
  e[0] = static_cast<uint8_t>(signature[0]);
  e[1] = static_cast<uint8_t>(signature[1]);
  e[2] = static_cast<uint8_t>(e.size());
  e[3] = 1;
  if (!body.empty()) std::memcpy(e.data() + 4, body.data(), body.size());
  return e;
}

Bytes Both32(uint32_t v) {
  Bytes b(8);
  engine::PutLE32(b.data(), v);
  engine::PutBE32(b.data() + 4, v);
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  const size_t at = a.size();
  a.resize(at + b.size());
  if (!b.empty()) std::memcpy(a.data() + at, b.data(), b.size());
  return a;
}

Bytes NM(uint8_t flags, const std::string& part) {
  Bytes body = {flags};
  body.insert(body.end(), part.begin(), part.end());
  return Entry("NM", body);
}

Bytes CE(uint32_t sector, uint32_t offset, uint32_t length) {
  return Entry("CE", Both32(sector) + Both32(offset) + Both32(length));
}

Bytes PX(uint32_t mode, uint32_t uid, uint32_t gid, bool withSerial) {
  Bytes body = Both32(mode) + Both32(1) + Both32(uid) + Both32(gid);
  if (withSerial) body = body + Both32(77);
  return Entry("PX", body);
}

// A directory record named `id` whose System Use field holds `systemUse`.
Bytes Record(const std::string& id, const Bytes& systemUse) {
  const size_t pad = id.size() % 2 == 0 ? 1 : 0;
  Bytes r(33 + id.size() + pad, 0);
  r[32] = static_cast<uint8_t>(id.size());
  std::memcpy(r.data() + 33, id.data(), id.size());
  r.insert(r.end(), systemUse.begin(), systemUse.end());
  r[0] = static_cast<uint8_t>(r.size());
  return r;
}

// A volume of 100 sectors, zero but where a test puts bytes.
struct Volume {
  static constexpr uint32_t kSectors = 100;
  std::map<uint32_t, Bytes> sectors;
  int reads = 0;
  engine::TSectorSource source = [this](uint32_t lba, uint32_t count, uint8_t* buffer) {
    ++reads;
    if (uint64_t{lba} + count > kSectors) return false;
    for (uint32_t i = 0; i < count; ++i) {
      Bytes& s = sectors[lba + i];
      s.resize(engine::kSectorSize);
      std::memcpy(buffer + size_t{i} * engine::kSectorSize, s.data(), s.size());
    }
    return true;
  };
  void Put(uint32_t sector, uint32_t offset, const Bytes& bytes) {
    Bytes& s = sectors[sector];
    s.resize(engine::kSectorSize);
    std::memcpy(s.data() + offset, bytes.data(), bytes.size());
  }
  TRockRidgeRecord Read(const Bytes& record, uint8_t skip = 0) {
    TRockRidgeReader reader(source, kSectors);
    reader.SetSkipBytes(skip);
    return reader.Read(record.data(), record.size());
  }
};

TEST(RockRidgeReader, NameComesTogetherFromItsPiecesAcrossContinuationAreas) {
  Volume v;
  v.Put(40, 100, NM(1, "def") + CE(41, 2000, 8 + 12) + NM(1, "ghi"));
  v.Put(41, 2000, NM(0, "jkl") + Entry("TF", {0x02, 126, 5, 6, 7, 8, 9, 0}));
  const TRockRidgeRecord r =
      v.Read(Record("ABC.;1", PX(0100750, 1000, 100, true) + NM(1, "abc") + CE(40, 100, 8 + 28 + 8)));
  ASSERT_EQ(r.Problem, "");
  EXPECT_TRUE(r.HasEntries);
  EXPECT_TRUE(r.HasName);
  EXPECT_EQ(r.Name, "abcdefghijkl");
  EXPECT_TRUE(r.HasAttributes);
  EXPECT_EQ(r.Mode, 0100750u);
  EXPECT_EQ(r.Uid, 1000u);
  EXPECT_EQ(r.Gid, 100u);
  EXPECT_EQ(r.Modified, 1778051289);  // 2026-05-06 07:08:09 UTC
  EXPECT_FALSE(r.Accessed);
  EXPECT_EQ(v.reads, 2);
}

// What the writer of our own volumes records reads back the same: a name of
// 255 bytes in two NM entries of a continuation area, and symbolic links of
// every shape, up to one so long that its entries fill two chained
// continuation areas.
class WrittenAndRead : public ::testing::Test {
 protected:
  TRockRidgeRecord WriteAndRead(const engine::TRockRidgeAttributes& a, const std::string& name,
                                const std::string* link) {
    engine::TSystemUse use = engine::RockRidgeSystemUse(a, engine::TRecordKind::Entry, name, 200, false, link);
    Volume v;
    for (size_t k = 0; k < use.Continuations.size(); ++k) {
      EXPECT_LE(use.Continuations[k].size(), 2048u);
      use.PointContinuation(k, static_cast<uint32_t>(7 + k), 0);
    }
    for (size_t k = 0; k < use.Continuations.size(); ++k) {
      v.Put(static_cast<uint32_t>(7 + k), 0, use.Continuations[k]);
    }
    return v.Read(Record("N.;1", use.Record));
  }
};

TEST_F(WrittenAndRead, AttributesAndALongName) {
  engine::TRockRidgeAttributes a;
  a.Mode = 0100640;
  a.Uid = 1234;
  a.Modified = engine::RecordTimeFromUnix(1000000000);
  a.Accessed = engine::RecordTimeFromUnix(1000000001);
  a.Changed = engine::RecordTimeFromUnix(1000000002);
  const std::string name = std::string(254, 'n') + "!";
  const TRockRidgeRecord r = WriteAndRead(a, name, nullptr);
  ASSERT_EQ(r.Problem, "");
  EXPECT_EQ(r.Name, name);
  EXPECT_EQ(r.Mode, 0100640u);
  EXPECT_EQ(r.Uid, 1234u);
  EXPECT_EQ(r.Modified, 1000000000);
  EXPECT_EQ(r.Accessed, 1000000001);
  EXPECT_EQ(r.Changed, 1000000002);
  EXPECT_FALSE(r.SymbolicLink);
}

TEST_F(WrittenAndRead, SymbolicLinksOfEveryShape) {
  engine::TRockRidgeAttributes a;
  a.Mode = 0120777;
  const std::string component300(300, 'c');
  std::string veryLong;  // 15 components of 200 bytes: more than a continuation area holds
  for (int i = 0; i < 15; ++i) veryLong += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
  const std::string links[] = {"f",
                               "/usr/lib/x86_64-linux-gnu",
                               "../sub/./file",
                               "/",
                               "a//b/",
                               "..",
                               "/" + component300 + "/tail",  // a component split over two records
                               veryLong};
  for (const std::string& link : links) {
    const TRockRidgeRecord r = WriteAndRead(a, std::string(200, 'n'), &link);
    ASSERT_EQ(r.Problem, "") << link.size();
    EXPECT_TRUE(r.SymbolicLink);
    EXPECT_EQ(r.LinkText, link) << link.size();
    EXPECT_EQ(r.Name, std::string(200, 'n'));
  }
}

TEST(RockRidgeReader, PxOfBothLengthsAndTfInBothForms) {
  Volume v;
  const TRockRidgeRecord old = v.Read(Record("A", PX(040755, 5, 6, false)));
  ASSERT_EQ(old.Problem, "");
  EXPECT_EQ(old.Mode, 040755u);
  EXPECT_EQ(old.Gid, 6u);

  // Creation, modification and attribute change times: each in its place.
  const Bytes shortTimes = {0x0B, 100, 1, 1, 0, 0, 0, 0,  // creation 2000-01-01
                            101, 2, 3, 4, 5, 6, 4,        // modification 2001-02-03 04:05:06 +01:00
                            0,   0, 0, 0, 0, 0, 0};       // attribute change: unset
  const TRockRidgeRecord s = v.Read(Record("B", Entry("TF", shortTimes)));
  ASSERT_EQ(s.Problem, "");
  EXPECT_EQ(s.Modified, 981173106 - 3600);
  EXPECT_FALSE(s.Accessed);
  EXPECT_FALSE(s.Changed);

  std::string longForm = "20010203040506000";
  longForm[16] = static_cast<char>(-8);  // -02:00
  Bytes longTimes = {0x86};  // long form: modification, access
  for (int i = 0; i < 2; ++i) longTimes.insert(longTimes.end(), longForm.begin(), longForm.end());
  longTimes[17 + 1] = 'x';  // the access time is no time
  const TRockRidgeRecord l = v.Read(Record("C", Entry("TF", longTimes)));
  ASSERT_EQ(l.Problem, "");
  EXPECT_EQ(l.Modified, 981173106 + 7200);
  EXPECT_FALSE(l.Accessed);

  // Flags that promise three times where two fit.
  EXPECT_NE(v.Read(Record("D", Entry("TF", {0x0E, 101, 2, 3, 4, 5, 6, 0, 101, 2, 3, 4, 5, 6, 0}))).Problem, "");
}

TEST(RockRidgeReader, ContinuationAreasThatLieAreRefused) {
  struct Case {
    const char* Name;
    Bytes Area;      // put at sector 10, offset 0, unless Chain
    uint32_t Sector;
    uint32_t Offset;
    uint32_t Length;
  };
  const std::vector<Case> cases = {
      {"beyond the volume", {}, Volume::kSectors, 0, 10},
      {"beyond the source", {}, 0xFFFFFFF0u, 0, 10},
      {"across its sector", NM(0, "x"), 10, 2000, 100},
      {"offset beyond its sector", NM(0, "x"), 10, 5000, 1},
      {"pointing back to itself", CE(10, 0, 28), 10, 0, 28},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Volume v;
    if (!k.Area.empty()) v.Put(10, 0, k.Area);
    const TRockRidgeRecord r = v.Read(Record("A", NM(1, "a") + CE(k.Sector, k.Offset, k.Length)));
    EXPECT_NE(r.Problem, "");
    EXPECT_LE(v.reads, 1);
  }

  // A chain: as long as allowed, it is followed; one area more, refused.
  for (const int areas : {engine::kMaxContinuationAreas, engine::kMaxContinuationAreas + 1}) {
    Volume v;
    for (uint32_t i = 0; i + 1 < static_cast<uint32_t>(areas); ++i) {
      v.Put(20 + i, 0, NM(1, "p") + CE(20 + i + 1, 0, 40));
    }
    v.Put(static_cast<uint32_t>(20 + areas - 1), 0, NM(0, "z"));
    const TRockRidgeRecord r = v.Read(Record("A", CE(20, 0, 40)));
    if (areas == engine::kMaxContinuationAreas) {
      EXPECT_EQ(r.Problem, "");
      EXPECT_EQ(r.Name, std::string(static_cast<size_t>(areas - 1), 'p') + "z");
    } else {
      EXPECT_EQ(r.Problem, "more than 32 continuation areas");
    }
  }
}

TEST(RockRidgeReader, MalformedEntriesAndNamesAreRefused) {
  const struct {
    const char* Name;
    Bytes SystemUse;
    const char* Problem;  // empty: sound
  } cases[] = {
      {"entry shorter than its head", Bytes{'P', 'X', 2, 1, 0, 0}, "entry length beyond its area"},
      {"entry longer than the record", NM(0, "abc") + Bytes{'N', 'M', 40, 1, 0}, "entry length beyond its area"},
      {"zero bytes after the entries", NM(0, "abc") + Bytes{0, 0, 0, 0, 0}, ""},
      {"entries after ST are not read", NM(0, "abc") + Entry("ST", {}) + Bytes{'N', 'M', 99, 1}, ""},
      {"PX without its fields", Entry("PX", Bytes(20, 0)), "malformed PX entry"},
      {"name continued but never ended", NM(1, "abc"), "name goes on beyond its entries"},
      {"a second name", NM(0, "abc") + NM(0, "def"), "malformed NM entry"},
      {"two CE entries in one area", CE(10, 0, 4) + CE(11, 0, 4), "malformed continuation entry"},
      {"ER shorter than its texts", Entry("ER", {9, 5, 5, 1, 'I', 'E', 'E', 'E'}), "malformed extension reference"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    Volume v;
    EXPECT_EQ(v.Read(Record("A", k.SystemUse)).Problem, k.Problem);
  }
  // Names up to Linux's 255 bytes, none longer.
  for (const size_t bytes : {255u, 256u}) {
    Volume v;
    v.Put(10, 0, NM(0, std::string(bytes - 150, 'b')));
    const TRockRidgeRecord r = v.Read(Record("A", NM(1, std::string(150, 'a')) + CE(10, 0, 200)));
    EXPECT_EQ(r.Problem, bytes == 255 ? "" : "name longer than 255 bytes");
  }
  // A name of "." by its flags, and one holding "/", come back as such
  // for the import to refuse.
  Volume v;
  EXPECT_EQ(v.Read(Record("A", NM(0x02, ""))).Name, ".");
  EXPECT_EQ(v.Read(Record("A", NM(0, "a/b"))).Name, "a/b");
  // Links, relocations, compressed data: said, not hidden.
  const TRockRidgeRecord link = v.Read(Record("A", Entry("SL", {0, 0, 4, 'd', 'e', 's', 't'})));
  EXPECT_TRUE(link.SymbolicLink);
  EXPECT_TRUE(v.Read(Record("A", Entry("RE", {}))).Relocated);
  EXPECT_EQ(v.Read(Record("A", Entry("CL", Both32(33)))).ChildLink, 33u);
  EXPECT_TRUE(v.Read(Record("A", Entry("ZF", Bytes(12, 0)))).Compressed);
}

// The root's "." record starts with SP, which says how many bytes every
// other record's System Use field holds before its entries; ER names the
// extension.
TEST(RockRidgeReader, SpAndErOfTheRootAndTheBytesSkipped) {
  Volume v;
  TRockRidgeReader reader(v.source, Volume::kSectors);
  const std::string id = "RRIP_1991A";
  Bytes er = {static_cast<uint8_t>(id.size()), 0, 0, 1};
  er.insert(er.end(), id.begin(), id.end());
  Bytes dot = Record(std::string(1, '\0'), Entry("SP", {0xBE, 0xEF, 14}) + Entry("ER", er));
  const TRockRidgeRecord root = reader.Read(dot.data(), dot.size(), true);
  ASSERT_EQ(root.Problem, "");
  EXPECT_TRUE(root.StartsSharing);
  EXPECT_EQ(root.SkipBytes, 14);
  EXPECT_TRUE(root.DeclaresRockRidge);
  EXPECT_FALSE(root.HasEntries);

  reader.SetSkipBytes(root.SkipBytes);
  Bytes skipped(14, 0xAA);  // what another extension keeps there
  const Bytes record = Record("F", skipped + NM(0, "file"));
  EXPECT_EQ(reader.Read(record.data(), record.size()).Name, "file");
  // SP anywhere but at the start of the root's "." record starts nothing.
  const Bytes late = Record(std::string(1, '\0'), NM(0, "x") + Entry("SP", {0xBE, 0xEF, 0}));
  EXPECT_FALSE(reader.Read(late.data(), late.size(), true).StartsSharing);
}

}  // namespace
