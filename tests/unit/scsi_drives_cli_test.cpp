// ombrel-cli drives: the virtual drives of the command line after the
// machine's drives, then the image-file target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/TempDir.h"

using testing_support::TempDir;

namespace {

using clitest::CliRun;
using clitest::RunCli;

TEST(ScsiDrivesCli, ListsVirtualDrivesThenTheImageFileTarget) {
  TempDir dir;
  const std::string a = dir / "a.img", b = dir / "b.img";
  const CliRun run = RunCli("--virtual-drive " + a + ":dvd+rw --virtual-drive=" + b + ":cdr --trace " +
                         (dir / "t.elg") + " drives");
  ASSERT_EQ(run.Status, 0);
  ASSERT_GE(run.Lines.size(), 3u);
  const size_t n = run.Lines.size();
  const int first = static_cast<int>(n) - 3;  // drives of the machine, if any, come first
  EXPECT_EQ(run.Lines[n - 3], std::to_string(first) + ": 0:1:0," + a + ": OMBREL   VIRTUAL RECORDER 1.00");
  EXPECT_EQ(run.Lines[n - 2], std::to_string(first + 1) + ": 0:2:0," + b + ": OMBREL   VIRTUAL RECORDER 1.00");
  EXPECT_EQ(run.Lines[n - 1], std::to_string(first + 2) + ": ISOFile: Don't Burn, Save as ISO Image ...");
  EXPECT_NE(testing_support::ReadWholeFile(dir / "t.elg").find(a + ": 5 - ( 0:1:0,"), std::string::npos);

  // The medium keeps its profile; none is needed the second time.
  EXPECT_EQ(RunCli("--virtual-drive " + a + " drives").Status, 0);
}

TEST(ScsiDrivesCli, ReportsWhatKeepsTheDrivesFromBeingSetUp) {
  TempDir dir;
  const CliRun noProfile = RunCli("--virtual-drive " + (dir / "new.img") + " drives");
  EXPECT_EQ(noProfile.Status, 1);
  ASSERT_FALSE(noProfile.Lines.empty());
  EXPECT_NE(noProfile.Lines[0].find("needs a profile"), std::string::npos) << noProfile.Lines[0];

  const CliRun badTrace =
      RunCli("--virtual-drive " + (dir / "c.img") + ":cdr --trace " + (dir / "missing/t.elg") + " drives");
  EXPECT_EQ(badTrace.Status, 1);
  ASSERT_FALSE(badTrace.Lines.empty());
  EXPECT_NE(badTrace.Lines[0].find("cannot create the trace file"), std::string::npos) << badTrace.Lines[0];

  EXPECT_EQ(RunCli("drives extra").Status, 2);
}

}  // namespace
