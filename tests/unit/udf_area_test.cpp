// The UDF area: its layout (file entries and identifier areas, depth first),
// the generator that produces it in pieces, unique IDs, extents of large and
// linked files, and names that an identifier cannot hold as they are.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/krvUDFTime.h"
#include "platform/Text.h"
#include "udf_fixture.h"
#include "support/ComponentPeer.h"

namespace udf_test {
namespace {

using testing_support::ParseUdfTag;

// Builds compilations from scratch files, has the engine lay out and generate their UDF area, then
// parses the raw bytes back and compares them with values worked out by hand. PrepareImage assigns
// the sectors, BuildImageHeader writes the header, and the generator then fills the area front to
// back. The generator keeps its position in the compilation, so a second run needs a new
// PrepareImage first. Expected places are image sectors, while the descriptors hold partition
// blocks; Block converts between them by taking off 257.
std::u16string W(const std::string& text) { return platform::AnsiToWide(text); }

bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

TEST_F(UdfTest, EmptyCompilationHasARootEntryAndOneIdentifierSector) {
  PrepareAndBuild();
  // Joliet on: path tables 259 to 262, root extents 263 and 264.
  const int32_t s = 265;
  EXPECT_EQ(c.FUDF.AreaStart, s);
  EXPECT_EQ(c.FUDF.AreaSectors, 2);
  // File data begins right behind the two UDF sectors, so a wrong area size would shift the
  // contents of the files as well.
  EXPECT_EQ(c.FFileAreaStart, s + 2);
  EXPECT_EQ(c.FUDF.DirCount, 1);
  EXPECT_EQ(c.FUDF.FileCount, 0);
  // The counter is 16 plus files plus directories with the root included, here 16 + 0 + 1 = 17.
  EXPECT_EQ(engine::GetLE32(HeaderSector(64) + 40), 17u);  // next unique ID

  const TUdfFileEntry root = FileEntryAt(s);
  EXPECT_EQ(root.Tag.Id, 261);
  EXPECT_TRUE(root.Tag.ChecksumOk && root.Tag.CrcOk);
  // The CRC covers the whole sector after the 16-byte tag: 2048 - 16 = 2032.
  EXPECT_EQ(root.Tag.CrcLength, 2032);
  EXPECT_EQ(root.Tag.Location, Block(s));
  EXPECT_EQ(root.FileType, 4);
  EXPECT_EQ(root.LinkCount, 1);
  EXPECT_EQ(root.Permissions, 0x14A5u);
  EXPECT_EQ(root.UniqueID, 0u);
  // The directory's data is its parent entry alone: 38 fixed bytes, rounded up to a multiple of
  // four, give 40.
  EXPECT_EQ(root.InformationLength, 40u);
  EXPECT_EQ(root.BlocksRecorded, 1u);
  // The allocation descriptors are given the rest of the sector behind the 176 fixed bytes, 2048 -
  // 176 = 1872, however few extents are in use.
  EXPECT_EQ(root.DescriptorAreaLength, 1872u);
  ASSERT_EQ(root.Extents.size(), 1u);
  EXPECT_EQ(root.Extents[0].Length, 40u);
  EXPECT_EQ(root.Extents[0].Position, Block(s + 1));

  const auto ids = IdentifiersOf(c.FRootDir);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].Length, 40u);
  // 10 is the directory bit 2 plus the parent bit 8; a plain subdirectory has 2 and a file 0.
  EXPECT_EQ(ids[0].Characteristics, 10);
  EXPECT_EQ(ids[0].IdentifierLength, 0);
  EXPECT_EQ(ids[0].IcbBlock, Block(s));  // the root's parent is the root
  EXPECT_EQ(ids[0].Tag.Location, Block(s + 1));
  EXPECT_TRUE(ids[0].Tag.CrcOk && ids[0].Tag.ChecksumOk);
  // Padding behind the last identifier has to be written as zeros, since it goes into the image
  // with the rest of the sector.
  EXPECT_TRUE(AllZero(AreaSector(s + 1) + 40, kSectorSize - 40));

  uint8_t more[kSectorSize];
  // The fixture has already drawn both sectors of the area, so a request for one more must be
  // refused.
  EXPECT_FALSE(engine::GenerateUDFSectors(c, more, 1));
}

TEST_F(UdfTest, IdentifiersFillingOneSectorExactlyTakeOneSector) {
  // 40 (parent) + 9 x 200 + 208 = 2048: names of 79 characters give
  // 38 + 159 -> 200 bytes, one of 84 characters 38 + 169 -> 208 bytes.
  for (int i = 0; i < 9; ++i) AddFile("\\", std::string(75, 'n') + std::to_string(1000 + i));
  AddFile("\\", std::string(80, 'z') + ".txt");
  PrepareAndBuild();
  ASSERT_EQ(c.FRootDir->UDFDataSize, 2048u);
  // One root entry, one identifier sector and ten file entries; rounding a full 2048 bytes up to
  // two sectors would give 13.
  EXPECT_EQ(c.FUDF.AreaSectors, 1 + 1 + 10);
  const TFileEntry* first = c.FRootDir->Files;
  // The first file entry follows the identifier sector directly, which shows that no empty sector
  // was put between them.
  EXPECT_EQ(first->UDFLocation, c.FRootDir->UDFDataLocation + 1);
  const auto ids = IdentifiersOf(c.FRootDir);
  ASSERT_EQ(ids.size(), 11u);
  EXPECT_EQ(ids.back().Offset + ids.back().Length, 2048u);
  for (const auto& id : ids) EXPECT_TRUE(id.Tag.CrcOk) << id.Offset;
  EXPECT_EQ(FileEntryAt(first->UDFLocation).Tag.Id, 261);
}

// Twenty names of 50 characters: descriptors of 140 bytes after the 40-byte
// parent entry, so the fifteenth runs from offset 2000 into the next sector.
class UdfSplitTest : public UdfTest {
 protected:
  void SetUp() override {
    // Distinct starts: equal short names would swap places in every layout pass.
    for (int i = 0; i < 20; ++i) AddFile("\\", std::to_string(1000 + i) + std::string(46, 'f'));
    kvnd.PrepareImage();
    ASSERT_TRUE(engine::BuildImageHeader(c));
    // Kept so that GenerateInPieces can put it back: passes made at different times could
    // otherwise differ in their recorded times and not compare equal.
    timestamp = c.FUDF.Timestamp;
  }

  // The area again, from a fresh layout with the same timestamp, generated
  // in pieces of the given sizes.
  std::vector<uint8_t> GenerateInPieces(const std::vector<int32_t>& pieces) {
    // A new layout takes the generator back to the first sector; without it the second pass would
    // find the area already used up.
    kvnd.PrepareImage();
    c.FUDF.Timestamp = timestamp;
    // The filler is not zero, so bytes the generator leaves unwritten cannot pass for zero
    // padding.
    std::vector<uint8_t> out(static_cast<size_t>(c.FUDF.AreaSectors) * kSectorSize, 0xEE);
    int32_t at = 0;
    for (int32_t n : pieces) {
      EXPECT_TRUE(engine::GenerateUDFSectors(c, out.data() + static_cast<size_t>(at) * kSectorSize, n));
      at += n;
    }
    EXPECT_EQ(at, c.FUDF.AreaSectors);
    return out;
  }

  engine::TUDFTimestamp timestamp = {};
};

TEST_F(UdfSplitTest, DescriptorSplitAcrossTwoCallsIsCompletedInTheNext) {
  // The identifiers take 40 + 20 x 140 = 2840 bytes, hence two sectors, between the root's entry
  // and the twenty file entries.
  ASSERT_EQ(c.FUDF.AreaSectors, 1 + 2 + 20);
  const std::vector<uint8_t> whole = GenerateInPieces({23});
  // The first call ends after the first identifier sector, in the middle of
  // the fifteenth descriptor.
  EXPECT_EQ(GenerateInPieces({2, 21}), whole);
  // With one sector in a call, the split descriptor again begins in one call and ends in the next,
  // and the file entries come singly too.
  EXPECT_EQ(GenerateInPieces(std::vector<int32_t>(23, 1)), whole);
  // Here the cut through the descriptor falls after the second call, and the third call runs from
  // the end of the identifiers into the file entries.
  EXPECT_EQ(GenerateInPieces({1, 1, 5, 16}), whole);

  // The fixture's parsing helpers read from this member, which SetUp left empty.
  area = whole;
  const auto ids = IdentifiersOf(c.FRootDir);
  ASSERT_EQ(ids.size(), 21u);
  // Index 0 is the parent entry, so index 15 is the fifteenth file; it starts at 40 + 14 x 140 =
  // 2000.
  const auto& split = ids[15];
  EXPECT_EQ(split.Offset, 2000u);
  const TFileEntry* fifteenth = c.FRootDir->Files;
  // Fourteen steps from the first file lead to the fifteenth.
  for (int i = 1; i < 15; ++i) fifteenth = fifteenth->Next;
  EXPECT_EQ(split.Name, fifteenth->LongName);
  EXPECT_TRUE(split.Tag.CrcOk && split.Tag.ChecksumOk);
  // A descriptor's tag names the sector in which it starts.
  EXPECT_EQ(split.Tag.Location, Block(c.FRootDir->UDFDataLocation));
  // The next descriptor starts at 2000 + 140 = 2140, which lies in the second sector.
  EXPECT_EQ(ids[16].Tag.Location, Block(c.FRootDir->UDFDataLocation + 1));
  EXPECT_TRUE(AllZero(AreaSector(c.FRootDir->UDFDataLocation + 1) + (2840 - 2048), 2 * 2048 - 2840));
}

// A directory takes its entry and its identifier sector, followed by its contents in record order,
// before the next sibling gets a place. From s on this gives root, root's identifiers, a.txt, b,
// b's identifiers, c.txt, d, d's identifiers, e.txt and f.txt: ten sectors.
TEST_F(UdfTest, DepthFirstLayoutAndUniqueIdsInTraversalOrder) {
  AddFile("\\", "a.txt", 5);
  MakeDir("\\", "b");
  AddFile("\\b", "c.txt", 5);
  MakeDir("\\b", "d");
  AddFile("\\b\\d", "e.txt", 5);
  AddFile("\\", "f.txt", 5);
  PrepareAndBuild();
  const int32_t s = c.FUDF.AreaStart;
  EXPECT_EQ(c.FUDF.AreaSectors, 10);
  // Searches one directory's own files, not its subdirectories. The path must exist, since the
  // directory found is used without a check; an unknown name gives null.
  const auto fileAt = [&](const std::string& dirPath, const std::u16string& name) {
    for (TFileEntry* e = engine::FindDirByPath(c, W(dirPath))->Files; e; e = e->Next) {
      if (e->LongName == name) return e;
    }
    // The cast gives both return statements the same type, which the deduced return type of a
    // lambda requires.
    return static_cast<TFileEntry*>(nullptr);
  };
  const TDirNode* b = engine::FindDirByPath(c, u"\\b");
  const TDirNode* d = engine::FindDirByPath(c, u"\\b\\d");
  struct Expected {
    int32_t Sector;
    uint64_t UniqueID;
    uint8_t FileType;
  };
  // The root has ID 0 and the others count up from 16 in the order of the area. Type 4 is a
  // directory and 5 a file; sectors missing from the list, such as s + 1, hold identifiers.
  const Expected order[] = {{s, 0, 4}, {s + 2, 16, 5}, {s + 3, 17, 4}, {s + 5, 18, 5},
                            {s + 6, 19, 4}, {s + 8, 20, 5}, {s + 9, 21, 5}};
  for (const Expected& x : order) {
    const TUdfFileEntry fe = FileEntryAt(x.Sector);
    EXPECT_EQ(fe.UniqueID, x.UniqueID) << x.Sector;
    EXPECT_EQ(fe.FileType, x.FileType) << x.Sector;
    EXPECT_EQ(fe.Tag.Location, Block(x.Sector));
  }
  EXPECT_EQ(fileAt("\\", u"a.txt")->UDFLocation, s + 2);
  EXPECT_EQ(b->UDFLocation, s + 3);
  EXPECT_EQ(fileAt("\\b", u"c.txt")->UDFLocation, s + 5);
  EXPECT_EQ(d->UDFLocation, s + 6);
  EXPECT_EQ(fileAt("\\b\\d", u"e.txt")->UDFLocation, s + 8);
  EXPECT_EQ(fileAt("\\", u"f.txt")->UDFLocation, s + 9);
  // A directory counts one link for itself and one for each direct subdirectory: the root has b, b
  // has d, and d has none.
  EXPECT_EQ(FileEntryAt(s).LinkCount, 2);
  EXPECT_EQ(FileEntryAt(b->UDFLocation).LinkCount, 2);
  EXPECT_EQ(FileEntryAt(d->UDFLocation).LinkCount, 1);

  // Identifiers in record order; each points at its file entry, the parent
  // entry at the parent directory's.
  const auto rootIds = IdentifiersOf(c.FRootDir);
  ASSERT_EQ(rootIds.size(), 4u);
  EXPECT_EQ(rootIds[1].Name, u"a.txt");
  EXPECT_EQ(rootIds[1].Characteristics, 0);
  EXPECT_EQ(rootIds[1].IcbBlock, Block(s + 2));
  EXPECT_EQ(rootIds[2].Name, u"b");
  EXPECT_EQ(rootIds[2].Characteristics, 2);
  EXPECT_EQ(rootIds[2].IcbBlock, Block(s + 3));
  EXPECT_EQ(rootIds[3].Name, u"f.txt");
  const auto dIds = IdentifiersOf(d);
  ASSERT_EQ(dIds.size(), 2u);
  EXPECT_EQ(dIds[0].Characteristics, 10);
  // The parent entry of d leads to b and not to the root, which a test one level deep could not
  // tell apart.
  EXPECT_EQ(dIds[0].IcbBlock, Block(b->UDFLocation));
  // Short names are stored with 16 bits a character even when they are plain ASCII.
  EXPECT_EQ(dIds[1].CompressionId, 16);
  EXPECT_EQ(dIds[1].IdentifierLength, 11);  // 1 + 2 x 5

  const TUdfFileEntry a = FileEntryAt(s + 2);
  EXPECT_EQ(a.InformationLength, 5u);
  ASSERT_EQ(a.Extents.size(), 1u);
  // Extent counts from the start of the file area, so that start is added before the conversion to
  // a partition block.
  EXPECT_EQ(a.Extents[0].Position, Block(c.FFileAreaStart + fileAt("\\", u"a.txt")->Extent));
}

TEST_F(UdfTest, FilesOfAGibibyteAndMoreTakeContiguousExtents) {
  // An extent's length has 30 bits, so 2^30 itself does not fit. The largest usable length that
  // still ends on a block is one block less.
  constexpr uint64_t kMaxExtent = (1ull << 30) - 2048;
  // The sizes lie on both sides of the limit: the second leaves 1 byte for another extent, the
  // third 2048 bytes. The fourth needs six extents, five full ones and 10241 bytes; an empty file
  // has none.
  const uint64_t sizes[] = {kMaxExtent, kMaxExtent + 1, 1ull << 30, 5ull * (1ull << 30) + 1, 0, 1};
  std::vector<TFileEntry*> files;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string name = "f";
    name += std::to_string(i);
    files.push_back(AddFile("\\", name, sizes[i]));
  }
  PrepareAndBuild();
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const TUdfFileEntry fe = FileEntryAt(files[i]->UDFLocation);
    EXPECT_EQ(fe.InformationLength, sizes[i]);
    EXPECT_EQ(fe.BlocksRecorded, (sizes[i] + 2047) / 2048);
    // Rounds up without a special case for zero: (0 + kMaxExtent - 1) / kMaxExtent is 0.
    const size_t expectedExtents = static_cast<size_t>((sizes[i] + kMaxExtent - 1) / kMaxExtent);
    ASSERT_EQ(fe.Extents.size(), expectedExtents);
    uint64_t total = 0;
    uint32_t next = Block(c.FFileAreaStart + files[i]->Extent);
    for (const auto& x : fe.Extents) {
      EXPECT_EQ(x.Position, next);
      EXPECT_LE(x.Length, kMaxExtent);
      total += x.Length;
      // The division is exact for a full extent. A shorter one can only come last, and then the
      // value is not used again.
      next += x.Length / 2048;
    }
    EXPECT_EQ(total, sizes[i]);
    // Adding to k instead of subtracting from the size keeps the loop from running on an empty
    // list, where an unsigned 0 - 1 would wrap.
    for (size_t k = 0; k + 1 < fe.Extents.size(); ++k) EXPECT_EQ(fe.Extents[k].Length, kMaxExtent);
  }
}

TEST_F(UdfTest, LinkedDuplicateSharesItsTargetsDataAndHasItsOwnEntry) {
  TFileEntry* first = AddFile("\\", "one.bin", 5000);
  TFileEntry* copy = AddFile("\\", "two.bin", 5000);
  // The link has to be in place before the layout, because it decides whether the copy gets
  // sectors of its own.
  copy->Link = first;
  copy->ClearSource();
  PrepareAndBuild();
  // 5000 bytes need three sectors, and they are counted once; a copy stored separately would make
  // it six.
  EXPECT_EQ(c.FFileSectors, 3);
  const TUdfFileEntry a = FileEntryAt(first->UDFLocation);
  const TUdfFileEntry b = FileEntryAt(copy->UDFLocation);
  EXPECT_NE(first->UDFLocation, copy->UDFLocation);
  ASSERT_EQ(a.Extents.size(), 1u);
  ASSERT_EQ(b.Extents.size(), 1u);
  EXPECT_EQ(b.Extents[0].Position, a.Extents[0].Position);
  EXPECT_EQ(b.InformationLength, 5000u);
  // Both entries point at the same data but remain two files, so each carries its own ID.
  EXPECT_NE(a.UniqueID, b.UniqueID);
}

// The length byte of an identifier allows 255 bytes: 1 + 2 x 127 with 16-bit characters, or 254
// characters with 8-bit ones. A name over 127 characters is therefore compressed if its characters
// permit, and cut otherwise.
TEST_F(UdfTest, LongNamesAreCompressedOrCutToUniqueForms) {
  const std::string latin = std::string(190, 'l') + "é.txt";         // 195 characters, all below U+0100
  const std::string greekBase = "αβγδε" + std::string(140, 'g');    // 145 characters, not compressible
  const std::string greek127 = "αβγδε" + std::string(118, 'h') + ".dat";  // exactly 127
  AddFile("\\", latin);
  // These three names have 150 characters and differ only behind the cut, so they fall together
  // once shortened.
  AddFile("\\", greekBase + "1.txt");
  AddFile("\\", greekBase + "2.txt");
  AddFile("\\", greekBase + "3.txt");
  AddFile("\\", greek127);
  MakeDir("\\", "δ" + std::string(150, 'd'));
  PrepareAndBuild();
  std::vector<std::u16string> names;
  for (const auto& id : IdentifiersOf(c.FRootDir)) {
    // The parent entry has no name and would otherwise add an empty string to the list.
    if (id.IdentifierLength == 0) continue;
    names.push_back(id.Name);
    if (id.Name == W(latin)) {
      EXPECT_EQ(id.CompressionId, 8);
      // One byte for the compression ID and 195 characters; with 16 bits each they would need 391
      // bytes.
      EXPECT_EQ(id.IdentifierLength, 196);
    } else {
      EXPECT_EQ(id.CompressionId, 16) << platform::WideToAnsi(id.Name);
      EXPECT_LE(id.Name.size(), 127u);
    }
  }
  std::sort(names.begin(), names.end());
  // The extension survives the cut: 123 + 4 = 127 characters. The name is widened before it is
  // cut, so the positions count characters and not bytes.
  const std::u16string cut = W(greekBase).substr(0, 123) + u".txt";
  // The mark takes its two characters from the base, 121 + 2 + 4 = 127, so a unique form is no
  // longer than a plain cut.
  const std::u16string cutUnique1 = W(greekBase).substr(0, 121) + u"~1.txt";
  const std::u16string cutUnique2 = W(greekBase).substr(0, 121) + u"~2.txt";
  // A directory's name is cut straight at 127 characters, with no extension to keep.
  const std::u16string cutDir = W("δ" + std::string(126, 'd'));
  std::vector<std::u16string> expected = {W(latin), cut, cutUnique1, cutUnique2, W(greek127), cutDir};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// A first compilation shows where one data sector ends, and a second gets a file longer by the
// sectors missing up to a multiple of 32. If the first ended at 5 modulo 32, fill is 27 and the
// new file has 28 sectors.
TEST_F(UdfTest, DataEndingOnABlockBoundaryGrowsByAWholeBlockForTheAnchor) {
  AddFile("\\", "probe.bin", 2048);
  kvnd.PrepareImage();
  const int32_t end = c.FFileAreaStart + c.FFileSectors;
  const int32_t fill = (32 - end % 32) % 32;

  engine::TKorvendPro other(false);
  other.SetUDFBridge(true);
  // The separate folder lets the file have the same name as the first one, so the directory
  // records take the same space and the end moves by fill alone.
  other.InsertFile("\\", tmp.WriteSparseFile("fill/probe.bin", static_cast<uint64_t>(1 + fill) * 2048));
  const int32_t length = other.PrepareImage();
  TCompilation& o = testing_support::CompilationOf(other);
  ASSERT_EQ((o.FFileAreaStart + o.FFileSectors) % 32, 0);
  // The reported length counts the data and one anchor sector, while the sectors to write below go
  // up to the next full block.
  EXPECT_EQ(length, o.FFileAreaStart + o.FFileSectors + 1);
  EXPECT_EQ(o.FUDF.EndsOnBlockBoundary, 1);
  EXPECT_EQ(o.FSectorsToWrite, o.FFileAreaStart + o.FFileSectors + 32);
  EXPECT_EQ(o.FUDF.LastSector, o.FSectorsToWrite - 1);
  // The partition runs from sector 257 up to the closing anchor, which lies outside it.
  EXPECT_EQ(o.FUDF.PartitionLength, o.FSectorsToWrite - 1 - 257);

  // Where the first image ends depends on the layout, so the expected flag is worked out from it.
  EXPECT_EQ(c.FUDF.EndsOnBlockBoundary, end % 32 == 0 ? 1 : 0);
}

}  // namespace
}  // namespace udf_test
