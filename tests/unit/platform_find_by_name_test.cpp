// Looking up single files of a folder, as adding dropped files one by one
// does: the records must be the ones a search of the whole folder gives,
// also when the folder's names are kept from an earlier lookup.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/FindFile.h"
#include "platform/Text.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::TempDir;

namespace {

// The find records of a folder's listing.
std::vector<WIN32_FIND_DATAW> Listing(const std::string& folder) {
  FolderListing listed;
  EXPECT_TRUE(ListFolder(AnsiToWide(folder), listed));
  std::vector<WIN32_FIND_DATAW> records;
  for (const FolderEntry& entry : listed) entry.ToFindData(records.emplace_back());
  return records;
}

// Dates the folder back an hour, as a folder the user has not touched
// lately (whose names a lookup may keep).
void Age(const std::string& folder) {
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

std::u16string AliasOf(const std::string& path) {
  WIN32_FIND_DATAW data;
  EXPECT_TRUE(FindFileByName(AnsiToWide(path), data)) << path;
  return data.cAlternateFileName;
}



TEST(PlatformFindByName, RecordsAreTheListingsAndFollowTheFolder) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.WriteFile("Holiday picture " + std::to_string(i) + ".jpeg", "x");
  dir.WriteFile("Read Me.txt", "abc");
  dir.WriteFile("NOTES.TXT", "n");
  dir.MakeDir("Some folder");
  Age(dir.Path());

  for (int round = 0; round < 2; ++round) {  // the second from what was kept
    for (const WIN32_FIND_DATAW& listed : Listing(dir.Path())) {
      const std::string name = WideToAnsi(listed.cFileName);
      WIN32_FIND_DATAW found;
      ASSERT_TRUE(FindFileByName(AnsiToWide(dir / name), found)) << name;
      EXPECT_EQ(std::u16string(found.cFileName), std::u16string(listed.cFileName));
      EXPECT_EQ(std::u16string(found.cAlternateFileName), std::u16string(listed.cAlternateFileName)) << name;
      EXPECT_EQ(found.dwFileAttributes, listed.dwFileAttributes) << name;
      EXPECT_EQ(found.nFileSizeLow, listed.nFileSizeLow) << name;
    }
  }
  WIN32_FIND_DATAW found;
  ASSERT_TRUE(FindFileByName(AnsiToWide(dir / "READ ME.TXT"), found));
  EXPECT_EQ(std::u16string(found.cFileName), u"Read Me.txt");
  EXPECT_FALSE(FindFileByName(AnsiToWide(dir / "absent.txt"), found));

  // A file that grows leaves its folder's time alone: its size is read anew.
  dir.WriteFile("Read Me.txt", "abcdef");
  ASSERT_TRUE(FindFileByName(AnsiToWide(dir / "Read Me.txt"), found));
  EXPECT_EQ(found.nFileSizeLow, 6u);

  // A new name before it in the listing takes its alias.
  EXPECT_EQ(AliasOf(dir / "Read Me.txt"), u"README~1.TXT");
  dir.WriteFile("Read Me 0.txt", "0");
  EXPECT_EQ(AliasOf(dir / "Read Me.txt"), u"README~2.TXT");
  EXPECT_EQ(AliasOf(dir / "Read Me 0.txt"), u"README~1.TXT");
}

// The listing by name and kind, which spares most lookups, takes the same
// entries in the same order as the full listing: links followed, links to
// folders, dangling links and pipes left out (named with their reasons),
// names in mixed case.
TEST(PlatformFindByName, ListingByKindMatchesTheFullListing) {
  TempDir dir;
  for (const char* name : {"b.txt", "B.txt", "a", "Z folder", "\xC3\xA9t\xC3\xA9.txt", ".hidden"}) {
    dir.WriteFile(name, "x");
  }
  dir.MakeDir("Folder");
  dir.MakeDir("folder");
  ASSERT_EQ(symlink("b.txt", (dir / "link to file").c_str()), 0);
  ASSERT_EQ(symlink("Folder", (dir / "link to folder").c_str()), 0);
  ASSERT_EQ(symlink("absent", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  FolderKinds all;
  ASSERT_TRUE(ListFolderKinds(AnsiToWide(dir.Path()), all));
  std::vector<FolderEntryKind> kinds;
  std::vector<std::string> reasons;
  for (const FolderEntryKind& k : all.Entries()) {
    if (k.leftOutReason.empty()) kinds.push_back(k); else reasons.emplace_back(k.leftOutReason);
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"link to nothing (dangling)", "link to a folder", "named pipe"}));
  const std::vector<WIN32_FIND_DATAW> full = Listing(dir.Path());
  ASSERT_EQ(kinds.size(), full.size());
  EXPECT_EQ(full.size(), 9u);  // six files, two folders, the link to a file
  for (size_t i = 0; i < full.size(); ++i) {
    EXPECT_EQ(kinds[i].name, std::u16string(full[i].cFileName)) << i;
    EXPECT_EQ(kinds[i].isFolder, (full[i].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) << i;
  }
  // Listed again, a listing holds the folder once, not twice.
  ASSERT_TRUE(ListFolderKinds(AnsiToWide(dir.Path()), all));
  EXPECT_EQ(all.Entries().size(), full.size() + reasons.size());
  FolderKinds none;
  EXPECT_FALSE(ListFolderKinds(AnsiToWide(dir / "absent"), none));
}

// What a listing makes of links, by how it takes them: kept, every link is
// an entry of its own with its text and what it points to; followed, a
// link is what it points to and a dangling one is left out.
TEST(PlatformFindByName, ListingKeepsOrFollowsLinks) {
  TempDir dir;
  dir.WriteFile("file", "12345");
  dir.MakeDir("sub");
  ASSERT_EQ(symlink("file", (dir / "to file").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "to sub").c_str()), 0);
  ASSERT_EQ(symlink("../nowhere", (dir / "dangling").c_str()), 0);
  struct stat file;
  ASSERT_EQ(stat((dir / "file").c_str(), &file), 0);
  const struct {
    LinkHandling links;
    // name: "F" file, "D" folder, "L" link (its text); absent: left out
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {LinkHandling::Keep,
       {{"dangling", "L../nowhere"}, {"file", "F"}, {"sub", "D"}, {"to file", "Lfile"}, {"to sub", "Lsub"}}},
      {LinkHandling::Follow, {{"file", "F"}, {"sub", "D"}, {"to file", "F"}, {"to sub", "D"}}},
      {LinkHandling::AsSearch, {{"file", "F"}, {"sub", "D"}, {"to file", "F"}}},
  };
  for (const auto& k : cases) {
    FolderListing entries;
    ASSERT_TRUE(ListFolder(AnsiToWide(dir.Path()), entries, k.links));
    std::vector<std::pair<std::string, std::string>> got;
    for (const FolderEntry& e : entries) {
      const bool folder = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool link = (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      EXPECT_EQ(link, e.link != nullptr) << WideToAnsi(e.name);
      got.emplace_back(WideToAnsi(e.name), link ? "L" + e.link->text : folder ? "D" : "F");
      if (WideToAnsi(e.name) == "to file" && link) {
        EXPECT_TRUE(S_ISREG(e.link->targetMode));
        EXPECT_EQ(e.link->targetInode, file.st_ino);
      }
      if (WideToAnsi(e.name) == "to file" && !link) {
        EXPECT_EQ(e.nFileSizeLow, 5u);
      }
    }
    EXPECT_EQ(got, k.want) << static_cast<int>(k.links);
  }
}

// A large folder is looked at by two threads at once and held in several
// blocks: every entry still gets the record of its own file, the order is
// the order of the names, and the listing gives the same records as the
// find records, whether read in place or taken block by block.
TEST(PlatformFindByName, LargeFolderGivesEveryEntryItsOwnRecord) {
  TempDir dir;
  constexpr int kFiles = 6000;
  const auto name = [](int i) { return "photo " + std::to_string(i) + " holiday.jpg"; };
  const auto size = [](int i) { return static_cast<size_t>(i % 1000); };
  for (int i = 0; i < kFiles; ++i) dir.WriteFile(name(i), std::string(size(i), 'x'));
  // Entries that cannot be burnt, and links to files, spread among them.
  for (int i = 0; i < kFiles; i += 20) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(mkfifo((dir / ("pipe " + n)).c_str(), 0600), 0);
    ASSERT_EQ(symlink("absent", (dir / ("dangling " + n)).c_str()), 0);
    ASSERT_EQ(symlink(name(i).c_str(), (dir / ("link " + n + ".jpg")).c_str()), 0);
  }

  FolderListing listing;
  ASSERT_TRUE(ListFolder(AnsiToWide(dir.Path()), listing));
  const std::vector<const FolderEntry*> listed = SelectMatches(listing, u"*");
  ASSERT_EQ(listing.size(), static_cast<size_t>(kFiles + kFiles / 20));
  ASSERT_EQ(listed.size(), listing.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string entry = WideToAnsi(listed[i]->name);
    // "photo N holiday.jpg" and "link N.jpg" (to the photo) are N % 1000 bytes long.
    int n = -1;
    ASSERT_TRUE(std::sscanf(entry.c_str(), "photo %d", &n) == 1 || std::sscanf(entry.c_str(), "link %d", &n) == 1)
        << entry;
    EXPECT_EQ(listed[i]->nFileSizeLow, size(n)) << entry;
    EXPECT_NE(listed[i]->alternateName[0], 0) << entry;
    if (i > 0) {
      EXPECT_LT(CompareNoCase(listed[i - 1]->name, listed[i]->name), 0) << entry;
    }
  }

  const std::vector<WIN32_FIND_DATAW> records = Listing(dir.Path());
  ASSERT_EQ(records.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(std::u16string(records[i].cFileName), listed[i]->name) << i;
    EXPECT_EQ(std::u16string(records[i].cAlternateFileName), AnsiToWide(listed[i]->alternateName)) << i;
    EXPECT_EQ(records[i].nFileSizeLow, listed[i]->nFileSizeLow) << i;
    EXPECT_EQ(records[i].ftLastWriteTime.dwLowDateTime, listed[i]->ftLastWriteTime.dwLowDateTime) << i;
  }

  // Taken block by block (blocks given back as they go), the matches are
  // the records' own; a plain name takes its entry whatever the case; a
  // take that stops leaves nothing behind either.
  size_t taken = 0;
  EXPECT_TRUE(TakeMatches(listing, u"*.jpg", [&](const FolderEntry& entry) {
    EXPECT_EQ(std::u16string(records[taken].cFileName), entry.name) << taken;
    EXPECT_EQ(records[taken].nFileSizeLow, entry.nFileSizeLow) << taken;
    ++taken;
    return true;
  }));
  EXPECT_EQ(taken, records.size());
  EXPECT_TRUE(listing.empty());
  ASSERT_TRUE(ListFolder(AnsiToWide(dir.Path()), listing));
  std::vector<std::u16string> named;
  EXPECT_TRUE(TakeMatches(listing, u"PHOTO 4321 HOLIDAY.JPG", [&](const FolderEntry& entry) {
    named.emplace_back(entry.name);
    return true;
  }));
  EXPECT_EQ(named, std::vector<std::u16string>{u"photo 4321 holiday.jpg"});
  ASSERT_TRUE(ListFolder(AnsiToWide(dir.Path()), listing));
  taken = 0;
  EXPECT_FALSE(TakeMatches(listing, u"*", [&](const FolderEntry&) { return ++taken < 2000; }));
  EXPECT_EQ(taken, 2000u);
  EXPECT_TRUE(listing.empty());
}

}  // namespace
