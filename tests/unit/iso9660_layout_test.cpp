// The image layout: the map of areas and sectors, directory extents,
// file extents, the record order and the path-table order.
#include <algorithm>

#include "iso9660_fixture.h"

namespace iso9660_test {
namespace {

using engine::kMaxExtentBytes;
using engine::kMaxExtentSectors;
using engine::kSectorSize;

// Pins where the layout puts each area of an image: descriptors, path tables, ISO and Joliet
// directories, padding and file data. Tests add entries through the fixture, run the layout and
// compare sector numbers in c and in the directory and file nodes; most then build the header and
// check that the written records agree. Directory extents count from the start of their own
// directory area and file extents from the start of the file area, so an absolute sector is always
// a sum of two fields. Adding an entry makes the layout stale, and it has to run again before the
// header can be built.
struct EmptyMapCase {
  bool joliet;
  int32_t pathTableL, pathTableM, jolietPathTableL, jolietPathTableM, dirStart, jolietDirStart;
  int32_t padSectors;
};

// The parameter interface comes first: the fixture holds the whole
// compilation record, too large an offset for the sanitizer's type checks.
class EmptyCompilationMap : public ::testing::WithParamInterface<EmptyMapCase>, public Iso9660Test {};

// Runs the layout on a compilation with only the root, then checks the same map in the written
// bytes, so a wrong field and a wrong write show up separately.
TEST_P(EmptyCompilationMap, PinsEverySectorOfTheHeader) {
  const EmptyMapCase& m = GetParam();
  kvnd.SetJolietFileSystem(m.joliet);
  // The layout returns the end of the file data: 150 here with no files, 154 in the DOCS example
  // with four file sectors. FSectorsToWrite is a separate total, 160 in both.
  EXPECT_EQ(Prepare(), 150);
  EXPECT_EQ(c.FSectorsToWrite, 160);
  // The root's path table record is 8 fixed bytes, a one-byte identifier and a pad byte.
  EXPECT_EQ(c.FPathTableSize, 10u);
  EXPECT_EQ(c.FPathTableL, m.pathTableL);
  EXPECT_EQ(c.FPathTableM, m.pathTableM);
  EXPECT_EQ(c.FJolietPathTableL, m.jolietPathTableL);
  EXPECT_EQ(c.FJolietPathTableM, m.jolietPathTableM);
  EXPECT_EQ(c.FDirStart, m.dirStart);
  EXPECT_EQ(c.FDirSectors, 1);
  EXPECT_EQ(c.FJolietDirStart, m.jolietDirStart);
  EXPECT_EQ(c.FPadSectors, m.padSectors);
  EXPECT_EQ(c.FFileAreaStart, 150);
  EXPECT_EQ(c.FFileSectors, 0);
  EXPECT_EQ(c.FPrepared, 1);
  EXPECT_EQ(c.FState, engine::esIdle);

  ASSERT_TRUE(engine::BuildImageHeader(c));
  ASSERT_EQ(c.FHeaderSize, 150 * kSectorSize);
  // The buffer holds exactly the sectors before the file area, so a pointer to sector 150 is its
  // end and may be compared with but not read.
  ASSERT_EQ(c.FHeader.size(), static_cast<size_t>(c.FHeaderSize));
  // Descriptors: primary, (Joliet), terminator.
  EXPECT_EQ(Sector(16)[0], 1);
  if (m.joliet) {
    EXPECT_EQ(Sector(17)[0], 2);
  }
  EXPECT_EQ(Sector(m.joliet ? 18 : 17)[0], 255);
  // Path tables: the 10-byte root record, then zeros.
  const uint8_t rootL[10] = {1, 0, static_cast<uint8_t>(m.dirStart), 0, 0, 0, 1, 0, 0, 0};
  // Only the extent and the parent number change byte order between the two tables. The start
  // sector, 20 or 23, fits in one byte, so it lands first in the little-endian field and last in
  // the big-endian one. The root is its own parent, number 1.
  const uint8_t rootM[10] = {1, 0, 0, 0, 0, static_cast<uint8_t>(m.dirStart), 0, 1, 0, 0};
  EXPECT_TRUE(std::equal(rootL, rootL + 10, Sector(m.pathTableL)));
  EXPECT_TRUE(std::equal(rootM, rootM + 10, Sector(m.pathTableM)));
  EXPECT_TRUE(std::all_of(Sector(m.pathTableL) + 10, Sector(m.pathTableL + 1), [](uint8_t b) { return b == 0; }));
  // The root extent: "." and ".." then 1980 zero bytes.
  const std::vector<TParsedRecord> root = Records(c.FRootDir, false);
  ASSERT_EQ(root.size(), 2u);
  for (const TParsedRecord& r : root) {
    // In an empty root both "." and ".." point to the root extent.
    EXPECT_EQ(r.Extent, static_cast<uint32_t>(m.dirStart));
    EXPECT_EQ(r.DataLength, 2048u);
    EXPECT_EQ(r.Flags, 2);
    EXPECT_TRUE(r.BothByteOrdersAgree);
  }
  EXPECT_EQ(root[0].Identifier, std::string(1, '\0'));
  EXPECT_EQ(root[1].Identifier, std::string(1, '\1'));
  EXPECT_TRUE(std::all_of(Sector(m.dirStart) + 68, Sector(m.dirStart + 1), [](uint8_t b) { return b == 0; }));
  if (m.joliet) {
    const std::vector<TParsedRecord> jroot = Records(c.FRootDir, true);
    ASSERT_EQ(jroot.size(), 2u);
    EXPECT_EQ(jroot[0].Extent, static_cast<uint32_t>(m.jolietDirStart));
  }
  // Padding up to sector 150.
  EXPECT_TRUE(std::all_of(Sector(150 - m.padSectors), Sector(150), [](uint8_t b) { return b == 0; }));
}

// Without Joliet four sectors fall away: one descriptor, two path tables and one directory. The
// padding grows by the same amount, from 125 to 129, so file data still starts at 150.
INSTANTIATE_TEST_SUITE_P(
    Layout, EmptyCompilationMap,
    ::testing::Values(EmptyMapCase{true, 19, 20, 21, 22, 23, 24, 125},
                      EmptyMapCase{false, 18, 19, 0, 0, 20, 0, 129}),
    [](const auto& testInfo) { return testInfo.param.joliet ? "WithJoliet" : "WithoutJoliet"; });

// One root folder DOCS with a 100-byte file, and a 5000-byte file added to
// the root before it, with Joliet.
TEST_F(Iso9660Test, DocsExamplePinsSectorsAndPathTableSizes) {
  // 5000 bytes need three sectors, since two hold only 4096. The file therefore fills 150 to 152
  // and note.txt starts at 153.
  TFileEntry* big = AddFile("\\", "big.dat", 5000);
  TDirNode* docs = MakeDir("\\", "DOCS");
  TFileEntry* note = AddFile("\\DOCS", "note.txt", 100);
  EXPECT_EQ(Prepare(), 154);

  // The record for DOCS takes 8 + 4 = 12 bytes, and in Joliet, with two bytes a character, 8 + 8 =
  // 16.
  EXPECT_EQ(c.FPathTableSize, 10u + 12u);
  EXPECT_EQ(c.FJolietPathTableSize, 10u + 16u);
  EXPECT_EQ(c.FPathTableL, 19);
  EXPECT_EQ(c.FPathTableM, 20);
  EXPECT_EQ(c.FJolietPathTableL, 21);
  EXPECT_EQ(c.FJolietPathTableM, 22);
  EXPECT_EQ(c.FDirStart + c.FRootDir->ISOExtent, 23);
  EXPECT_EQ(c.FDirStart + docs->ISOExtent, 24);
  EXPECT_EQ(c.FJolietDirStart + c.FRootDir->JolietExtent, 25);
  EXPECT_EQ(c.FJolietDirStart + docs->JolietExtent, 26);
  EXPECT_EQ(c.FPadSectors, 123);  // 27 to 149
  EXPECT_EQ(c.FFileAreaStart + big->Extent, 150);
  EXPECT_EQ(c.FFileAreaStart + note->Extent, 153);
  EXPECT_EQ(c.FFileSectors, 4);
  EXPECT_EQ(c.FSectorsToWrite, 160);
  EXPECT_EQ(docs->Depth, 1);
  // Directory numbers start at 1 with the root; path table records use them to name their parent.
  EXPECT_EQ(docs->Number, 2);

  // This lays out the compilation a second time. The literal sectors below are those of the first
  // pass, so the test also shows that repeating the layout moves nothing.
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<TParsedRecord> root = Records(c.FRootDir, false);
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[2].Identifier, "BIG.DAT");
  EXPECT_EQ(root[2].Extent, 150u);
  EXPECT_EQ(root[2].DataLength, 5000u);
  EXPECT_EQ(root[2].Flags, 0);
  EXPECT_EQ(root[3].Identifier, "DOCS");
  EXPECT_EQ(root[3].Extent, 24u);
  EXPECT_EQ(root[3].DataLength, 2048u);
  EXPECT_EQ(root[3].Flags, 2);
  const std::vector<TParsedRecord> inDocs = Records(docs, false);
  ASSERT_EQ(inDocs.size(), 3u);
  EXPECT_EQ(inDocs[0].Extent, 24u);
  // Record 1 is "..", which leads from DOCS back to the root at sector 23.
  EXPECT_EQ(inDocs[1].Extent, 23u);
  EXPECT_EQ(inDocs[2].Identifier, "NOTE.TXT");
  EXPECT_EQ(inDocs[2].Extent, 153u);
  EXPECT_EQ(inDocs[2].DataLength, 100u);

  EXPECT_EQ(Identifiers(c.FRootDir, true), (std::vector<std::string>{"\0"s, "\1"s, "big.dat", "DOCS"}));
  const std::vector<TParsedRecord> jroot = Records(c.FRootDir, true);
  EXPECT_EQ(jroot[3].Extent, 26u);
  // Both hierarchies give sector 150 for the file: the directories are written twice, the file
  // data once.
  EXPECT_EQ(jroot[2].Extent, 150u);
  EXPECT_EQ(Records(docs, true)[1].Extent, 25u);

  for (bool bigEndian : {false, true}) {
    const std::vector<TPathRecord> iso = PathTable(false, bigEndian);
    ASSERT_EQ(iso.size(), 2u);
    EXPECT_EQ(iso[0].Extent, 23u);
    EXPECT_EQ(iso[1].Identifier, "DOCS");
    EXPECT_EQ(iso[1].Extent, 24u);
    EXPECT_EQ(iso[1].Parent, 1);
    const std::vector<TPathRecord> joliet = PathTable(true, bigEndian);
    ASSERT_EQ(joliet.size(), 2u);
    EXPECT_EQ(joliet[0].Extent, 25u);
    EXPECT_EQ(testing_support::FromUCS2BE(joliet[1].Identifier), u"DOCS");
    EXPECT_EQ(joliet[1].Extent, 26u);
  }
}

// Gives the number of files to add and the whole sectors the root should then take in each
// hierarchy. The same names may fill one sector exactly in one hierarchy and spill over in the
// other.
struct FillCase {
  const char* nameFormat;
  int count;
  int32_t isoSectors, jolietSectors;
};

class RecordFill : public ::testing::WithParamInterface<FillCase>, public Iso9660Test {};

// Records never cross a sector: one that does not fit starts the next
// sector; one that fits exactly leaves no gap and no empty sector.
TEST_P(RecordFill, RecordsThatFillASectorExactly) {
  const FillCase& f = GetParam();
  for (int i = 1; i <= f.count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, f.nameFormat, i);
    AddFile("\\", name, 1);
  }
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  // A directory's size is recorded in whole sectors, including the unused tail of the last one.
  EXPECT_EQ(c.FRootDir->ISOExtentSize, static_cast<uint32_t>(f.isoSectors) * kSectorSize);
  EXPECT_EQ(c.FRootDir->JolietExtentSize, static_cast<uint32_t>(f.jolietSectors) * kSectorSize);
  for (bool joliet : {false, true}) {
    const std::vector<TParsedRecord> records = Records(c.FRootDir, joliet);
    // The two extra records are "." and "..".
    ASSERT_EQ(records.size(), static_cast<size_t>(f.count + 2)) << "joliet " << joliet;
    size_t expected = 0;  // each record follows the last, or starts the next sector
    for (const TParsedRecord& r : records) {
      ASSERT_NE(r.Length, 0);
      // Recomputes each offset independently of the writer. Joliet records for FILE001.TXT are 56
      // bytes: 35 of them after the first 68 bytes end at 2028, and 2028 + 56 passes 2048, so the
      // next starts at 2048. An exact fill also ends at 2048, where the remainder is 0 and no
      // sector is skipped.
      if (expected % kSectorSize + r.Length > kSectorSize) expected = (expected / kSectorSize + 1) * kSectorSize;
      EXPECT_EQ(r.Offset, expected);
      expected = r.Offset + r.Length;
    }
  }
}

// FILE001.TXT: ISO record 44 bytes, 45 of them fill the 1980 bytes after
// "." and ".." exactly. 16-character long names: Joliet record 66 bytes,
// 30 fill it exactly.
INSTANTIATE_TEST_SUITE_P(Layout, RecordFill,
                         ::testing::Values(FillCase{"FILE%03d.TXT", 45, 1, 2}, FillCase{"FILE%03d.TXT", 46, 2, 2},
                                           FillCase{"longfilename%04d", 30, 1, 1},
                                           FillCase{"longfilename%04d", 31, 1, 2}),
                         [](const auto& testInfo) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores, so the format string is reduced to a word by its first
                           // letter.
                           const bool shortNames = testInfo.param.nameFormat[0] == 'F';
                           return std::to_string(testInfo.param.count) + (shortNames ? "ShortNames" : "LongNames");
                         });

TEST_F(Iso9660Test, RecordsOfTheRootAloneAreSortedByShortName) {
  AddFile("\\", "b.txt", 1);
  AddFile("\\", "C.txt", 1);
  AddFile("\\", "a.txt", 1);
  Prepare();
  std::vector<std::string> order;
  for (const TFileEntry* e = c.FRootDir->Files; e; e = e->Next) order.push_back(e->ShortName);
  // The comparison ignores case; by plain byte value C.txt would come first.
  EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "b.txt", "C.txt"}));
  // Appending after the layout re-ordered the list still reaches its end.
  AddFile("\\", "0.txt", 1);
  int count = 0;
  for (const TFileEntry* e = c.FRootDir->Files; e; e = e->Next) ++count;
  // a.txt was added last but now heads the list. Appending after it, as if it were still the tail,
  // would cut off b.txt and C.txt and leave only two entries.
  EXPECT_EQ(count, 4);
}

TEST_F(Iso9660Test, FileDataInOrderOfAdditionWithEmptyAndLinkedFiles) {
  TFileEntry* first = AddFile("\\", "z-first.bin", 4097);  // 3 sectors
  TFileEntry* empty = AddFile("\\", "empty.bin", 0);
  TFileEntry* copy = AddFile("\\", "copy.bin", 4097);
  TFileEntry* last = AddFile("\\", "a-last.bin", 2048);
  // The test sets the link by hand: copy now stands for the data of first and should take no
  // sectors of its own.
  copy->Link = first;  // a duplicate stored once
  copy->ClearSource();
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  EXPECT_EQ(first->Extent, 0);
  EXPECT_EQ(empty->Extent, 0);
  EXPECT_EQ(copy->Extent, 0);
  // The last file follows directly on the three sectors of the first, which shows that neither the
  // empty nor the linked file used any.
  EXPECT_EQ(last->Extent, 3);
  EXPECT_EQ(c.FFileSectors, 4);
  for (const TParsedRecord& r : Records(c.FRootDir, false)) {
    if (r.Identifier == "EMPTY.BIN") {
      // Both the empty file and the copy have a relative extent of 0, but their records differ:
      // the empty one is written as address 0, the copy as the real start of the file area with
      // the full length.
      EXPECT_EQ(r.Extent, 0u);
      EXPECT_EQ(r.DataLength, 0u);
    }
    if (r.Identifier == "COPY.BIN") {
      EXPECT_EQ(r.Extent, static_cast<uint32_t>(c.FFileAreaStart));
      EXPECT_EQ(r.DataLength, 4097u);
    }
  }
}

TEST_F(Iso9660Test, PathTableOrderIsByParentNumberThenName) {
  // Created depth first, names out of order.
  TDirNode* b = MakeDir("\\", "b");
  TDirNode* bz = MakeDir("\\b", "z");
  TDirNode* ba = MakeDir("\\b", "a");
  TDirNode* baDeep = MakeDir("\\b\\a", "deep");
  TDirNode* a = MakeDir("\\", "a");
  TDirNode* ay = MakeDir("\\a", "y");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  // Directories are numbered level by level, and within a level by the parent's number before the
  // name. So y, under a (2), comes before the children of b (3), although their name a sorts
  // before y.
  const std::vector<TDirNode*> expected = {c.FRootDir, a, b, ay, ba, bz, baDeep};
  ASSERT_EQ(c.FDirCount, 7);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c.FDirOrder[i], expected[i]) << i;
    EXPECT_EQ(expected[i]->Number, i + 1);
  }
  // FDirs keeps creation order, and with it the extents.
  EXPECT_EQ(c.FDirs[1], b);
  // b was the first directory created after the root and keeps extent 1, although it is third in
  // the path table.
  EXPECT_EQ(b->ISOExtent, 1);
  EXPECT_EQ(baDeep->Depth, 3);
  const std::vector<TPathRecord> table = PathTable(false, true);
  // Parents are numbers from that same order: y has 2 for a, the next two have 3 for b, and deep
  // has 5 for the a under b.
  const std::vector<uint16_t> parents = {1, 1, 1, 2, 3, 3, 5};
  ASSERT_EQ(table.size(), parents.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].Parent, parents[i]) << i;
    EXPECT_EQ(table[i].Extent, static_cast<uint32_t>(c.FDirStart + expected[i]->ISOExtent));
  }
  // A second pass over an unchanged compilation gives the same order.
  Prepare();
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(c.FDirOrder[i], expected[i]);
}

// The lengths are the data sizes of the successive records and add up to size.
struct MultiExtentCase {
  uint64_t size;
  std::vector<uint32_t> lengths;
};

class MultiExtent : public ::testing::WithParamInterface<MultiExtentCase>, public Iso9660Test {};

// A file beyond the 32-bit data length is recorded as contiguous extents
// of the same name, every one but the last flagged as continued, in both
// hierarchies.
TEST_P(MultiExtent, LargeFilesTakeOneRecordPerExtent) {
  const MultiExtentCase& m = GetParam();
  // A small file in front takes one sector, so the large file starts at relative sector 1 and a
  // missing base offset would be noticed.
  AddFile("\\", "before.bin", 10);
  TFileEntry* big = AddFile("\\", "big.bin", m.size);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(engine::RecordCountOf(*big), static_cast<int32_t>(m.lengths.size()));
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  EXPECT_EQ(c.FFileSectors, 1 + engine::SectorsFor(m.size));
  for (bool joliet : {false, true}) {
    std::vector<TParsedRecord> parts;
    for (const TParsedRecord& r : Records(c.FRootDir, joliet)) {
      // Joliet names are big-endian 16-bit, so the literal has a zero before each letter; the s
      // suffix keeps those zeros in the string.
      if (r.Identifier == (joliet ? "\0b\0i\0g\0.\0b\0i\0n"s : "BIG.BIN"s)) parts.push_back(r);
    }
    ASSERT_EQ(parts.size(), m.lengths.size());
    for (size_t k = 0; k < parts.size(); ++k) {
      // The extents are contiguous: each starts a full extent's worth of sectors after the one
      // before.
      EXPECT_EQ(parts[k].Extent, static_cast<uint32_t>(c.FFileAreaStart + 1) + k * kMaxExtentSectors);
      EXPECT_EQ(parts[k].DataLength, m.lengths[k]);
      EXPECT_EQ(parts[k].Flags, k + 1 < parts.size() ? 0x80 : 0);
    }
  }
}

// A size of 0xFFFFFFFF still fits the 32-bit length and stays in one record. One byte more forces
// a split, and the first part is then 0xFFFFF800, the largest multiple of 2048 that fits, so that
// the next part starts on a sector boundary. What remains is 0x100000000 - 0xFFFFF800 = 0x800.
INSTANTIATE_TEST_SUITE_P(
    Layout, MultiExtent,
    ::testing::Values(MultiExtentCase{0xFFFFFFFFull, {0xFFFFFFFFu}},
                      MultiExtentCase{0x100000000ull, {0xFFFFF800u, 0x800u}},
                      MultiExtentCase{2 * kMaxExtentBytes + 5000, {0xFFFFF800u, 0xFFFFF800u, 5000u}}),
    [](const auto& testInfo) { return "FileOf" + std::to_string(testInfo.param.size) + "Bytes"; });

TEST_F(Iso9660Test, NewEntriesInvalidateTheLayout) {
  Prepare();
  EXPECT_EQ(c.FPrepared, 1);
  EXPECT_EQ(kvnd.GetState(), engine::esIdle);
  AddFile("\\", "later.txt", 1);
  // Adding an entry clears the prepared flag, since the new file has no sectors yet. The header
  // build then refuses, returning false with a header size of 0, until the layout has run again.
  EXPECT_EQ(c.FPrepared, 0);
  EXPECT_FALSE(engine::BuildImageHeader(c));
  EXPECT_EQ(c.FHeaderSize, 0);
}

}  // namespace
}  // namespace iso9660_test
