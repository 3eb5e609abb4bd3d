// The image header: volume descriptors, directory record fields, the
// ISO 9660:1999 form, El Torito and the start address.
#include <algorithm>
#include <cstring>

#include "engine/krvCommonLib.h"
#include "iso9660_fixture.h"

namespace iso9660_test {
namespace {

using engine::GetBE16;
using engine::GetBE32;
using engine::GetLE16;
using engine::GetLE32;
using engine::kSectorSize;

// Builds a disc image header in memory from small compilations and reads its bytes back at fixed
// offsets. Each test sets options and entries, runs the layout, which assigns sector numbers to
// fields of c, then the header build, which writes those numbers into descriptors, path tables and
// directory records. Expected values come partly from those fields and partly from literal sector
// numbers. Options have to be set before the layout, because a boot image or an extra descriptor
// moves every sector after it.
bool AllZero(const uint8_t* from, const uint8_t* to) {
  return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

// Reads a number stored twice, little-endian first and big-endian four bytes later. When the two
// copies differ it returns 0xDEADBEEF, so a comparison with the expected small value fails instead
// of passing on one good half. The bytes 01 00 00 00 00 00 00 01 give 1.
uint32_t Both32(const uint8_t* p) { return GetLE32(p) == GetBE32(p + 4) ? GetLE32(p) : 0xDEADBEEF; }
// The 16-bit form takes four bytes: 00 08 08 00 reads as 2048 in both orders.
uint16_t Both16(const uint8_t* p) { return GetLE16(p) == GetBE16(p + 2) ? GetLE16(p) : 0xDEAD; }

// Writes the high byte of each code unit first, so M becomes 00 4D. The result holds zero bytes
// and must be compared by length, as std::string does, not as a C string.
std::string UCS2BE(const std::u16string& text) {
  std::string bytes;
  for (char16_t ch : text) {
    bytes += static_cast<char>(ch >> 8);
    bytes += static_cast<char>(ch & 0xFF);
  }
  return bytes;
}

// The root directory record sits inside the descriptor at offset 156 and is 34 bytes long: 33
// fixed bytes and a one-byte identifier. An empty parse yields a default record, so the caller
// never indexes an empty vector.
TParsedRecord RootRecordOf(const uint8_t* descriptor) {
  const std::vector<TParsedRecord> r = testing_support::ParseDirectory(descriptor + 156, 34);
  return r.empty() ? TParsedRecord{} : r[0];
}

TEST_F(Iso9660Test, PrimaryAndJolietDescriptors) {
  // The label is 31 bytes long, 29 ASCII bytes and a two-byte UTF-8 letter, so it nearly fills the
  // 32-byte field of the primary descriptor and overruns the 16 characters that fit in the Joliet
  // one.
  kvnd.SetVolumeID("My Volume, with a long label \xC3\xA9");
  AddFile("\\", "file.txt", 10);
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  // ISO 9660 reserves sectors 0 to 15 as the system area, so descriptors begin at 16.
  const uint8_t* pvd = Sector(16);
  EXPECT_EQ(pvd[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 1), 5), "CD001");
  EXPECT_EQ(pvd[6], 1);
  EXPECT_TRUE(AllZero(pvd + 7, pvd + 40));
  // Upper-cased a to z; other bytes pass unchanged.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 40), 31), "MY VOLUME, WITH A LONG LABEL \xC3\xA9");
  // The label ends at 40 + 31 = 71. The last byte of its field is therefore zero, as are the eight
  // unused bytes from 72 on.
  EXPECT_TRUE(AllZero(pvd + 71, pvd + 80));
  EXPECT_EQ(Both32(pvd + 80), static_cast<uint32_t>(c.FSectorsToWrite));
  EXPECT_TRUE(AllZero(pvd + 88, pvd + 120));  // no escape sequences here
  EXPECT_EQ(Both16(pvd + 120), 1);
  EXPECT_EQ(Both16(pvd + 124), 1);
  EXPECT_EQ(Both16(pvd + 128), 2048);
  EXPECT_EQ(Both32(pvd + 132), c.FPathTableSize);
  EXPECT_EQ(GetLE32(pvd + 140), static_cast<uint32_t>(c.FPathTableL));
  // The fields at 144 and 152 would locate optional second copies of the path tables; zero means
  // there are none.
  EXPECT_EQ(GetLE32(pvd + 144), 0u);
  EXPECT_EQ(GetBE32(pvd + 148), static_cast<uint32_t>(c.FPathTableM));
  EXPECT_EQ(GetBE32(pvd + 152), 0u);
  const TParsedRecord root = RootRecordOf(pvd);
  EXPECT_EQ(root.Length, 34);
  // The root is the first directory laid out, at relative extent 0, so its address is the start of
  // the directory area itself.
  EXPECT_EQ(root.Extent, static_cast<uint32_t>(c.FDirStart));
  EXPECT_EQ(root.DataLength, c.FRootDir->ISOExtentSize);
  EXPECT_EQ(root.Flags, 2);
  EXPECT_TRUE(root.BothByteOrdersAgree);
  EXPECT_TRUE(AllZero(root.Date, root.Date + 7));
  // The root record ends at 156 + 34 = 190; the text and date fields from there to the structure
  // version at 881 stay zero.
  EXPECT_TRUE(AllZero(pvd + 190, pvd + 881));
  EXPECT_EQ(pvd[881], 1);
  EXPECT_TRUE(AllZero(pvd + 882, pvd + kSectorSize));

  const uint8_t* svd = Sector(17);
  EXPECT_EQ(svd[0], 2);
  EXPECT_EQ(svd[6], 1);
  // The first 16 characters of the wide label, then zeros (no spaces).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(svd + 40), 32), UCS2BE(u"My Volume, with "));
  EXPECT_TRUE(AllZero(svd + 72, svd + 80));
  EXPECT_EQ(Both32(svd + 80), static_cast<uint32_t>(c.FSectorsToWrite));
  // The escape sequence %/@ marks this supplementary descriptor as Joliet with UCS-2 level 1
  // names. Without it a reader would have no sign that the names are 16-bit.
  EXPECT_EQ(0, std::memcmp(svd + 88, "\x25\x2F\x40", 3));
  EXPECT_EQ(Both32(svd + 132), c.FJolietPathTableSize);
  EXPECT_EQ(GetLE32(svd + 140), static_cast<uint32_t>(c.FJolietPathTableL));
  EXPECT_EQ(GetBE32(svd + 148), static_cast<uint32_t>(c.FJolietPathTableM));
  EXPECT_EQ(RootRecordOf(svd).Extent, static_cast<uint32_t>(c.FJolietDirStart));
  EXPECT_EQ(RootRecordOf(svd).DataLength, c.FRootDir->JolietExtentSize);
  EXPECT_TRUE(AllZero(svd + 190, svd + 881));
  EXPECT_EQ(svd[881], 1);

  const uint8_t* terminator = Sector(18);
  EXPECT_EQ(terminator[0], 255);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(terminator + 1), 5), "CD001");
  EXPECT_EQ(terminator[6], 1);
  EXPECT_TRUE(AllZero(terminator + 7, terminator + kSectorSize));
}

TEST_F(Iso9660Test, AShorterLabelLeavesOnlyZerosAfterIt) {
  kvnd.SetVolumeID("A much longer label");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  // Lays out and builds the same compilation again with a shorter label. If the build wrote only
  // the new characters over old contents, the tail of the first label would show up after SHORT.
  kvnd.SetVolumeID("Short");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Sector(16) + 40), 5), "SHORT");
  EXPECT_TRUE(AllZero(Sector(16) + 45, Sector(16) + 72));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Sector(17) + 40), 10), UCS2BE(u"Short"));
  EXPECT_TRUE(AllZero(Sector(17) + 50, Sector(17) + 72));
}

TEST_F(Iso9660Test, DirectoryRecordsCarryNamesFlagsAndDates) {
  TFileEntry* readme = AddFile("\\", "readme", 3);
  TFileEntry* hidden = AddFile("\\", ".hidden", 3);
  // Flag bit 1 in the record is derived from this attribute, so the test stops here if the entry
  // for the dot name does not carry it.
  ASSERT_EQ(hidden->Attributes & platform::FILE_ATTRIBUTE_HIDDEN, platform::FILE_ATTRIBUTE_HIDDEN);
  AddFile("\\", "Read Me.txt", 3);
  TDirNode* dir = MakeDir("\\", "Sub");
  // A fixed time and zone pin the seven date bytes.
  readme->FileTime = engine::SYSTEMTIME{2024, 2, 4, 29, 13, 45, 56, 0};
  // The zone is counted in quarter hours: -20 times 15 minutes is -300 minutes. Stored as a signed
  // byte, -20 becomes 256 - 20 = 236, the 0xEC expected below.
  c.FTimeZoneOffset = -20;  // five hours west of Greenwich
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  // The s suffix keeps the zero byte of the "." identifier, which a plain literal would lose.
  // README. comes before README~1.TXT because a dot sorts below a tilde, and the directory name
  // gets no trailing dot.
  EXPECT_EQ(Identifiers(c.FRootDir, false),
            (std::vector<std::string>{"\0"s, "\1"s, "HIDDEN~1.", "README.", "README~1.TXT", "SUB"}));
  // Joliet keeps the long names (and the ISO record order).
  EXPECT_EQ(Identifiers(c.FRootDir, true),
            (std::vector<std::string>{"\0"s, "\1"s, ".hidden", "readme", "Read Me.txt", "Sub"}));
  // Both hierarchies list the entries in the same order, so one set of indexes serves both: 2 is
  // the hidden file, 3 readme and 5 the directory.
  for (bool joliet : {false, true}) {
    const std::vector<TParsedRecord> records = Records(c.FRootDir, joliet);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[2].Flags, 1) << "hidden file";
    EXPECT_EQ(records[3].Flags, 0);
    EXPECT_EQ(records[5].Flags, 2) << "directory";
    // The year is 2024 - 1900 = 124. The weekday, third in SYSTEMTIME, and the milliseconds are
    // not recorded.
    const uint8_t date[7] = {124, 2, 29, 13, 45, 56, 0xEC};
    EXPECT_TRUE(std::equal(date, date + 7, records[3].Date));
    EXPECT_EQ(records[5].Extent, static_cast<uint32_t>(joliet ? c.FJolietDirStart + dir->JolietExtent
                                                             : c.FDirStart + dir->ISOExtent));
    for (const TParsedRecord& r : records) {
      EXPECT_TRUE(r.BothByteOrdersAgree);
      // Record length: 33 + identifier, plus a pad byte for an even length.
      EXPECT_EQ(r.Length, 33 + r.Identifier.size() + (r.Identifier.size() % 2 == 0 ? 1 : 0));
    }
  }
}

// The recorded year is a single byte, so 1900 and 2155 are the two ends of what it can hold.
struct YearCase {
  uint16_t year;
  uint8_t byte;
};

// The parameter interface comes first: the fixture holds the whole
// compilation record, too large an offset for the sanitizer's type checks.
class RecordingYear : public ::testing::WithParamInterface<YearCase>, public Iso9660Test {};

TEST_P(RecordingYear, YearByteCountsFrom1900) {
  TFileEntry* e = AddFile("\\", "a.txt", 1);
  // Changing only the year of the file's existing time keeps the other fields valid. Index 2 below
  // is the file, after "." and "..".
  engine::SYSTEMTIME time = e->FileTime;
  time.wYear = GetParam().year;
  e->FileTime = time;
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  EXPECT_EQ(Records(c.FRootDir, false)[2].Date[0], GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Header, RecordingYear,
                         ::testing::Values(YearCase{1900, 0}, YearCase{1999, 99}, YearCase{2155, 255}),
                         [](const auto& testInfo) { return "Year" + std::to_string(testInfo.param.year); });

TEST_F(Iso9660Test, Iso9660v1999RecordsLongNamesAndAnEnhancedDescriptor) {
  // In this mode the ISO hierarchy keeps case, spaces and long names instead of making 8.3 names.
  kvnd.SetISO9660v1999FS(true);
  kvnd.SetVolumeID("Label");
  AddFile("\\", "Read Me.txt", 3);
  MakeDir("\\", "Abcde");
  MakeDir("\\", "Abcd");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  const uint8_t* pvd = Sector(16);
  const uint8_t* evd = Sector(17);
  EXPECT_TRUE(AllZero(pvd + 88, pvd + 91));
  EXPECT_EQ(evd[0], 2);
  EXPECT_EQ(evd[6], 2);
  EXPECT_EQ(evd[881], 2);
  // The enhanced descriptor must repeat the primary one except for its type at 0, its version at 6
  // and the structure version at 881; the loop starts at 1 to leave out the type.
  for (int i = 1; i < kSectorSize; ++i) {
    if (i != 6 && i != 881) {
      EXPECT_EQ(pvd[i], evd[i]) << "offset " << i;
    }
  }
  // The enhanced descriptor takes sector 17, which pushes Joliet and the terminator back by one.
  EXPECT_EQ(Sector(18)[0], 2);    // Joliet
  EXPECT_EQ(Sector(19)[0], 255);  // terminator

  EXPECT_EQ(Identifiers(c.FRootDir, false),
            (std::vector<std::string>{"\0"s, "\1"s, "Abcd", "Abcde", "Read Me.txt"}));
  const std::vector<TPathRecord> table = PathTable(false, false);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].Identifier, "Abcd");
  // A path table record has 8 fixed bytes plus the name, padded to an even length: 8 + 4 = 12
  // here, 8 + 5 + 1 = 14 for Abcde, and 8 + 1 + 1 = 10 for the root.
  EXPECT_EQ(table[1].Length, 12u);
  EXPECT_EQ(table[2].Identifier, "Abcde");
  EXPECT_EQ(table[2].Length, 14u);  // odd identifier: one pad byte
  EXPECT_EQ(c.FPathTableSize, 10u + 12u + 14u);
  const std::vector<TPathRecord> joliet = PathTable(true, false);
  ASSERT_EQ(joliet.size(), 3u);
  EXPECT_EQ(joliet[2].Length, 18u);  // 5 characters, never padded
}

// Every recorded address of the ISO 9660, Joliet and El Torito structures
// carries the start address; the volume space size carries the volume
// offset.
TEST_F(Iso9660Test, StartAddressIsCarriedIntoEveryRecordedAddress) {
  const std::string boot = tmp.WriteFile("boot.img", std::string(2048, 'B'));
  kvnd.SetBootImage(boot);
  TDirNode* dir = MakeDir("\\", "Sub");
  AddFile("\\Sub", "file.txt", 5000);
  // The steps run separately so that the start address is set between them. The fields of c stay
  // relative to the image and can still index the header buffer, while at() gives the address
  // expected on disc.
  kvnd.PrepareImage();
  constexpr int32_t kStart = 123456;
  c.FStartAddress = kStart;
  c.FVolumeOffset = 1000;
  ASSERT_TRUE(engine::BuildImageHeader(c));
  const auto at = [](int32_t sector) { return static_cast<uint32_t>(sector + kStart); };

  const uint8_t* pvd = Sector(16);
  // The volume size gets the volume offset of 1000 and not the start address.
  EXPECT_EQ(Both32(pvd + 80), static_cast<uint32_t>(c.FSectorsToWrite + 1000));
  EXPECT_EQ(GetLE32(pvd + 140), at(c.FPathTableL));
  EXPECT_EQ(GetBE32(pvd + 148), at(c.FPathTableM));
  EXPECT_EQ(RootRecordOf(pvd).Extent, at(c.FDirStart));
  // The boot record must be in sector 17, so the Joliet descriptor moves to 18.
  const uint8_t* bootRecord = Sector(17);
  EXPECT_EQ(GetLE32(bootRecord + 71), at(c.FBootCatalogSector));
  const uint8_t* svd = Sector(18);
  EXPECT_EQ(Both32(svd + 80), static_cast<uint32_t>(c.FSectorsToWrite + 1000));
  EXPECT_EQ(GetLE32(svd + 140), at(c.FJolietPathTableL));
  EXPECT_EQ(GetBE32(svd + 148), at(c.FJolietPathTableM));
  EXPECT_EQ(RootRecordOf(svd).Extent, at(c.FJolietDirStart));
  // The catalog's first 32 bytes are the validation entry; the boot entry follows, with the image
  // address at its offset 8.
  EXPECT_EQ(GetLE32(Sector(c.FBootCatalogSector) + 40), at(c.FBootImageSector));

  for (bool joliet : {false, true}) {
    const int32_t start = joliet ? c.FJolietDirStart : c.FDirStart;
    const int32_t rootAt = start + (joliet ? c.FRootDir->JolietExtent : c.FRootDir->ISOExtent);
    const int32_t dirAt = start + (joliet ? dir->JolietExtent : dir->ISOExtent);
    for (bool bigEndian : {false, true}) {
      const std::vector<TPathRecord> table = PathTable(joliet, bigEndian);
      ASSERT_EQ(table.size(), 2u);
      EXPECT_EQ(table[0].Extent, at(rootAt));
      EXPECT_EQ(table[1].Extent, at(dirAt));
    }
    const std::vector<TParsedRecord> root = Records(c.FRootDir, joliet);
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0].Extent, at(rootAt));
    // The root has no parent, so its ".." points back to itself, while the ".." of Sub points to
    // the root.
    EXPECT_EQ(root[1].Extent, at(rootAt));
    EXPECT_EQ(root[2].Extent, at(dirAt));
    const std::vector<TParsedRecord> sub = Records(dir, joliet);
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0].Extent, at(dirAt));
    EXPECT_EQ(sub[1].Extent, at(rootAt));
    EXPECT_EQ(sub[2].Extent, at(c.FFileAreaStart));
  }
}

// The two counts use different units. sectorCount is in the 512-byte sectors of El Torito, so 4
// covers 2048 bytes; imageSectors is in 2048-byte disc sectors, so 1228800 bytes take 600.
struct BootCase {
  size_t size;
  uint8_t mediaType;
  uint16_t sectorCount;
  int32_t imageSectors;
};

class ElTorito : public ::testing::WithParamInterface<BootCase>, public Iso9660Test {};

TEST_P(ElTorito, BootRecordCatalogAndImagePlace) {
  const BootCase& b = GetParam();
  kvnd.SetBootImage(tmp.WriteFile("boot.img", std::string(b.size, 'x')));
  ASSERT_EQ(kvnd.BootImage(), tmp / "boot.img");
  AddFile("\\", "file.txt", 10);
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  // Primary 16, boot record 17, Joliet 18, terminator 19; path tables 20
  // to 23; directories 24 and 25; catalog 26; padding to 149.
  EXPECT_EQ(c.FBootCatalogSector, 26);
  // Sectors 27 to 149 are padding, 149 - 27 + 1 = 123.
  EXPECT_EQ(c.FPadSectors, 123);
  EXPECT_EQ(c.FBootImageSector, 150);
  // The boot image sits between the header and the file data. The header buffer ends before it, at
  // sector 150, so its bytes cannot be read through Sector().
  EXPECT_EQ(c.FFileAreaStart, 150 + b.imageSectors);
  EXPECT_EQ(c.FHeaderSize, 150 * kSectorSize);

  const uint8_t* record = Sector(17);
  EXPECT_EQ(record[0], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 1), 5), "CD001");
  EXPECT_EQ(record[6], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 7), 32),
            std::string("EL TORITO SPECIFICATION") + std::string(9, '\0'));
  EXPECT_TRUE(AllZero(record + 39, record + 71));
  EXPECT_EQ(GetLE32(record + 71), 26u);
  EXPECT_TRUE(AllZero(record + 75, record + kSectorSize));
  EXPECT_EQ(Sector(19)[0], 255);

  const uint8_t* catalog = Sector(26);
  EXPECT_EQ(catalog[0], 1);
  EXPECT_EQ(catalog[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(catalog + 4), 24),
            std::string("Vorpa CD/DVD Burner") + std::string(5, '\0'));
  // The validation entry holds a checksum word chosen so that its sixteen 16-bit words add up to
  // zero modulo 65536; the cast drops the carry after each addition.
  uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + GetLE16(catalog + i));
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(catalog[30], 0x55);
  EXPECT_EQ(catalog[31], 0xAA);
  EXPECT_EQ(catalog[32], 0x88);
  // The media type follows from the image size: 0 is no emulation, and 1, 2 and 3 are floppies of
  // 1.2, 1.44 and 2.88 MB.
  EXPECT_EQ(catalog[33], b.mediaType);
  EXPECT_EQ(GetLE16(catalog + 34), 0);
  EXPECT_EQ(catalog[36], 0);
  EXPECT_EQ(GetLE16(catalog + 38), b.sectorCount);
  EXPECT_EQ(GetLE32(catalog + 40), 150u);
  EXPECT_TRUE(AllZero(catalog + 44, catalog + kSectorSize));
  EXPECT_TRUE(AllZero(Sector(27), Sector(150)));
}

INSTANTIATE_TEST_SUITE_P(Header, ElTorito,
                         ::testing::Values(BootCase{2048, 0, 4, 1}, BootCase{1228800, 1, 1, 600},
                                           BootCase{1474560, 2, 1, 720}, BootCase{2949120, 3, 1, 1440}),
                         [](const auto& testInfo) { return "ImageOf" + std::to_string(testInfo.param.size) + "Bytes"; });

TEST_F(Iso9660Test, WithoutABootImageTheTerminatorFollowsDirectly) {
  // With Joliet off as well, nothing but the primary descriptor comes before the terminator, and
  // the boot sectors stay 0, meaning none.
  kvnd.SetJolietFileSystem(false);
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  EXPECT_EQ(Sector(17)[0], 255);
  EXPECT_EQ(c.FBootCatalogSector, 0);
  EXPECT_EQ(c.FBootImageSector, 0);
}

}  // namespace
}  // namespace iso9660_test
