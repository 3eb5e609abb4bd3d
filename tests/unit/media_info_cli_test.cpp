// ombrel-cli info, speeds, eject and load against virtual drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::ToolResult;

namespace {

// A new medium in dir in the only drive: "--no-system-drives
// --virtual-drive FILE:PROFILE COMMAND -d FILE".
struct VirtualMedium {
  // The image is named after its profile: "cdr" gives cdr.img in dir and the option value
  // cdr.img:cdr. Two media of one profile in the same dir would share a file.
  VirtualMedium(const TempDir& dir, const std::string& profile)
      : Path(dir / (profile + ".img")), Args{"--no-system-drives", "--virtual-drive", Path + ":" + profile} {}
  // Puts extra, such as --trace and its file, before the command, then picks the drive by the
  // medium's path.
  ToolResult Run(const std::string& command, std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = Args;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {command, "-d", Path});
    return RunCli(args);
  }
  // Adds no -d, so the caller decides how the drive is named, or whether it is named at all.
  std::vector<std::string> With(std::vector<std::string> more) const {
    std::vector<std::string> args = Args;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Must stay declared before Args: members are set up in order of declaration, and Args is built
  // from Path.
  std::string Path;
  std::vector<std::string> Args;
};

// The capability table that info prints below the medium's lines, with the empty line that
// separates them. hdDvd is the box for the HD DVD rows; the two ROM rows have no write box.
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
  // Sizes are blocks of 2048 bytes shown in units of 1,048,576 bytes: the 359,846 blocks of a
  // blank CD-R give 359,846 / 512 = 702.82 MB. The grid is the same in each case because it tells
  // of the drive, not of the medium.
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
      // An empty tray: nothing to size; the drive's features are what it
      // returns, without HD DVD as with a medium.
      {"none", Expected({"Disc in drive: UNKNOWN", "Total Size: 0.00 MB", "Free size: 0.00 MB",
                         "Max write speed: 0 KB/s", "Read speed: 8,467 KB/s", "Write speed: 0 KB/s",
                         "Device Max Read Speed: 8,467 KB/s", "Device Max Write Speed: 0 KB/s",
                         "[ ] Device is ready and media is present", "[ ] DISC Erasable", "[ ] DISC Writable",
                         "[x] Test Write", "[x] UNDERRUN PROTECTION"},
                        "[ ]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Profile);
    const VirtualMedium medium(dir, c.Profile);
    const ToolResult run = medium.Run("info");
    EXPECT_EQ(run.Status, 0);
    // Compares the whole output, so a line added, lost or moved fails as well as a wrong value.
    EXPECT_EQ(run.Lines(), c.Lines);
  }
}

TEST(MediaInfoCli, ListsTheSpeedsTheDriveTakes) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  const ToolResult run = cd.Run("speeds");
  EXPECT_EQ(run.Status, 0);
  // CD speeds are multiples of 176.4 KB/s, rounded: 32x is 5,644.8 and shows as 5,645, 4x is 705.6
  // and shows as 706. The DVD list below counts 1,385 KB/s for 1x, so 16x is 22,160.
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"Max", "48x (8,467 KB/s)", "40x (7,056 KB/s)", "32x (5,645 KB/s)",
                                                 "24x (4,234 KB/s)", "16x (2,822 KB/s)", "8x (1,411 KB/s)",
                                                 "4x (706 KB/s)"}));
  const VirtualMedium dvd(dir, "dvd+r");
  EXPECT_EQ(dvd.Run("speeds").Lines(),
            (std::vector<std::string>{"Max", "16x (22,160 KB/s)", "8x (11,080 KB/s)", "4x (5,540 KB/s)"}));
  const VirtualMedium empty(dir, "none");
  // With no medium there are no speeds to offer, and Max stands alone.
  EXPECT_EQ(empty.Run("speeds").Lines(), std::vector<std::string>{"Max"});
}

TEST(MediaInfoCli, EjectFlushesThenOpensAndLoadCloses) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  const std::string trace = dir / "t.elg";
  ASSERT_EQ(cd.Run("eject", {"--trace", trace}).Status, 0);
  std::string text = testing_support::ReadWholeFile(trace);
  const size_t sync = text.find("SYNCHRONIZE CACHE      (35) {40:0A} - 0:1:0 <01> [00000] 02 00 00 00 00 00 00 00 00 ");
  // In byte 4 of START STOP UNIT, 02h opens the tray and 03h closes it.
  const size_t eject = text.find("START STOP UNIT        (1B) {40:06} - 0:1:0 <01> [00000] 01 00 00 02 00 00 ");
  EXPECT_NE(sync, std::string::npos) << text;
  EXPECT_NE(eject, std::string::npos) << text;
  // A missing eject is npos, the largest value, and would pass this comparison; the check above
  // catches that.
  EXPECT_LT(sync, eject);

  ASSERT_EQ(cd.Run("load", {"--trace", trace}).Status, 0);
  text = testing_support::ReadWholeFile(trace);
  // The trace path is the one used for the eject. The 03 in byte 4 keeps an eject entry, which has
  // 02 there, from matching.
  EXPECT_NE(text.find("START STOP UNIT        (1B) {40:06} - 0:1:0 <01> [00000] 01 00 00 03 00 00 "),
            std::string::npos)
      << text;
}

TEST(MediaInfoCli, TakesTheDriveByNumberDeviceOrMediumFile) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  // The output for the medium's path is the measure for the other ways of naming the drive.
  const ToolResult byPath = cd.Run("info");
  ASSERT_EQ(byPath.Status, 0) << byPath.Output;
  // System drives are left out, so the virtual drive has number 0.
  EXPECT_EQ(RunCli(cd.With({"info", "-d", "0"})).Output, byPath.Output);
  EXPECT_EQ(RunCli(cd.With({"info"})).Output, byPath.Output);  // the first drive
  // A medium that has its state needs no --virtual-drive: -d names it.
  EXPECT_EQ(RunCli({"--no-system-drives", "info", "--drive", cd.Path}).Output, byPath.Output);
  // The second of two media, by its file.
  const VirtualMedium dvd(dir, "dvd+r");
  // cd.Path stands without a profile because its state exists from the runs above; the new DVD
  // medium needs :dvd+r. DVDPLUSR in the first line proves that -d picked the second drive, since
  // the first holds the CD-R.
  const ToolResult second =
      RunCli({"--no-system-drives", "--virtual-drive", cd.Path, "--virtual-drive", dvd.Path + ":dvd+r", "info", "-d",
              dvd.Path});
  ASSERT_EQ(second.Status, 0) << second.Output;
  EXPECT_EQ(second.Lines().at(0), "Disc in drive: DVDPLUSR");
}

TEST(MediaInfoCli, ReportsBadDrivesAndArguments) {
  TempDir dir;
  const VirtualMedium cd(dir, "cdr");
  // Status 1 means that the arguments were understood but no drive was found; status 2 means that
  // the arguments themselves were refused.
  const ToolResult missing = RunCli(cd.With({"info", "-d", "200"}));
  EXPECT_EQ(missing.Status, 1);
  EXPECT_NE(missing.Output.find("no drive 200: the drives are 0 to 0"), std::string::npos) << missing.Output;
  const ToolResult notADrive = RunCli(cd.With({"info", "-d", "/dev/null"}));
  EXPECT_EQ(notADrive.Status, 1);
  EXPECT_NE(notADrive.Output.find("no drive at /dev/null"), std::string::npos) << notADrive.Output;
  const ToolResult none = RunCli({"--no-system-drives", "info"});
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Output.find("no drive found"), std::string::npos) << none.Output;

  EXPECT_EQ(RunCli(cd.With({"info", "-d"})).Status, 2);
  EXPECT_EQ(RunCli(cd.With({"speeds", "-d", "x"})).Status, 1);  // no drive at x
  // 300 is refused as an argument, while 200 above is taken as a number and then not found.
  EXPECT_EQ(RunCli(cd.With({"speeds", "-d", "300"})).Status, 2);
  // eject and load accept no stray words after the command.
  EXPECT_EQ(RunCli(cd.With({"eject", "now"})).Status, 2);
  EXPECT_EQ(RunCli(cd.With({"load", "extra"})).Status, 2);
}

}  // namespace
