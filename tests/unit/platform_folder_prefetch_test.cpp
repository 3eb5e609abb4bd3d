// Listings made ahead of a walk are the listings the walk would make: in
// the walk's order, out of it, for folders never taken, and with links kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/FolderPrefetch.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace {

using platform::AnsiToWide;
using platform::FolderEntry;
using platform::TFolderPrefetch;
using testing_support::TempDir;

std::vector<std::u16string> Names(const platform::FolderListing& entries) {
  std::vector<std::u16string> names;
  for (const FolderEntry& e : entries) names.emplace_back(e.name);
  return names;
}

bool IsFolder(const FolderEntry& e) { return (e.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0; }

// A tree of depth 3 with 4 folders and 3 files in each folder, a link kept as a link.
void MakeTree(const TempDir& tmp) {
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      for (int f = 0; f < 3; ++f) {
        const std::string name = std::string("f") + std::to_string(f);
        tmp.WriteFile("top/d" + std::to_string(a) + "/e" + std::to_string(b) + "/" + name, name);
        tmp.WriteFile("top/d" + std::to_string(a) + "/" + name, name);
      }
    }
  }
  ASSERT_EQ(symlink("d0", (tmp / "top/link-to-d0").c_str()), 0);
}

// Takes folder and everything below it depth first, as a walk does, and
// checks each listing against one made now.
void WalkAndCompare(TFolderPrefetch& lister, const std::u16string& folder, int& folders) {
  platform::TFolderListing listed = lister.Take(folder);
  platform::FolderListing now;
  ASSERT_TRUE(listed.Read);
  ASSERT_TRUE(platform::ListFolder(folder, now, platform::LinkHandling::Keep));
  ASSERT_EQ(Names(listed.Entries), Names(now));
  ++folders;
  for (const FolderEntry& e : listed.Entries) {
    if (IsFolder(e)) WalkAndCompare(lister, platform::SubfolderPath(folder, e.name), folders);
  }
}

TEST(FolderPrefetch, WalkGetsTheListingsItWouldMakeWhateverTheThreads) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeTree(tmp));
  for (const unsigned threads : {0u, 1u, 3u}) {
    TFolderPrefetch lister(platform::LinkHandling::Keep, true, threads);
    int folders = 0;
    WalkAndCompare(lister, AnsiToWide(tmp / "top"), folders);
    EXPECT_EQ(folders, 1 + 4 + 16) << threads;  // the link is no folder of the walk
  }
}

TEST(FolderPrefetch, FoldersTakenOutOfOrderOrNeverAndUnreadableOnes) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeTree(tmp));
  TFolderPrefetch lister(platform::LinkHandling::Keep, false, 2);
  EXPECT_EQ(lister.Take(AnsiToWide(tmp / "top")).Entries.size(), 5u);
  // A folder deep down first, then one the threads may have listed already;
  // the rest is never taken and goes with the lister.
  EXPECT_EQ(Names(lister.Take(AnsiToWide(tmp / "top/d3/e3")).Entries), (std::vector<std::u16string>{u"f0", u"f1", u"f2"}));
  EXPECT_EQ(lister.Take(AnsiToWide(tmp / "top/d0")).Entries.size(), 7u);
  EXPECT_FALSE(lister.Take(AnsiToWide(tmp / "top/none")).Read);
}

}  // namespace
