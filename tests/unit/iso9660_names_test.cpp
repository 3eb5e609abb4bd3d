// Identifiers that would collide or not fit: duplicate ISO 9660 names,
// Joliet names beyond a record, ISO 9660:1999 names in UTF-8.
#include <algorithm>
#include <set>

#include "iso9660_fixture.h"

namespace iso9660_test {
namespace {

std::vector<std::string> Names(const std::vector<std::string>& identifiers) {
  return std::vector<std::string>(identifiers.begin() + 2, identifiers.end());  // without "." and ".."
}

// Invalid UTF-8 bytes come back from the conversion as lone surrogates.
bool IsValidUtf8(const std::string& text) {
  const std::u16string wide = platform::AnsiToWide(text);
  return std::none_of(wide.begin(), wide.end(), [](char16_t ch) { return ch >= 0xDC80 && ch <= 0xDCFF; });
}

// Files of three source folders meet in one directory: two share the alias
// LONGFI~1.TXT, and the third already is named LONGFI~2.TXT.
TEST_F(Iso9660Test, DuplicateIdentifiersGetUniqueNamesInRecordOrder) {
  TFileEntry* alpha = AddFile("\\", "Long file alpha.txt", 1);
  TFileEntry* beta = AddFile("\\", "Long file beta.txt", 2);
  TFileEntry* taken = AddFile("\\", "LONGFI~2.TXT", 3);
  ASSERT_EQ(std::string(alpha->ShortName), "LONGFI~1.TXT");
  ASSERT_EQ(std::string(beta->ShortName), "LONGFI~1.TXT");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  // The later entry of the two goes first in record order and keeps the
  // name; the other takes the first free ~N; records stay in name order.
  EXPECT_EQ(Names(Identifiers(c.FRootDir, false)),
            (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT", "LONGFI~3.TXT"}));
  const std::vector<TParsedRecord> records = Records(c.FRootDir, false);
  EXPECT_EQ(records[2].DataLength, 2u);  // beta
  EXPECT_EQ(records[3].DataLength, 3u);  // the one named so
  EXPECT_EQ(records[4].DataLength, 1u);  // alpha
  EXPECT_EQ(records[4].Extent, static_cast<uint32_t>(c.FFileAreaStart + alpha->Extent));
  std::vector<const TFileEntry*> order;
  for (const TFileEntry* e = c.FRootDir->Files; e; e = e->Next) order.push_back(e);
  EXPECT_EQ(order, (std::vector<const TFileEntry*>{beta, taken, alpha}));
  // Joliet names are the long names, in the same record order.
  EXPECT_EQ(Names(Identifiers(c.FRootDir, true)),
            (std::vector<std::string>{"Long file beta.txt", "LONGFI~2.TXT", "Long file alpha.txt"}));
}

TEST_F(Iso9660Test, DuplicateDirectoryNamesAgreeInPathTableAndRecords) {
  // New folders take the first 11 characters of their name as short name.
  MakeDir("\\", "Documents2023");
  MakeDir("\\", "Documents2024");
  MakeDir("\\Documents2023", "inner");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<std::string> names = Names(Identifiers(c.FRootDir, false));
  EXPECT_EQ(names, (std::vector<std::string>{"DOCUMENTS20", "DOCUMENTS~1"}));
  // Each directory's path table name is its record's name, at its extent.
  const std::vector<TParsedRecord> records = Records(c.FRootDir, false);
  for (bool bigEndian : {false, true}) {
    const std::vector<TPathRecord> table = PathTable(false, bigEndian);
    ASSERT_EQ(table.size(), 4u);
    for (size_t i = 1; i <= 2; ++i) {
      const auto match = std::find_if(records.begin(), records.end(),
                                      [&](const TParsedRecord& r) { return r.Identifier == table[i].Identifier; });
      ASSERT_NE(match, records.end()) << table[i].Identifier;
      EXPECT_EQ(match->Extent, table[i].Extent);
    }
  }
  EXPECT_EQ(c.FPathTableSize, 10u + 2 * (8u + 11u + 1u) + 8u + 6u);
}

TEST_F(Iso9660Test, NumberSuffixReplacesTheEndOfTheName) {
  // New folders take the first 11 characters of their name as short name:
  // twelve folders share ABCDEFGHIJK.
  for (int i = 0; i < 12; ++i) MakeDir("\\", "abcdefghijkl" + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<std::string> names = Names(Identifiers(c.FRootDir, false));
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 12u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const std::string& name : names) EXPECT_EQ(name.size(), 11u) << name;
  EXPECT_EQ(names[0], "ABCDEFGHIJK");
  EXPECT_EQ(names[1], "ABCDEFGHI~1");
  EXPECT_EQ(names[10], "ABCDEFGH~10");
}

// Joliet names longer than a reader takes are cut keeping their extension,
// and stay unique in their directory.
constexpr size_t kJolietMax = engine::kMaxJolietNameLength;

TEST_F(Iso9660Test, LongJolietNamesAreCutKeepingExtensionAndUnique) {
  const std::string stem(140, 'x');
  AddFile("\\", stem + "1.txt", 1);
  AddFile("\\", stem + "2.txt", 2);
  const std::string fits(kJolietMax, 'y');
  AddFile("\\", fits, 3);
  TDirNode* dir = MakeDir("\\", std::string(120, 'd'));
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());

  std::vector<std::string> names = Names(Identifiers(c.FRootDir, true));
  ASSERT_EQ(names.size(), 4u);
  const std::string cut = std::string(kJolietMax - 4, 'x') + ".txt";
  const std::string renamed = std::string(kJolietMax - 6, 'x') + "~1.txt";
  EXPECT_NE(std::find(names.begin(), names.end(), cut), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), renamed), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), fits), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(kJolietMax, 'd')), names.end());
  // The directory's path table name is the cut record name.
  for (bool bigEndian : {false, true}) {
    const std::vector<TPathRecord> table = PathTable(true, bigEndian);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(Utf8(testing_support::FromUCS2BE(table[1].Identifier)), std::string(kJolietMax, 'd'));
    EXPECT_EQ(table[1].Extent, static_cast<uint32_t>(c.FJolietDirStart + dir->JolietExtent));
  }
  EXPECT_EQ(c.FJolietPathTableSize, 10u + 8u + 2 * kJolietMax);
}

TEST_F(Iso9660Test, JolietCutNamesAvoidNamesAlreadyThere) {
  const std::string stem(kJolietMax - 4, 'x');
  AddFile("\\", stem + ".txt", 1);           // fits as it is
  AddFile("\\", stem + "-and-more.txt", 2);  // would be cut to the same
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<std::string> names = Names(Identifiers(c.FRootDir, true));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), stem + ".txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(kJolietMax - 6, 'x') + "~1.txt"), names.end());
}

// Names that differ only in letter case are all kept: the views that
// compare without case (ISO 9660 identifiers, Joliet) give every later one
// of them in record order a "~N" form, and a second layout pass gives the
// same names and record order as the first.
TEST_F(Iso9660Test, NamesDifferingInCaseGetUniqueFormsThatEveryPassRepeats) {
  AddFile("\\", "README", 1);
  AddFile("\\", "ReadMe", 2);
  AddFile("\\", "readme", 3);
  AddFile("\\", "Long file alpha.txt", 4);  // alias LONGFI~1.TXT
  AddFile("\\", "Long file beta.txt", 5);   // the same alias in another folder's listing
  MakeDir("\\", "Docs");
  MakeDir("\\", "docs");
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<std::string> iso = Names(Identifiers(c.FRootDir, false));
  const std::vector<std::string> joliet = Names(Identifiers(c.FRootDir, true));
  const std::set<std::string> isoSet(iso.begin(), iso.end());
  EXPECT_EQ(isoSet, (std::set<std::string>{"DOCS", "DOCS~1", "LONGFI~1.TXT", "LONGFI~2.TXT", "README.",
                                           "README~1.", "README~2."}));
  // Joliet keeps the first of each name in record order and numbers the rest.
  const std::set<std::string> jolietSet(joliet.begin(), joliet.end());
  EXPECT_EQ(jolietSet.size(), 7u);
  for (const char* name : {"Long file alpha.txt", "Long file beta.txt"}) EXPECT_EQ(jolietSet.count(name), 1u);
  EXPECT_EQ(std::count_if(joliet.begin(), joliet.end(), [](const std::string& n) { return n.find("~") != std::string::npos; }), 3);
  std::vector<const TFileEntry*> order;
  for (const TFileEntry* e = c.FRootDir->Files; e; e = e->Next) order.push_back(e);

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
    EXPECT_EQ(Names(Identifiers(c.FRootDir, false)), iso);
    EXPECT_EQ(Names(Identifiers(c.FRootDir, true)), joliet);
    std::vector<const TFileEntry*> again;
    for (const TFileEntry* e = c.FRootDir->Files; e; e = e->Next) again.push_back(e);
    EXPECT_EQ(again, order);
  }
}

// ISO 9660:1999 identifiers are whole long names in UTF-8: every character
// whole, cut keeping the extension only where a record cannot hold them.
TEST_F(Iso9660Test, Iso9660v1999NamesAreWholeUtf8) {
  kvnd.SetISO9660v1999FS(true);
  kvnd.SetJolietFileSystem(false);
  const std::string accented = "Caf\xC3\xA9 cr\xC3\xA8me.txt";
  std::string many;
  for (int i = 0; i < 120; ++i) many += "\xC3\xA9";  // 120 characters, 240 bytes
  AddFile("\\", accented, 1);
  AddFile("\\", many + ".txt", 2);
  ASSERT_NO_FATAL_FAILURE(PrepareAndBuild());
  const std::vector<std::string> names = Names(Identifiers(c.FRootDir, false));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), accented), names.end());
  const auto cut = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n != accented; });
  ASSERT_NE(cut, names.end());
  EXPECT_LE(cut->size(), engine::kMaxISO1999NameBytes);
  EXPECT_TRUE(IsValidUtf8(*cut)) << *cut;
  EXPECT_EQ(*cut, many.substr(0, 216) + ".txt");
}

}  // namespace
}  // namespace iso9660_test
