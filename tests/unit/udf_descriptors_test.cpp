// The UDF bridge's building blocks and volume structures: the descriptor
// CRC, timestamps, the label d-string, and the header's recognition
// sequence, volume descriptor sequences, integrity sequence, anchors and
// file set descriptor with their locations.
#include <cstring>
#include <algorithm>
#include <string>

#include "engine/krvECMA_167.h"
#include "engine/krvUDFTime.h"
#include "engine/krvUDFUnicode.h"
#include "engine/krvUDF_CRC.h"
#include "platform/Text.h"
#include "udf_fixture.h"

namespace udf_test {
namespace {

using engine::GetLE16;
using engine::GetLE32;
using testing_support::ParseUdfTag;

// Checks the parts of the bridge from small to large: first the CRC, the tag, the time stamp and
// the label string by themselves against literal values, then the sectors of a complete header.
// The header tests lay out a compilation, build its header and read fixed byte offsets from it,
// with ExpectDescriptor for the tags and ExpectZeroSectors for the gaps between structures.
// Positions recorded inside the partition count from sector 257, the others from the start of the
// image.
TEST(UdfCrc, MatchesTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(engine::UDFCrc(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x31C3);
  // With no bytes the CRC stays at its starting value of 0, and the null pointer is not read.
  EXPECT_EQ(engine::UDFCrc(nullptr, 0), 0);
}

TEST(UdfTag, StampedTagPassesItsChecksumAndCrc) {
  uint8_t d[64] = {};
  // The body is filled before the tag is stamped, because the stamp takes its CRC from the bytes
  // as they are then.
  for (int i = 16; i < 64; ++i) d[i] = static_cast<uint8_t>(i * 7);
  // The last argument is the length under the CRC: 64 bytes less the 16 of the tag.
  engine::StampTag(d, engine::tidFileIdentifier, 0x12345678, 48);
  const auto tag = ParseUdfTag(d);
  EXPECT_EQ(tag.Id, 257);
  EXPECT_EQ(tag.Version, 2);
  EXPECT_EQ(tag.Serial, 1);
  EXPECT_EQ(tag.Location, 0x12345678u);
  EXPECT_TRUE(tag.ChecksumOk);
  EXPECT_TRUE(tag.CrcOk);
  // Byte 40 lies behind the tag, so the change affects the body's CRC and not the tag's own
  // checksum.
  d[40] ^= 1;  // a changed body no longer matches the CRC
  EXPECT_FALSE(ParseUdfTag(d).CrcOk);
}

TEST(UdfTime, CalendarFieldsFromSecondsSince1970) {
  struct Case {
    int64_t Seconds;
    int Year, Month, Day, Hour, Minute, Second;
  };
  // The second case is day 11016 plus 45296 seconds, which is 12:34:56. The last lies before 1970,
  // where rounding toward zero would give the wrong day and a negative time.
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951827696, 2000, 2, 29, 12, 34, 56},   // 400 divides 2000: a leap day
      {4107542399, 2100, 2, 28, 23, 59, 59},  // 2100 is no leap year ...
      {4107542400, 2100, 3, 1, 0, 0, 0},      // ... so March follows February 28
      {1709164800, 2024, 2, 29, 0, 0, 0},
      {-1, 1969, 12, 31, 23, 59, 59},
  };
  for (const Case& k : cases) {
    const engine::TUDFTimestamp t = engine::UDFTimestampFromUnixTime(k.Seconds);
    SCOPED_TRACE(k.Seconds);
    // The type is in the upper four bits of this little-endian word and the offset from UTC in the
    // lower twelve.
    EXPECT_EQ(GetLE16(t.data()), 0x1000);  // type 1, offset 0
    EXPECT_EQ(GetLE16(t.data() + 2), k.Year);
    EXPECT_EQ(t[4], k.Month);
    EXPECT_EQ(t[5], k.Day);
    EXPECT_EQ(t[6], k.Hour);
    EXPECT_EQ(t[7], k.Minute);
    EXPECT_EQ(t[8], k.Second);
    // The three bytes for fractions of a second are zero, since the input has whole seconds;
    // joined by OR they need a single check.
    EXPECT_EQ(t[9] | t[10] | t[11], 0);
  }
}

// The field has 32 bytes: the compression ID, 30 bytes of text and the length in the last byte.
// Fifteen characters fit at 16 bits; a longer label can keep up to 30 at 8 bits.
TEST(UdfLabel, EncodingByLengthAndCharacters) {
  struct Case {
    std::u16string Label;
    uint8_t CompressionId;
    std::u16string Recorded;
    // The length includes the compression ID, so ten 16-bit characters give 1 + 2 x 10 = 21. In
    // the last case the cut at fifteen would split a pair; fourteen characters remain and give 29.
    uint8_t Length;
  };
  const Case cases[] = {
      {u"Holiday 24", 16, u"Holiday 24", 21},
      {u"ABCDEFGHIJKLMNO", 16, u"ABCDEFGHIJKLMNO", 31},
      // Longer labels: 8-bit when every character is below U+0100 ...
      {u"Ferien in Österreich", 8, u"Ferien in Österreich", 21},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 8, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 31},
      // ... else the first 15 characters, 16-bit, never half a surrogate pair.
      {u"Urlaub in Ελλάδα 2024", 16, u"Urlaub in Ελλάδ", 31},
      {u"12345678901234\U0001F600x", 16, u"12345678901234", 29},
  };
  for (const Case& k : cases) {
    const auto field = engine::LabelDString(k.Label);
    SCOPED_TRACE(platform::WideToAnsi(k.Label));
    EXPECT_EQ(field[0], k.CompressionId);
    EXPECT_EQ(field[31], k.Length);
    EXPECT_EQ(testing_support::DecodeUdfDString(field.data(), 32), k.Recorded);
    // The same bytes in a 128-byte field, the length in its last byte.
    uint8_t wide[128];
    // Filler other than zero shows whether the function clears the unused middle itself.
    std::memset(wide, 0xEE, sizeof wide);
    engine::PutLabelDString(wide, sizeof wide, field);
    // The comparison stops before byte 31, which holds the length in the short field but is
    // padding in the wide one.
    EXPECT_EQ(std::memcmp(wide, field.data(), 31), 0);
    EXPECT_EQ(wide[127], k.Length);
    for (int i = 31; i < 127; ++i) ASSERT_EQ(wide[i], 0) << i;
  }
}

// Adds checks on whole header sectors to the fixture. They read the header, so BuildImageHeader
// must have run before them.
class UdfVolumeTest : public UdfTest {
 protected:
  // Tag identifier and recorded location of the descriptor in a header sector.
  void ExpectDescriptor(int32_t sector, uint16_t id, uint32_t location) {
    const auto tag = ParseUdfTag(HeaderSector(sector));
    SCOPED_TRACE(sector);
    EXPECT_EQ(tag.Id, id);
    EXPECT_EQ(tag.Location, location);
    EXPECT_TRUE(tag.ChecksumOk);
    EXPECT_TRUE(tag.CrcOk);
  }

  // The range excludes its end, so (22, 32) covers sectors 22 to 31. The assertion ends this
  // helper at the first sector that is not zero, while the calling test goes on.
  void ExpectZeroSectors(int32_t from, int32_t to) {
    for (int32_t s = from; s < to; ++s) {
      const uint8_t* p = HeaderSector(s);
      ASSERT_TRUE(std::all_of(p, p + kSectorSize, [](uint8_t b) { return b == 0; })) << s;
    }
  }
};

TEST_F(UdfVolumeTest, StructuresOfAnImageFileAtTheirSectors) {
  AddFile("\\", "a.txt", 100);
  PrepareAndBuild();
  // Joliet on: primary 16, Joliet 17, terminator 18, recognition 19 to 21.
  ASSERT_EQ(c.FUDF.VRSStart, 19);
  const char* ids[] = {"BEA01", "NSR02", "TEA01"};
  for (int i = 0; i < 3; ++i) {
    const uint8_t* s = HeaderSector(19 + i);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 1), 5), ids[i]);
    EXPECT_EQ(s[6], 1);
    EXPECT_TRUE(std::all_of(s + 7, s + kSectorSize, [](uint8_t b) { return b == 0; }));
  }
  ExpectZeroSectors(22, 32);
  // The tag identifiers in recording order. The order matters further down, where sector 33 is
  // read as the one with tag 6 and sector 34 as the one with tag 5.
  const uint16_t sequence[] = {1, 6, 5, 7, 4, 8};
  for (int i = 0; i < 6; ++i) {
    ExpectDescriptor(32 + i, sequence[i], static_cast<uint32_t>(32 + i));
    ExpectDescriptor(48 + i, sequence[i], static_cast<uint32_t>(48 + i));
    // The reserve sequence repeats the main one but for the tag location.
    EXPECT_EQ(std::memcmp(HeaderSector(32 + i) + 16, HeaderSector(48 + i) + 16, kSectorSize - 16), 0);
  }
  ExpectZeroSectors(38, 48);
  ExpectZeroSectors(54, 64);
  ExpectDescriptor(64, 9, 64);
  ExpectDescriptor(65, 8, 65);
  ExpectZeroSectors(66, 256);
  // The first anchor at 256; the file set descriptor is logical block 0.
  ExpectDescriptor(256, 2, 256);
  // 32768 bytes are 16 sectors, so the two sequences reserve 32 to 47 and 48 to 63, though six
  // sectors of each are in use.
  EXPECT_EQ(GetLE32(HeaderSector(256) + 16), 32768u);
  EXPECT_EQ(GetLE32(HeaderSector(256) + 20), 32u);
  EXPECT_EQ(GetLE32(HeaderSector(256) + 24), 32768u);
  EXPECT_EQ(GetLE32(HeaderSector(256) + 28), 48u);
  ExpectDescriptor(257, 256, 0);
  ExpectDescriptor(258, 8, 1);
  // The path tables start directly behind the file set descriptor at 257 and its terminator at
  // 258.
  EXPECT_EQ(c.FPathTableL, 259);

  const uint8_t* lvd = HeaderSector(33);
  // 4096 bytes are these two sectors, 257 and 258.
  EXPECT_EQ(GetLE32(lvd + 248), 4096u);  // file set extent
  EXPECT_EQ(GetLE32(lvd + 252), 0u);     // at logical block 0
  EXPECT_EQ(GetLE32(lvd + 432), 8192u);  // integrity extent
  EXPECT_EQ(GetLE32(lvd + 436), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lvd + 217), 19), "*OSTA UDF Compliant");
  // The revision 1.50 stands behind the identifier text, low byte first; the field starts at 216
  // with a flag byte, which is why the text is read from 217.
  EXPECT_EQ(lvd[216 + 24] | (lvd[216 + 25] << 8), 0x0150);
  const uint8_t* pd = HeaderSector(34);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pd + 25), 6), "+NSR02");
  EXPECT_EQ(GetLE32(pd + 188), 257u);
  // The length leaves out the last sector, which belongs to the closing anchor.
  EXPECT_EQ(GetLE32(pd + 192), static_cast<uint32_t>(c.FUDF.LastSector - 257));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(HeaderSector(32) + 389), 21), "*Tarnquillet VorpaUDF");

  const uint8_t* fsd = HeaderSector(257);
  EXPECT_EQ(GetLE32(fsd + 400), 2048u);
  EXPECT_EQ(GetLE32(fsd + 404), Block(c.FRootDir->UDFLocation));
  EXPECT_EQ(testing_support::DecodeUdfDString(fsd + 304, 32), u"Holiday 24");
  EXPECT_EQ(testing_support::DecodeUdfDString(fsd + 112, 128), u"Holiday 24");
  EXPECT_EQ(fsd[304 + 31], 21);  // ten characters: 1 + 2 x 10
  EXPECT_EQ(fsd[112 + 127], 21);

  // The closing anchor in the image's last sector.
  uint8_t anchor[kSectorSize];
  // This anchor is not part of the header, as its place depends on the length of the whole image;
  // it is written into a buffer of its own.
  engine::WriteUDFClosingAnchor(c, anchor);
  EXPECT_EQ(c.FUDF.LastSector, c.FSectorsToWrite - 1);
  const auto tag = ParseUdfTag(anchor);
  EXPECT_EQ(tag.Id, 2);
  EXPECT_EQ(tag.Location, static_cast<uint32_t>(c.FSectorsToWrite - 1));
  EXPECT_TRUE(tag.CrcOk && tag.ChecksumOk);
}

TEST_F(UdfVolumeTest, TrackStartIsAddedToEveryLocationButThePartitionStart) {
  AddFile("\\", "a.txt", 100);
  kvnd.PrepareImage();
  // The base has to be set between layout and header, since the header copies it into the
  // locations. PrepareAndBuild leaves no room for that, so its steps are done separately here.
  c.FUDF.UDFBase = 1000;
  ASSERT_TRUE(engine::BuildImageHeader(c));
  // The descriptor stays at index 32 of the header buffer; what moves by 1000 is the location it
  // records.
  ExpectDescriptor(32, 1, 1032);
  ExpectDescriptor(48, 1, 1048);
  ExpectDescriptor(256, 2, 1256);
  EXPECT_EQ(GetLE32(HeaderSector(256) + 20), 1032u);
  EXPECT_EQ(GetLE32(HeaderSector(256) + 28), 1048u);
  ExpectDescriptor(257, 256, 1000);  // UDFBase + 257 - 257
  const uint8_t* pd = HeaderSector(34);
  EXPECT_EQ(GetLE32(pd + 188), 257u);
  // The start stays at 257 while the length grows by 1000, so the partition ends at 1000 +
  // LastSector.
  EXPECT_EQ(GetLE32(pd + 192), static_cast<uint32_t>(1000 + c.FUDF.LastSector - 257));
  EXPECT_EQ(GetLE32(HeaderSector(33) + 252), 1000u);   // file set descriptor block
  EXPECT_EQ(GetLE32(HeaderSector(33) + 436), 1064u);   // integrity extent
  EXPECT_EQ(GetLE32(HeaderSector(257) + 404), static_cast<uint32_t>(1000 + c.FRootDir->UDFLocation - 257));
  // The area is generated only after the base is set, so its entries include it. Block assumes a
  // base of 0, hence the sums written out below.
  const std::vector<uint8_t> udfArea = testing_support::GenerateUdfArea(c);
  const TUdfFileEntry root = testing_support::ParseUdfFileEntry(udfArea.data());
  EXPECT_EQ(root.Tag.Location, static_cast<uint32_t>(1000 + c.FRootDir->UDFLocation - 257));
  ASSERT_EQ(root.Extents.size(), 1u);
  EXPECT_EQ(root.Extents[0].Position, static_cast<uint32_t>(1000 + c.FRootDir->UDFDataLocation - 257));
}

TEST_F(UdfVolumeTest, IntegrityDescriptorCountsAndClosesTheVolume) {
  MakeDir("\\", "docs");
  MakeDir("\\docs", "old");
  AddFile("\\docs", "a.txt", 10);
  AddFile("\\", "b.txt", 10);
  // An empty file has no data sectors but still counts as a file and uses an ID.
  AddFile("\\", "c.txt", 0);
  PrepareAndBuild();
  const uint8_t* lvid = HeaderSector(64);
  EXPECT_EQ(GetLE32(lvid + 28), 1u);                  // closed
  EXPECT_EQ(GetLE32(lvid + 40), 16u + 3u + 3u);       // next unique ID
  EXPECT_EQ(GetLE32(lvid + 72), 1u);
  EXPECT_EQ(GetLE32(lvid + 76), 48u);
  // The size table has one entry for the one partition and must agree with the length in the
  // partition descriptor.
  EXPECT_EQ(GetLE32(lvid + 84), static_cast<uint32_t>(c.FUDF.PartitionLength));
  // The implementation area starts at 80 + 2 x 4 = 88, behind the free space and size of one
  // partition. Its first 32 bytes are an identifier, and the counts follow.
  EXPECT_EQ(GetLE32(lvid + 88 + 32), 3u);             // files
  EXPECT_EQ(GetLE32(lvid + 88 + 36), 3u);             // directories, the root included
  EXPECT_EQ(GetLE16(lvid + 88 + 40), 0x0150);
  // The CRC ends with the descriptor and not with the sector: 88 + 48 - 16 = 120.
  EXPECT_EQ(ParseUdfTag(lvid).CrcLength, 120);
}

}  // namespace
}  // namespace udf_test
