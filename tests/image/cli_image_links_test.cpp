// Images of a tree as Linux has it: symbolic links stay links (Rock Ridge,
// and in ISO 9660 and Joliet a link to a file of the disc shares that
// file's data), hard links store their data once, every file and folder
// keeps its own time; --follow-links takes what the links point to and
// refuses a loop by its path. (The kernel's isofs and udf read the same
// kind of tree in the QEMU tier.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/ImageTools.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

using testing_support::RunCli;
using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::ToolResult;

constexpr int64_t k2001 = 981173106;  // 2001-02-03 04:05:06 UTC
constexpr int64_t k2002 = 1012708800;

// find's view of a tree below a folder, one line per entry: type, path,
// link text, modification time (seconds) and size; folders without their
// size (a file system's, not the tree's), links without their time where
// the reader cannot set it.
std::string Listing(const std::string& folder, bool linkTimes = true) {
  const std::string format = linkTimes ? "%y %p %l %Ts %s\\n" : "%y %p %l %s\\n";
  const ToolResult r = RunTool("cd " + ShellQuote(folder) + " && find . -mindepth 1 ! -type d -printf '" + format +
                               "' | LC_ALL=C sort; find . -mindepth 1 -type d -printf '%y %p %Ts\\n' | LC_ALL=C sort");
  EXPECT_EQ(r.Status, 0) << r.Output;
  return r.Output;
}

// Sets the time of a file, a folder or a link itself.
void SetTime(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The modification times xorriso's comparison of a source folder with the
// image finds different, one line per entry.
std::string TimeDifferences(const std::string& image, const std::string& folder, const std::string& discPath) {
  const ToolResult r = RunTool("xorriso -indev " + ShellQuote(image) + " -compare_r " + ShellQuote(folder) + " " +
                               ShellQuote(discPath) + " 2>&1 | grep -e st_mtime -e 'cannot' || true");
  return r.Output;
}

// The first data sector xorriso reports for each file of an image.
std::map<std::string, std::string> DataSectors(const std::string& image) {
  std::map<std::string, std::string> sectors;
  std::istringstream lines(
      RunTool("xorriso -indev " + ShellQuote(image) +
              " -find / -type f -exec report_lba 2>/dev/null | awk -F' , ' '/^File data lba:/ {print $5, $2}'")
          .Output);
  for (std::string path, lba; lines >> path >> lba;) sectors[path] = lba;
  return sectors;
}

class CliImageLinks : public ::testing::Test {
 protected:
  testing_support::TempDir tmp;

  // A project folder as a Linux user backs it up: a file and a hard link
  // to it, links to the file, to a folder, to a file through "..", to
  // something outside and to nothing, and times from 2001 and 2002.
  std::string MakeProject() {
    tmp.WriteFile("Project/file.txt", "the file's one copy\n");
    tmp.WriteFile("Project/sub/inner.txt", "inner\n");
    const std::string elsewhere = tmp.WriteFile("Elsewhere/notes.txt", "not in the compilation\n");
    const std::string p = tmp / "Project";
    EXPECT_EQ(link((p + "/file.txt").c_str(), (p + "/hard.txt").c_str()), 0);
    EXPECT_EQ(symlink("file.txt", (p + "/to-file").c_str()), 0);
    EXPECT_EQ(symlink("sub", (p + "/to-sub").c_str()), 0);
    EXPECT_EQ(symlink("../sub/inner.txt", (p + "/sub/up-and-in").c_str()), 0);
    EXPECT_EQ(symlink(elsewhere.c_str(), (p + "/outside").c_str()), 0);
    EXPECT_EQ(symlink("gone", (p + "/dangling").c_str()), 0);
    SetTime(p + "/file.txt", k2001);
    SetTime(p + "/to-file", k2002);
    SetTime(p + "/to-sub", k2001 + 1);
    SetTime(p + "/sub/up-and-in", k2001 + 2);
    SetTime(p + "/outside", k2001 + 3);
    SetTime(p + "/dangling", k2001 + 4);
    SetTime(p + "/sub/inner.txt", k2002);
    SetTime(p + "/sub", k2002);
    SetTime(p, k2001);
    return p;
  }

  std::string Extract(const std::string& image, const std::string& folder) {
    const std::string out = tmp / folder;
    const ToolResult r = RunTool("xorriso -osirrox on -indev " + ShellQuote(image) + " -extract /Project " +
                                 ShellQuote(out));
    EXPECT_EQ(r.Status, 0) << r.Output;
    return out;
  }
};

TEST_F(CliImageLinks, LinksHardLinksAndTimesReadBackAsTheSourceHasThem) {
  const std::string project = MakeProject();
  const std::string image = tmp / "disc.iso";
  const ToolResult made = RunCli({"image", "--udf", "-o", image, project});
  ASSERT_EQ(made.Status, 0) << made.Output;
  // The command names the links Joliet cannot show.
  for (const char* path : {"/Project/to-sub -> sub", "/Project/outside", "/Project/dangling"}) {
    EXPECT_NE(made.Output.find(std::string("link: ") + path), std::string::npos) << made.Output;
  }
  EXPECT_NE(made.Output.find("not in Joliet"), std::string::npos) << made.Output;
  EXPECT_EQ(made.Output.find("to-file"), std::string::npos) << "a link to a file is in every view";

  // xorriso (Rock Ridge) gives back every entry, link for link, with the
  // times of the files and folders, the folder given at the top included.
  // It does not give an extracted link its own time, but its comparison of
  // the image with the source reads every entry's, links' included: none
  // differs, until a link's time in the source changes.
  const std::string out = Extract(image, "xorriso");
  EXPECT_EQ(Listing(out, false), Listing(project, false));
  struct stat top;
  ASSERT_EQ(stat(out.c_str(), &top), 0);
  EXPECT_EQ(top.st_mtim.tv_sec, k2001);
  EXPECT_EQ(TimeDifferences(image, project, "/Project"), "");
  SetTime(project + "/sub/up-and-in", k2002);
  const std::string changed = TimeDifferences(image, project, "/Project");
  EXPECT_NE(changed.find("l '" + project + "/sub/up-and-in' (DISK) : st_mtime"), std::string::npos) << changed;
  SetTime(project + "/sub/up-and-in", k2001 + 2);

  // The hard links and the link to the file share one copy of the data in
  // the ISO 9660 view; Joliet shows the link as that file and nothing of
  // the links it cannot hold.
  const std::map<std::string, std::string> sectors = DataSectors(image);
  ASSERT_TRUE(sectors.count("'/Project/file.txt'")) << RunTool("xorriso -indev " + ShellQuote(image) + " -find /").Output;
  EXPECT_EQ(sectors.at("'/Project/hard.txt'"), sectors.at("'/Project/file.txt'"));
  const ToolResult joliet = RunTool("isoinfo -J -l -i " + ShellQuote(image));
  std::map<std::string, std::string> jolietExtent;
  std::istringstream lines(joliet.Output);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('['), close = line.find("]  ");
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string name = line.substr(close + 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    const size_t digits = line.find_first_not_of(' ', open + 1);
    jolietExtent[name] = line.substr(digits, line.find(' ', digits) - digits);
  }
  ASSERT_TRUE(jolietExtent.count("to-file")) << joliet.Output;
  EXPECT_EQ(jolietExtent.at("to-file"), jolietExtent.at("file.txt"));
  EXPECT_EQ(jolietExtent.at("hard.txt"), jolietExtent.at("file.txt"));
  for (const char* absent : {"to-sub", "outside", "dangling"}) {
    EXPECT_FALSE(jolietExtent.count(absent)) << absent;
  }
  ASSERT_TRUE(jolietExtent.count("up-and-in")) << joliet.Output;
  EXPECT_EQ(jolietExtent.at("up-and-in"), jolietExtent.at("inner.txt"));

  // check says the same, and counts the links Joliet misses as missing.
  const ToolResult check = RunCli({"check", project});
  EXPECT_EQ(check.Status, 1) << check.Output;
  EXPECT_NE(check.Output.find("links: 2 to files of the disc"), std::string::npos) << check.Output;
  EXPECT_NE(check.Output.find("link: /Project/to-sub -> sub: to a folder of the disc; a link in Rock Ridge; not in "
                              "Joliet"),
            std::string::npos)
      << check.Output;
  EXPECT_NE(check.Output.find("link: /Project/outside -> " + tmp / "Elsewhere/notes.txt" +
                              ": to something outside the disc"),
            std::string::npos)
      << check.Output;
  EXPECT_NE(check.Output.find("3 links missing from some view"), std::string::npos) << check.Output;
}

// The data of a pair of hard links is in the image once: the image is no
// larger than that of the file alone.
TEST_F(CliImageLinks, AHardLinkAddsNoData) {
  tmp.WriteFile("One/Project/big.bin", testing_support::RandomBytes(1 << 20, 7));
  tmp.WriteFile("Two/Project/big.bin", testing_support::RandomBytes(1 << 20, 7));
  ASSERT_EQ(link((tmp / "Two/Project/big.bin").c_str(), (tmp / "Two/Project/again.bin").c_str()), 0);
  ASSERT_EQ(RunCli({"image", "-o", tmp / "one.iso", tmp / "One/Project"}).Status, 0);
  ASSERT_EQ(RunCli({"image", "-o", tmp / "two.iso", tmp / "Two/Project"}).Status, 0);
  struct stat one, two;
  ASSERT_EQ(stat((tmp / "one.iso").c_str(), &one), 0);
  ASSERT_EQ(stat((tmp / "two.iso").c_str(), &two), 0);
  EXPECT_LE(two.st_size, one.st_size + 2048);  // at most the sector of one more directory record
  // Rock Ridge keeps their link count.
  const ToolResult listed = RunTool("isoinfo -R -l -i " + ShellQuote(tmp / "two.iso") + " | grep again.bin");
  EXPECT_NE(listed.Output.find("   2 "), std::string::npos) << listed.Output;
}

// --follow-links: the tree as `cp -rL` makes it; a link back to a folder
// that holds it is refused by its path, and no image is made.
TEST_F(CliImageLinks, FollowingLinksTakesWhatTheyPointToAndRefusesLoops) {
  const std::string project = MakeProject();
  ASSERT_EQ(unlink((project + "/dangling").c_str()), 0);
  const std::string image = tmp / "followed.iso";
  const ToolResult made = RunCli({"image", "--follow-links", "-o", image, project});
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::string copy = tmp / "copy";
  ASSERT_EQ(RunTool("cp -rL --preserve=timestamps " + ShellQuote(project) + " " + ShellQuote(copy)).Status, 0);
  EXPECT_EQ(Listing(Extract(image, "followed")), Listing(copy));

  ASSERT_EQ(symlink("..", (project + "/sub/back").c_str()), 0);
  const std::string refused = tmp / "loop.iso";
  const ToolResult loop = RunCli({"image", "--follow-links", "-o", refused, project});
  EXPECT_EQ(loop.Status, 1) << loop.Output;
  EXPECT_NE(loop.Output.find("'" + project + "/sub/back' leads back to a folder that holds it"), std::string::npos)
      << loop.Output;
  EXPECT_NE(access(refused.c_str(), F_OK), 0);
  // Kept as links, the same tree is fine.
  EXPECT_EQ(RunCli({"image", "-o", refused, project}).Status, 0);
}

// Under SOURCE_DATE_EPOCH no recorded time is later than it names.
TEST_F(CliImageLinks, SourceDateEpochClampsLaterTimes) {
  tmp.WriteFile("Project/new.txt", "written now\n");
  tmp.WriteFile("Project/old.txt", "written in 2001\n");
  SetTime(tmp / "Project/old.txt", k2001);
  ASSERT_EQ(setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
  const ToolResult made = RunCli({"image", "-o", tmp / "clamped.iso", tmp / "Project"});
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(made.Status, 0) << made.Output;
  const std::string out = Extract(tmp / "clamped.iso", "clamped");
  struct stat st;
  ASSERT_EQ(stat((out + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  ASSERT_EQ(stat((out + "/old.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, k2001);
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
}

}  // namespace
