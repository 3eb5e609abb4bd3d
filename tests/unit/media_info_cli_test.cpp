// ombrel-cli info, speeds, eject and load against virtual drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/TempDir.h"

using clitest::CliRun;
using clitest::RunCli;
using testing_support::TempDir;

namespace {

// "--virtual-drive FILE:PROFILE ... -d N" for a new medium in dir.
struct VirtualMedium {
  VirtualMedium(const TempDir& dir, const std::string& profile)
      : Path(dir / (profile + ".img")), Args("--virtual-drive " + Path + ":" + profile) {
    Index = clitest::DriveIndex(Args, Path);
  }
  CliRun Run(const std::string& command, const std::string& extra = "") const {
    return RunCli(Args + " " + extra + " " + command + " -d " + std::to_string(Index));
  }
  std::string Path, Args;
  int Index = -1;
};

std::vector<std::string> Grid(const char* hdDvd) {
  const std::string h = hdDvd;
  return {"",
          "            Read  Write",
          "CDR         [x]   [x]",
          "CDRW        [x]   [x]",
          "DVD RAM     [x]   [x]",
          "DVDR        [x]   [x]",
          "DVDRW       [x]   [x]",
          "DVD+R       [x]   [x]",
          "DVD+R DL    [x]   [x]",
          "DVD+ RW     [x]   [x]",
          "HD DVD ROM  " + h,
          "HD DVD R    " + h + "   " + h,
          "HD DVD RAM  " + h + "   " + h,
          "BD ROM      [x]",
          "BDR         [x]   [x]",
          "BDRE        [x]   [x]"};
}

std::vector<std::string> Expected(std::vector<std::string> head, const char* hdDvd) {
  for (const std::string& line : Grid(hdDvd)) head.push_back(line);
  return head;
}

TEST(MediaInfoCli, ShowsTheMediaInformationOfEachMedium) {
  TempDir dir;
  struct Case {
    const char* Profile;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"cdr", Expected({"Disc in drive: CDR", "Total Size: 702.82 MB", "Free size: 702.82 MB",
                        "Max write speed: 8,467 KB/s", "Read speed: 8,467 KB/s", "Write speed: 8,467 KB/s",
                        "Device Max Read Speed: 8,467 KB/s", "Device Max Write Speed: 8,467 KB/s",
                        "[x] Device is ready and media is present", "[ ] DISC Erasable", "[x] DISC Writable",
                        "[x] Test Write", "[x] UNDERRUN PROTECTION"},
                       "[ ]")},
      {"dvd+rw", Expected({"Disc in drive: DVDPLUSRW", "Total Size: 4,482.63 MB", "Free size: 4,482.63 MB",
                           "Max write speed: 11,080 KB/s", "Read speed: 11,080 KB/s", "Write speed: 11,080 KB/s",
                           "Device Max Read Speed: 11,080 KB/s", "Device Max Write Speed: 11,080 KB/s",
                           "[x] Device is ready and media is present", "[x] DISC Erasable", "[x] DISC Writable",
                           "[x] Test Write", "[x] UNDERRUN PROTECTION"},
                          "[ ]")},
      {"bd-re", Expected({"Disc in drive: BDRE", "Total Size: 23,098.00 MB", "Free size: 23,098.00 MB",
                          "Max write speed: 8,990 KB/s", "Read speed: 35,960 KB/s", "Write speed: 8,990 KB/s",
                          "Device Max Read Speed: 35,960 KB/s", "Device Max Write Speed: 8,990 KB/s",
                          "[x] Device is ready and media is present", "[x] DISC Erasable", "[x] DISC Writable",
                          "[x] Test Write", "[x] UNDERRUN PROTECTION"},
                         "[ ]")},
      // An empty tray: nothing to size; without a medium every feature the
      // drive answers for counts, HD DVD included.
      {"none", Expected({"Disc in drive: UNKNOWN", "Total Size: 0.00 MB", "Free size: 0.00 MB",
                         "Max write speed: 0 KB/s", "Read speed: 8,467 KB/s", "Write speed: 0 KB/s",
                         "Device Max Read Speed: 8,467 KB/s", "Device Max Write Speed: 0 KB/s",
                         "[ ] Device is ready and media is present", "[ ] DISC Erasable", "[ ] DISC Writable",
                         "[x] Test Write", "[x] UNDERRUN PROTECTION"},
                        "[x]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Profile);
    const VirtualMedium medium(dir, c.Profile);
    ASSERT_GE(medium.Index, 0);
    const CliRun run = medium.Run("info");
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Lines, c.Lines);
  }
}

TEST(MediaInfoCli, ListsTheSpeedsTheDriveTakes) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  const CliRun run = cd.Run("speeds");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Lines, (std::vector<std::string>{"Max", "48x (8,467 KB/s)", "40x (7,056 KB/s)", "32x (5,645 KB/s)",
                                                 "24x (4,234 KB/s)", "16x (2,822 KB/s)", "8x (1,411 KB/s)",
                                                 "4x (706 KB/s)"}));
  const VirtualMedium dvd(dir, "dvd+r");
  EXPECT_EQ(dvd.Run("speeds").Lines,
            (std::vector<std::string>{"Max", "16x (22,160 KB/s)", "8x (11,080 KB/s)", "4x (5,540 KB/s)"}));
  const VirtualMedium empty(dir, "none");
  EXPECT_EQ(empty.Run("speeds").Lines, std::vector<std::string>{"Max"});
}

TEST(MediaInfoCli, EjectFlushesThenOpensAndLoadCloses) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  const std::string trace = dir / "t.elg";
  ASSERT_EQ(cd.Run("eject", "--trace " + trace).Status, 0);
  std::string text = testing_support::ReadWholeFile(trace);
  const size_t sync = text.find("SYNCHRONIZE CACHE      (35) {40:0A} - 0:1:0 <01> [00000] 02 00 00 00 00 00 00 00 00 ");
  const size_t eject = text.find("START STOP UNIT        (1B) {40:06} - 0:1:0 <01> [00000] 01 00 00 02 00 00 ");
  EXPECT_NE(sync, std::string::npos) << text;
  EXPECT_NE(eject, std::string::npos) << text;
  EXPECT_LT(sync, eject);

  ASSERT_EQ(cd.Run("load", "--trace " + trace).Status, 0);
  text = testing_support::ReadWholeFile(trace);
  EXPECT_NE(text.find("START STOP UNIT        (1B) {40:06} - 0:1:0 <01> [00000] 01 00 00 03 00 00 "),
            std::string::npos)
      << text;
}

TEST(MediaInfoCli, ReportsBadDrivesAndArguments) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  const CliRun missing = RunCli(cd.Args + " info -d 200");
  EXPECT_EQ(missing.Status, 1);
  ASSERT_FALSE(missing.Lines.empty());
  EXPECT_NE(missing.Lines[0].find("no drive 200"), std::string::npos) << missing.Lines[0];
  EXPECT_EQ(RunCli(cd.Args + " info -d").Status, 2);
  EXPECT_EQ(RunCli(cd.Args + " speeds -d x").Status, 2);
  EXPECT_EQ(RunCli(cd.Args + " eject now").Status, 2);
  EXPECT_EQ(RunCli(cd.Args + " load extra").Status, 2);
}

}  // namespace
