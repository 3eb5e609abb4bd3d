// ombrel-cli drives: the virtual drives of the command line after the
// machine's drives (left out here with --no-system-drives, so that the
// listing does not depend on the host), then the image-file target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TempDir.h"

namespace {

using testing_support::RunCli;
using testing_support::TempDir;
using testing_support::ToolResult;

TEST(ScsiDrivesCli, ListsVirtualDrivesThenTheImageFileTarget) {
  TempDir dir;
  const std::string a = dir / "a.img", b = dir / "b.img";
  const ToolResult run = RunCli({"--no-system-drives", "--virtual-drive", a + ":dvd+rw", "--virtual-drive=" + b + ":cdr",
                                 "--trace", dir / "t.elg", "drives"});
  ASSERT_EQ(run.Status, 0) << run.Output;
  EXPECT_EQ(run.Lines(), (std::vector<std::string>{"0: 0:1:0," + a + ": OMBREL   VIRTUAL RECORDER 1.00",
                                                   "1: 0:2:0," + b + ": OMBREL   VIRTUAL RECORDER 1.00",
                                                   "2: ISOFile: Don't Burn, Save as ISO Image ..."}));
  EXPECT_NE(testing_support::ReadWholeFile(dir / "t.elg").find(a + ": 5 - ( 0:1:0,"), std::string::npos);

  // The medium keeps its profile; none is needed the second time. Global
  // options may also follow the command.
  EXPECT_EQ(RunCli({"drives", "--virtual-drive", a, "--no-system-drives"}).Lines(),
            (std::vector<std::string>{"0: 0:1:0," + a + ": OMBREL   VIRTUAL RECORDER 1.00",
                                      "1: ISOFile: Don't Burn, Save as ISO Image ..."}));
}

TEST(ScsiDrivesCli, ReportsWhatKeepsTheDrivesFromBeingSetUp) {
  TempDir dir;
  const ToolResult noProfile = RunCli({"--no-system-drives", "--virtual-drive", dir / "new.img", "drives"});
  EXPECT_EQ(noProfile.Status, 1);
  EXPECT_NE(noProfile.Output.find("needs a profile"), std::string::npos) << noProfile.Output;

  const ToolResult badTrace = RunCli({"--no-system-drives", "--virtual-drive", (dir / "c.img") + ":cdr", "--trace",
                                      dir / "missing/t.elg", "drives"});
  EXPECT_EQ(badTrace.Status, 1);
  EXPECT_NE(badTrace.Output.find("cannot create the trace file " + (dir / "missing/t.elg") +
                                 ": No such file or directory"),
            std::string::npos)
      << badTrace.Output;
}

// The usage comes from the declarations that parse the command line: it
// names every command there is and only those; a missing or unknown
// command, or an argument a command does not take, is a usage error.
TEST(CliUsage, ListsTheCommandsThatExistAndRefusesTheRest) {
  const ToolResult help = RunCli({"--help"});
  EXPECT_EQ(help.Status, 0);
  for (const char* command : {"drives", "info", "speeds", "check", "image", "burn", "burn-iso", "erase", "eject", "load"}) {
    EXPECT_NE(help.Output.find("\n  " + std::string(command) + " "), std::string::npos) << command;
  }
  for (const char* missing : {"verify", "--verify", "--rock-ridge"}) {
    EXPECT_EQ(help.Output.find(missing), std::string::npos) << missing;
  }
  const ToolResult infoHelp = RunCli({"info", "--help"});
  EXPECT_EQ(infoHelp.Status, 0);
  EXPECT_NE(infoHelp.Output.find("Usage: ombrel-cli info [OPTIONS]"), std::string::npos) << infoHelp.Output;
  EXPECT_NE(infoHelp.Output.find("-d,--drive N|PATH"), std::string::npos) << infoHelp.Output;

  struct Refused {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Refused refused[] = {
      {{}, "Usage: ombrel-cli"},
      {{"burn"}, "PATH is required"},
      {{"rip"}, "unknown command 'rip'"},
      {{"--no-system-drives"}, "A subcommand is required"},
      {{"drives", "extra"}, "Try 'ombrel-cli drives --help'"},
      {{"--trace"}, "--trace"},
  };
  for (const Refused& r : refused) {
    const ToolResult run = RunCli(r.Args);
    EXPECT_EQ(run.Status, 2) << run.Output;
    EXPECT_NE(run.Output.find(r.Message), std::string::npos) << run.Output;
  }
}

}  // namespace
