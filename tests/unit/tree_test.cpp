/*
 * Builds the in-memory tree of files and folders from scratch files on disk or from made-up find
 * data, then reads it back by path, name and list order. InsertFile, InsertDir, MakeDir and
 * AddEntry all add to one TCompilation, and FindDirByPath and FindEntry look up what they left
 * there. ClearFiles must come first, because it creates the root that the other calls start from,
 * and tests that loop over settings call it again for each round. Options such as FReplaceFile and
 * FAddFileHandler are fields of the same object, so a test sets them before the insertion they are
 * to affect.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/krvHash.h"
#include "engine/krvTree.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace engine;
using platform::AnsiToWide;
using testing_support::TempDir;

namespace {

class TreeTest : public ::testing::Test {
 protected:
  // The root has to exist before a test body runs, so the fixture clears once here. The destructor
  // body frees the tree while c is still alive, as members are destroyed only after it.
  TreeTest() : c(std::make_unique<TCompilation>()) { ClearFiles(*c); }
  ~TreeTest() override { FreeTree(*c); }

  // Follows the Next chain and keeps its order, so comparing the result with a list checks the
  // order of entries as well as their presence.
  std::vector<std::u16string> NamesIn(const TDirNode* dir) const {
    std::vector<std::u16string> names;
    for (const TFileEntry* e = dir->Files; e; e = e->Next) names.emplace_back(e->LongName);
    return names;
  }
  TDirNode* Dir(const char16_t* path) const { return FindDirByPath(*c, path); }

  // Find data for an entry with no file behind it. The size is split into two 32-bit halves: 4 GiB
  // + 1 becomes high 1 and low 1. The name must fit in cFileName.
  static WIN32_FIND_DATAW FileData(std::u16string_view name, uint64_t size = 1) {
    WIN32_FIND_DATAW fd;
    fd.dwFileAttributes = platform::FILE_ATTRIBUTE_ARCHIVE;
    fd.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    fd.nFileSizeLow = static_cast<uint32_t>(size);
    std::copy(name.begin(), name.end(), fd.cFileName);
    return fd;
  }

  std::unique_ptr<TCompilation> c;
  TempDir tmp;
};

}  // namespace

TEST_F(TreeTest, ClearingLeavesOnlyTheRoot) {
  ASSERT_TRUE(MakeDir(*c, "\\", "Docs"));
  // Gives the clearing something besides the tree to reset; without it the last check would pass
  // on a field that was never set.
  std::snprintf(c->FBootImage, sizeof c->FBootImage, "/boot.img");
  ClearFiles(*c);
  EXPECT_EQ(c->FDirCount, 1);
  EXPECT_EQ(c->FFileCount, 0);
  EXPECT_STREQ(c->FRootDir->ShortName, "ROOT_DIR");
  // The root is its own parent, so code that climbs through Parent has to stop at the root and
  // can't wait for a null pointer.
  EXPECT_EQ(c->FRootDir->Parent, c->FRootDir);
  EXPECT_EQ(c->FRootDir->Files, nullptr);
  EXPECT_STREQ(c->FBootImage, "");
}

TEST_F(TreeTest, SameNameAddedTwiceIsKeptOrRefilledInPlace) {
  const std::string first = tmp.WriteFile("one/a.txt", "first");
  const std::string second = tmp.WriteFile("two/a.txt", "second file");
  for (const bool replace : {false, true}) {
    ClearFiles(*c);
    c->FReplaceFile = replace ? 1 : 0;
    TFileEntry* entry = InsertFile(*c, "\\", first).Entry;
    ASSERT_NE(entry, nullptr);
    // /dev/null is not a directory, so no path below it can exist, whoever runs the test. The
    // failed insertion must leave the entry already there untouched.
    ASSERT_TRUE(InsertFile(*c, "\\", "/dev/null/none").Entry == nullptr);
    // A digest and a link are planted by hand so that the second insertion has old state to drop
    // or to keep.
    SetDigest(*c, *entry, engine::MD5Digest("", 0));
    TFileEntry other;
    entry->Link = &other;
    const TEntryResult again = InsertFile(*c, "\\", second);
    EXPECT_EQ(again.Entry, entry);  // same entry, same slot
    EXPECT_EQ(c->FFileCount, 1);
    // "second file" has 11 bytes and "first" has 5, so the size tells which source the entry
    // describes.
    EXPECT_EQ(entry->Size, replace ? 11u : 5u);
    EXPECT_EQ(entry->LongName, u"a.txt");
    EXPECT_EQ(entry->SourcePath(), AnsiToWide(replace ? second : first));
    // A refilled entry holds new content: no digest or link of the old one.
    EXPECT_EQ(!DigestOf(*c, *entry), replace);
    EXPECT_EQ(entry->Link == nullptr, replace);
    // Without replacement the link still points at the local variable other, which dies with this
    // round; it is cut before the next ClearFiles can meet it.
    entry->Link = nullptr;
  }
}

// Linux folders hold names that differ only in letter case; each is an
// entry of its own, folders too, and adding one again still merges.
TEST_F(TreeTest, NamesThatDifferInCaseAreDistinctEntries) {
  tmp.WriteFile("src/Makefile", "upper");
  tmp.WriteFile("src/makefile", "lower");
  tmp.WriteFile("src/Docs/a", "1");
  tmp.WriteFile("src/docs/b", "2");
  c->FReplaceFile = 1;
  // The second round adds the same folder again with replacement on; the counts below hold only if
  // every entry is merged and none is doubled.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(InsertDir(*c, "\\", tmp / "src", "*.*", true, false));
  }
  EXPECT_EQ(NamesIn(c->FRootDir), (std::vector<std::u16string>{u"Docs", u"docs", u"Makefile", u"makefile"}));
  // Six entries are the two folders, the two makefiles, and a and b inside the folders. The three
  // directories are the root, Docs and docs; the root has a node but no entry.
  EXPECT_EQ(c->FFileCount, 6);
  EXPECT_EQ(c->FDirCount, 3);
  EXPECT_EQ(FindEntry(c->FRootDir, u"makefile")->SourcePath(), AnsiToWide(tmp / "src/makefile"));
  EXPECT_EQ(FindEntry(c->FRootDir, u"MAKEFILE"), nullptr);
  // A path finds its folder exactly, or without regard to case where only
  // one folder answers.
  EXPECT_EQ(NamesIn(Dir(u"\\docs")), (std::vector<std::u16string>{u"b"}));
  // DOCS equals neither folder exactly and matches both once case is ignored, so the lookup gives
  // null instead of picking one.
  EXPECT_EQ(Dir(u"\\DOCS"), nullptr);
  ASSERT_TRUE(MakeDir(*c, "\\", "Only"));
  EXPECT_EQ(Dir(u"\\ONLY"), Dir(u"\\Only"));
}

TEST_F(TreeTest, ShortNamesOfFilesAndFolders) {
  tmp.WriteFile("src/readme", "x");
  tmp.WriteFile("src/Read Me.txt", "x");
  tmp.WriteFile("src/Docs/in.txt", "x");
  ASSERT_TRUE(MakeDir(*c, "\\", "src"));
  ASSERT_TRUE(InsertDir(*c, "\\src", tmp / "src", "*.*", true, false));
  // A name without an extension gets a trailing dot as a file but not as a folder. The folder's
  // entry keeps "Docs", while its directory node, checked further down, holds "DOCS".
  const struct { const char16_t* name; const char* shortName; } cases[] = {
      {u"readme", "readme."}, {u"Read Me.txt", "README~1.TXT"}, {u"Docs", "Docs"}};
  for (const auto& k : cases) {
    const TFileEntry* e = FindEntry(Dir(u"\\src"), k.name);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ShortName, k.shortName);
    EXPECT_EQ(e->ShortNameLen, strlen(k.shortName));
  }
  EXPECT_STREQ(Dir(u"\\src\\Docs")->ShortName, "DOCS");
  // A made directory takes the first 11 characters of its name.
  ASSERT_TRUE(MakeDir(*c, "\\", "Holiday Pictures"));
  EXPECT_STREQ(Dir(u"\\Holiday Pictures")->ShortName, "HOLIDAY PIC");
  // The two escaped bytes are one letter in UTF-8, and they become a single underscore in the
  // short name, not two.
  ASSERT_TRUE(MakeDir(*c, "\\", "\xC3\x84rger"));
  EXPECT_STREQ(Dir(u"\\\u00C4rger")->ShortName, "_RGER");
}

TEST_F(TreeTest, LongNamesUpTo217CodeUnits) {
  // The four characters of ".txt" are part of the limit, hence length - 4. Both names are short
  // enough for the disk, so only the tree can turn the longer one away.
  for (const size_t length : {217u, 218u}) {
    const std::string name(length - 4, 'n');
    const TEntryResult r = InsertFile(*c, "\\", tmp.WriteFile(name + ".txt", "x"));
    // A name that is too long counts as skipped, not as an error: the result is still true, but
    // its Entry is null.
    EXPECT_TRUE(r);
    EXPECT_EQ(r.Entry != nullptr, length == 217) << length;
    EXPECT_EQ(r.Skipped, length == 218) << length;
  }
  EXPECT_EQ(c->FFileCount, 1);
}

TEST_F(TreeTest, FolderWalkWithMaskCreatesEveryFolder) {
  tmp.WriteFile("src/a.txt", "a");
  tmp.WriteFile("src/b.doc", "b");
  tmp.WriteFile("src/sub/c.txt", "c");
  tmp.WriteFile("src/sub/d.doc", "d");
  tmp.MakeDir("src/empty");
  tmp.MakeDir("src/sub/deeper");
  // The upper-case mask still picks a.txt and c.txt, so masks ignore case although entry names
  // don't. It filters files only: "empty" and "deeper" are created with nothing in them that
  // matches.
  TDirNode* root = InsertDir(*c, "\\", tmp / "src/", "*.TXT", true, false);
  ASSERT_EQ(root, c->FRootDir);
  // Subfolders come before the files of their parent.
  EXPECT_EQ(NamesIn(c->FRootDir), (std::vector<std::u16string>{u"empty", u"sub", u"a.txt"}));
  EXPECT_EQ(NamesIn(Dir(u"sub")), (std::vector<std::u16string>{u"deeper", u"c.txt"}));
  ASSERT_NE(Dir(u"\\sub\\deeper\\"), nullptr);
  EXPECT_EQ(FindEntry(Dir(u"\\sub"), u"c.txt")->SourcePath(), AnsiToWide(tmp / "src/sub/c.txt"));
  // The root, empty, sub and deeper.
  EXPECT_EQ(c->FDirCount, 4);
  // Without recursion only the folder's own files.
  ClearFiles(*c);
  ASSERT_TRUE(InsertDir(*c, "\\", tmp / "src", "*", false, false));
  EXPECT_EQ(NamesIn(c->FRootDir), (std::vector<std::u16string>{u"a.txt", u"b.doc"}));
}

TEST_F(TreeTest, PathsAndTheirLimits) {
  ASSERT_TRUE(MakeDir(*c, "\\", "a"));
  TDirNode* b = MakeDir(*c, "a", "b");
  ASSERT_NE(b, nullptr);
  InsertFile(*c, "\\a", tmp.WriteFile("f.txt", "x"));
  // Leading, trailing and doubled separators make no difference, and an empty path means the root.
  // A file never answers as a directory, neither as the last part of a path nor in the middle.
  const struct { const char16_t* path; TDirNode* node; } cases[] = {
      {u"", c->FRootDir},       {u"\\", c->FRootDir}, {u"\\a\\b\\", b}, {u"a\\b", b},
      {u"\\\\A\\\\B", b},       {u"\\a\\b\\\\", b},   {u"\\a\\f.txt", nullptr},
      {u"\\a\\f.txt\\x", nullptr}, {u"\\nothing", nullptr},
  };
  for (const auto& k : cases) EXPECT_EQ(FindDirByPath(*c, k.path), k.node) << platform::WideToAnsi(k.path);
  EXPECT_EQ(DirPathOf(b), u"\\a\\b\\");
  EXPECT_EQ(DirPathOf(c->FRootDir), u"\\");
  // Existing directories are merged whatever ReplaceFile says.
  c->FReplaceFile = 1;
  EXPECT_EQ(MakeDir(*c, "\\A", "b"), b);
  // Missing parents are not created on the way; the parent path has to exist already.
  EXPECT_EQ(MakeDir(*c, "\\missing", "x"), nullptr);
  // Parameters beyond their capacity are refused.
  EXPECT_EQ(MakeDir(*c, "\\", std::string(255, 'n')), nullptr);
  EXPECT_NE(MakeDir(*c, "\\", std::string(200, 'n')), nullptr);
  // Doubled separators collapse, so this path would otherwise mean the root; it is refused for its
  // length alone.
  EXPECT_FALSE(InsertFile(*c, std::string(512, '\\'), tmp / "f.txt"));
}

TEST_F(TreeTest, KeepSourcePathRecreatesTheAbsolutePath) {
  // "." and ".." are resolved in the text: /a/./b/../c/ drops b and gives a\c, and ".." at the top
  // stays at the top. The folders named here need not exist.
  const struct { const char16_t* source; const char16_t* relative; } cases[] = {
      {u"/Data/Photos", u"Data\\Photos"}, {u"/", u"\\"}, {u"/a/./b/../c/", u"a\\c"},
      {u"//a//b", u"a\\b"}, {u"/..", u"\\"},
  };
  for (const auto& k : cases) EXPECT_EQ(KeepSourceRelativePath(k.source), k.relative);
  EXPECT_EQ(KeepSourceRelativePath(u"rel"),
            KeepSourceRelativePath(AnsiToWide(std::filesystem::current_path().string() + "/rel")));

  tmp.WriteFile("Data/Photos/p.jpg", "jpg");
  ASSERT_TRUE(MakeDir(*c, "\\", "backup"));
  TDirNode* photos = InsertDir(*c, "\\backup", tmp / "Data/Photos", "*.*", true, true);
  ASSERT_NE(photos, nullptr);
  // InsertDir returns the deepest folder it made, which lies below the target under the whole
  // absolute source path.
  const std::u16string expected = u"\\backup\\" + KeepSourceRelativePath(AnsiToWide(tmp / "Data/Photos"));
  EXPECT_EQ(FindDirByPath(*c, expected), photos);
  EXPECT_NE(FindEntry(photos, u"p.jpg"), nullptr);
}

TEST_F(TreeTest, AddFileHookCanVetoOrRename) {
  tmp.WriteFile("src/keep.txt", "k");
  tmp.WriteFile("src/skip.txt", "s");
  tmp.WriteFile("src/zz/inner.txt", "i");
  tmp.WriteFile("src/aa/inner.txt", "i");
  std::vector<std::u16string> seen;
  // The hook gets a null path for a folder, recorded here as "<dir>". The sender is null because
  // the tree is used without a component around it.
  c->FAddFileHandler = [&](TKorvendPro* sender, const char16_t* path, WIN32_FIND_DATAW& fd, bool& skip) {
    EXPECT_EQ(sender, nullptr);
    const std::u16string name = fd.cFileName;
    seen.push_back(path ? path : u"<dir>");
    if (name == u"skip.txt" || name == u"zz") skip = true;
    // Nine units are the eight characters of the new name and its terminator.
    if (name == u"keep.txt") std::copy_n(u"kept.txt", 9, fd.cFileName);
  };
  // A vetoed folder stops the walk; what came before stays.
  EXPECT_EQ(InsertDir(*c, "\\", tmp / "src", "*.*", true, false), nullptr);
  // Folders are walked before files, and aa before zz, so the veto on zz ends the walk before
  // keep.txt is reached.
  EXPECT_EQ(NamesIn(c->FRootDir), (std::vector<std::u16string>{u"aa"}));
  EXPECT_EQ(seen.front(), u"<dir>");
  // A vetoed file does not.
  ClearFiles(*c);
  // Clearing the tree leaves the hook installed, and this second walk depends on that.
  ASSERT_NE(InsertDir(*c, "\\", tmp / "src", "*.txt", false, false), nullptr);
  EXPECT_EQ(NamesIn(c->FRootDir), (std::vector<std::u16string>{u"kept.txt"}));
  // The renamed entry still reads the file of the old name.
  EXPECT_EQ(FindEntry(c->FRootDir, u"kept.txt")->SourcePath(), AnsiToWide(tmp / "src/keep.txt"));
  EXPECT_TRUE(InsertFile(*c, "\\", tmp / "src/skip.txt").Skipped);
}

TEST_F(TreeTest, OneNameHoldsOneKindOfEntry) {
  tmp.WriteFile("src/x", "file named x");
  tmp.WriteFile("other/x/inside.txt", "in a folder named x");
  for (const bool replace : {false, true}) {
    ClearFiles(*c);
    c->FReplaceFile = replace ? 1 : 0;
    ASSERT_TRUE(InsertFile(*c, "\\", tmp / "src/x").Entry);
    // A folder where a file is: refused, the file stays a file.
    EXPECT_EQ(InsertDir(*c, "\\", tmp / "other", "*.*", true, false), nullptr);
    EXPECT_EQ(MakeDir(*c, "\\", "x"), nullptr);
    const TFileEntry* file = FindEntry(c->FRootDir, u"x");
    EXPECT_FALSE(file->IsDirectory());
    EXPECT_EQ(file->DirNode, nullptr);
    // Still only the root: the refused calls must not leave a directory node behind.
    EXPECT_EQ(c->FDirCount, 1);

    ClearFiles(*c);
    ASSERT_TRUE(MakeDir(*c, "\\", "x"));
    // A file where a folder is: left out, the folder keeps its node.
    EXPECT_TRUE(InsertFile(*c, "\\", tmp / "src/x").Skipped);
    const TFileEntry* dir = FindEntry(c->FRootDir, u"x");
    EXPECT_TRUE(dir->IsDirectory());
    EXPECT_EQ(dir->DirNode, Dir(u"\\x"));
  }
}

TEST_F(TreeTest, TablesRefuseEntriesBeyondTheirCapacity) {
  for (int i = 0; i < kMaxFileEntries; ++i) {
    // Entries go straight in through AddEntry, so filling the table needs no files on disk.
    std::u16string name = u"f";
    name += AnsiToWide(std::to_string(i));
    ASSERT_TRUE(AddEntry(*c, c->FRootDir, FileData(name), 0, u"/x").Entry);
  }
  EXPECT_EQ(c->FFileCount, kMaxFileEntries);
  const TEntryResult full = AddEntry(*c, c->FRootDir, FileData(u"one-more"), 0, u"/x");
  EXPECT_FALSE(full);
  // A folder needs a file entry as well as a node. With the entry table full it is refused, and
  // the node count must stay at 1.
  EXPECT_EQ(MakeDir(*c, "\\", "dir"), nullptr);
  EXPECT_EQ(c->FDirCount, 1);

  ClearFiles(*c);
  // Starts at 1 because the root already holds one node, leaving kMaxDirNodes - 1 for the folders
  // made here.
  for (int i = 1; i < kMaxDirNodes; ++i) {
    ASSERT_NE(MakeDir(*c, "\\", std::string("d") + std::to_string(i)), nullptr) << i;
  }
  EXPECT_EQ(MakeDir(*c, "\\", "last"), nullptr);
  EXPECT_EQ(c->FDirCount, kMaxDirNodes);
  EXPECT_EQ(c->FFileCount, kMaxDirNodes - 1);  // no entry without its node
}

TEST_F(TreeTest, EntriesCarrySizeTimeAndSourceOfAnyName) {
  // One byte past 4 GiB needs both halves of the size; the low half alone would read as 1. The
  // file is sparse, so it takes up little disk space.
  const std::string big = tmp.WriteSparseFile("big.bin", (uint64_t{4} << 30) + 1);
  // The byte E9 followed by a dot is not valid UTF-8. The name must survive the conversion to wide
  // characters and back, or the file could not be opened again.
  const std::string latin1 = tmp.WriteFile("caf\xE9.txt", "bytes");
  ASSERT_TRUE(InsertDir(*c, "\\", tmp.Path(), "*.*", false, false));
  const TFileEntry* bigEntry = FindEntry(c->FRootDir, u"big.bin");
  ASSERT_NE(bigEntry, nullptr);
  EXPECT_EQ(bigEntry->Size, (uint64_t{4} << 30) + 1);
  EXPECT_EQ(bigEntry->WideSource, 0);
  const TFileEntry* odd = FindEntry(c->FRootDir, AnsiToWide("caf\xE9.txt"));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(testing_support::ReadWholeFile(platform::WideToAnsi(odd->SourcePath())), "bytes");

  // The entry's time is the file's last write in local time.
  struct stat st;
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  const engine::SYSTEMTIME written = bigEntry->FileTime;
  EXPECT_EQ(written.wYear, local.tm_year + 1900);
  EXPECT_EQ(written.wHour, local.tm_hour);
  EXPECT_EQ(written.wMinute, local.tm_min);
}

TEST_F(TreeTest, TimeZoneOffsetIsTheOneInForceNow) {
  // Offsets count quarter hours east of UTC, while the sign in a TZ string runs the other way:
  // IST-5:30 is 5.5 hours east, so 5.5 * 4 = 22, and EST5 gives -20.
  const struct { const char* zone; int standard; int daylight; } cases[] = {
      {"IST-5:30", 22, 22}, {"UTC0", 0, 0}, {"EST5EDT,M3.2.0,M11.1.0", -20, -16},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 4, 8}, {"NZST-12NZDT,M9.5.0,M4.1.0/3", 48, 52},
  };
  const char* saved = getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string savedZone = saved ? saved : "";
  for (const auto& k : cases) {
    setenv("TZ", k.zone, 1);
    tzset();
    // ClearFiles is what sets the offset, so it has to run after tzset has taken up the new zone.
    ClearFiles(*c);
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // The expected value follows whether daylight time applies today, so the test holds in every
    // season.
    EXPECT_EQ(c->FTimeZoneOffset, local.tm_isdst > 0 ? k.daylight : k.standard) << k.zone;
  }
  if (saved) setenv("TZ", savedZone.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// A literal path names one file, whatever wildcard characters its name holds:
// never a neighbour that the name would match as a mask.
TEST_F(TreeTest, InsertFileLooksLiteralPathsUpLiterally) {
  // Neighbours that the names below would match as masks: x?.txt fits x1.txt and [a]b.txt fits
  // ab.txt. Their sizes of 20 to 40 differ from the 10 to 14 of the real files, so a wrong pick
  // shows.
  tmp.WriteFile("x1.txt", std::string(20, '1'));
  tmp.WriteFile("ab.txt", std::string(30, '2'));
  tmp.WriteFile("a.txt", std::string(40, '3'));
  const struct { const char* name; size_t size; } cases[] = {
      {"x?.txt", 10}, {"*.txt", 11}, {"[a]b.txt", 12}, {"a\\b.txt", 13}, {"a*", 14},
  };
  for (const auto& k : cases) {
    const std::string path = tmp.WriteFile(k.name, std::string(k.size, 'w'));
    const TEntryResult r = InsertFile(*c, "\\", path);
    ASSERT_TRUE(r.Entry) << k.name;
    EXPECT_EQ(r.Entry->LongName, AnsiToWide(k.name));
    EXPECT_EQ(r.Entry->Size, k.size) << k.name;
    EXPECT_EQ(r.Entry->SourcePath(), AnsiToWide(path));
  }
  // A name that exists only as a mask's match is not found.
  EXPECT_FALSE(InsertFile(*c, "\\", tmp / "x?.bin").Entry);
  // Both x1.txt and x?.txt exist by now and would match x* as a mask, but no file has that literal
  // name.
  EXPECT_FALSE(InsertFile(*c, "\\", tmp / "x*").Entry);
}
