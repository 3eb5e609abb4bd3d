#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/FindFile.h"
#include "platform/Text.h"
#include "platform/WinTime.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::TempDir;

namespace {

struct Found {
  std::u16string name;
  std::u16string alias;
  WIN32_FIND_DATAW data;
};

std::vector<Found> FindAll(const std::string& pattern) {
  std::vector<Found> out;
  WIN32_FIND_DATAW data;
  FindGuard search(FindFirstFileW(AnsiToWide(pattern), data));
  for (bool ok = search != nullptr; ok; ok = FindNextFileW(search.get(), data)) {
    out.push_back({data.cFileName, data.cAlternateFileName, data});
  }
  return out;
}

}  // namespace

TEST(PlatformFind, AlternateNamesAreTheOnesWindowsGives) {
  TempDir dir;
  for (const char* name : {"readme", "Read Me.txt", "Photo 2023 01.jpg", "Photo 2023 02.jpg",
                           "archive.tar.gz", "\xC3\x84\xC3\x96\xC3\x9C.txt", "NOTES.TXT"}) {
    dir.WriteFile(name, "x");
  }
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"archive.tar.gz", u"ARCHIV~1.GZ"},
      {u"NOTES.TXT", u""},
      {u"Photo 2023 01.jpg", u"PHOTO2~1.JPG"},
      {u"Photo 2023 02.jpg", u"PHOTO2~2.JPG"},
      {u"Read Me.txt", u"README~1.TXT"},
      {u"readme", u""},
      {u"\u00C4\u00D6\u00DC.txt", u"___~1.TXT"},
  };
  for (int run = 0; run < 2; ++run) {
    const std::vector<Found> found = FindAll(dir / "*.*");
    ASSERT_EQ(found.size(), expected.size() + 2);
    EXPECT_EQ(found[0].name, u".");
    EXPECT_EQ(found[1].name, u"..");
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(found[i + 2].name, expected[i].first);
      EXPECT_EQ(found[i + 2].alias, expected[i].second) << run;
    }
  }
}

TEST(PlatformFind, AliasesStayUniqueAgainstRealShortNames) {
  // A folder that already holds a name an alias would take.
  const std::vector<std::u16string> names = {u"README~1.TXT", u"Read Me.txt", u"Read Me 2.txt",
                                             u"x", u"Long name number"};
  const std::vector<std::string> aliases = MakeShortNames(names);
  EXPECT_EQ(aliases[0], "");
  EXPECT_EQ(aliases[1], "README~2.TXT");
  EXPECT_EQ(aliases[2], "README~3.TXT");
  EXPECT_EQ(aliases[3], "");
  EXPECT_EQ(aliases[4], "LONGNA~1");

  std::vector<std::u16string> many(12, u"");
  for (size_t i = 0; i < many.size(); ++i) many[i] = u"Holiday picture " + std::u16string(i + 1, u'x') + u".jpeg";
  const std::vector<std::string> manyAliases = MakeShortNames(many);
  EXPECT_EQ(manyAliases[8], "HOLIDA~9.JPE");
  EXPECT_EQ(manyAliases[9], "HOLID~10.JPE");  // still 8 characters before the dot
}

TEST(PlatformFind, MasksMatchWithoutRegardToCase) {
  const struct { const char16_t* name; const char16_t* mask; bool match; } cases[] = {
      {u"a.txt", u"*.TXT", true},   {u"a.txt", u"*.*", true},   {u"noext", u"*.*", true},
      {u"a.txt", u"?.txt", true},   {u"ab.txt", u"?.txt", false}, {u"a.txt.bak", u"*.txt", false},
      {u"Photo.JPG", u"ph*o.jpg", true}, {u"abc", u"a*b*c*", true}, {u"abc", u"a*d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << WideToAnsi(c.name) << " " << WideToAnsi(c.mask);
}

TEST(PlatformFind, RecordsCarrySizeTimesAndAttributes) {
  TempDir dir;
  dir.WriteFile(".hidden", "abc");
  const std::string readOnly = dir.WriteFile("ro.txt", "12345");
  chmod(readOnly.c_str(), 0444);
  dir.WriteSparseFile("big.bin", (uint64_t{5} << 30) + 7);
  dir.MakeDir("sub");

  const std::vector<Found> found = FindAll(dir / "*");
  ASSERT_EQ(found.size(), 6u);  // . .. .hidden big.bin ro.txt sub
  EXPECT_EQ(found[2].name, u".hidden");
  EXPECT_EQ(found[2].data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(found[3].data.nFileSizeHigh, 1u);  // 5 GiB + 7 = 2^32 + 2^30 + 7
  EXPECT_EQ(found[3].data.nFileSizeLow, (1u << 30) + 7u);
  EXPECT_EQ(found[4].data.dwFileAttributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(found[5].data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);

  struct stat st;
  ASSERT_EQ(stat(readOnly.c_str(), &st), 0);
  const FILETIME expected = UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  EXPECT_EQ(FileTimeToTicks(found[4].data.ftLastWriteTime), FileTimeToTicks(expected));
}

TEST(PlatformFind, OnlyFilesAndRealFoldersAreReported) {
  TempDir dir;
  dir.WriteFile("file.txt", "data");
  dir.MakeDir("folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("file.txt", (dir / "link-to-file").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir / "link-to-self").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);

  std::vector<std::u16string> names;
  for (const Found& f : FindAll(dir / "*")) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"file.txt", u"folder", u"link-to-file"}));
}

TEST(PlatformFind, PlainNamesFindOneEntryAndMissingOnesNothing) {
  TempDir dir;
  dir.WriteFile("Report.PDF", "x");
  dir.WriteFile("report.pdf", "y");
  std::vector<Found> found = FindAll(dir / "report.pdf");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, u"report.pdf");
  found = FindAll(dir / "REPORT.pdf");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, u"Report.PDF");
  EXPECT_TRUE(FindAll(dir / "absent").empty());
  EXPECT_TRUE(FindAll(dir / "no-such-folder/*.*").empty());
}

TEST(PlatformFind, NamesThatAreNotUtf8OpenAgainFromTheirWideForm) {
  TempDir dir;
  const std::string raw = "caf\xE9.txt";  // Latin-1 byte, not UTF-8
  dir.WriteFile(raw, "bytes");
  const std::vector<Found> found = FindAll(dir / "*.txt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(testing_support::ReadWholeFile(dir.Path() + "/" + WideToAnsi(found[0].name)), "bytes");
  EXPECT_EQ(found[0].alias, u"CAF_~1.TXT");
}

// A close that fails is reported (a late write error shows there).
TEST(PlatformFiles, FlushAndCloseReportTheirFailure) {
  testing_support::TempDir dir;
  platform::FileHandle file;
  ASSERT_TRUE(file.Open(dir / "out.bin", platform::FileMode::CreateAlways));
  ASSERT_TRUE(file.Write("data", 4));
  ::close(file.Descriptor());  // the descriptor goes away under the handle
  EXPECT_FALSE(file.Flush());
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.LastError(), EBADF);
  EXPECT_TRUE(file.Close()) << "closing a closed handle does nothing";
}
