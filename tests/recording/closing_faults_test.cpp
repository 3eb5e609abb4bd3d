// Deferred write errors: a drive reports a write it could not complete when
// it is told to flush its cache or to close the track or session. Every
// closing branch of the recording, and the closing of an erase, must take
// such an answer as the failure it is, name the drive's sense, and still
// put the drive back into a readable state.
#include <gtest/gtest.h>

#include "recording/recording_support.h"

namespace recording_test {
namespace {

using testing_support::TempDir;

struct ClosingFault {
  const char* Profile;  // one per closing branch of the write thread
  const char* Fault;    // virtual drive option
  bool Succeeds;
};

void PrintTo(const ClosingFault& c, std::ostream* os) { *os << c.Profile << ' ' << c.Fault; }

class BurnClosingFault : public ::testing::TestWithParam<ClosingFault> {};

TEST_P(BurnClosingFault, FailsTheBurnWithTheDrivesSenseAndLeavesTheDriveReadable) {
  const ClosingFault& f = GetParam();
  TempDir tmp;
  const std::string trace = tmp / "trace.log";
  std::string spec = tmp / "disc.img:";
  spec += f.Profile;
  spec += ':';
  spec += f.Fault;
  const ToolResult burn = Cli({"--virtual-drive", spec, "--trace", trace, "burn", MakeTree(tmp, "tree", 3)});
  const std::vector<TracedCommand> commands = ReadTrace(trace);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().Name, "TEST UNIT READY") << "the drive left readable";
  if (f.Succeeds) {
    EXPECT_EQ(burn.Status, 0) << burn.Output;
    EXPECT_NE(burn.Output.find("Recording finished"), std::string::npos) << burn.Output;
    return;
  }
  EXPECT_EQ(burn.Status, 1) << burn.Output;
  EXPECT_EQ(burn.Output.find("Recording finished"), std::string::npos) << burn.Output;
  EXPECT_NE(burn.Output.find("Hardware Error 3072 (03/0C/00"), std::string::npos)
      << "the refused command's sense, not a later command's\n"
      << burn.Output;
}

// sync-error and close-error answer every flush or close from the first
// WRITE on; close-error=1 only the first close, which the CD and the other
// branches try again in another way.
INSTANTIATE_TEST_SUITE_P(
    Recording, BurnClosingFault,
    ::testing::Values(ClosingFault{"dvd-r", "sync-error", false}, ClosingFault{"dvd-r", "close-error", false},
                      ClosingFault{"dvd+r", "sync-error", false}, ClosingFault{"dvd+r", "close-error", false},
                      ClosingFault{"dvd+r-dl", "sync-error", false}, ClosingFault{"dvd+r-dl", "close-error", false},
                      ClosingFault{"dvd+rw", "sync-error", false}, ClosingFault{"dvd+rw", "close-error", false},
                      ClosingFault{"dvd-rw", "sync-error", false}, ClosingFault{"dvd-rw", "close-error", false},
                      ClosingFault{"cdr", "sync-error", false}, ClosingFault{"cdr", "close-error", false},
                      ClosingFault{"cdr", "close-error=1", true}, ClosingFault{"bd-r", "sync-error", false},
                      ClosingFault{"bd-r", "close-error", false}, ClosingFault{"bd-r", "close-error=1", true},
                      ClosingFault{"dvd-ram", "sync-error", false}, ClosingFault{"dvd-ram", "close-error", false}),
    [](const ::testing::TestParamInfo<ClosingFault>& param) {
      std::string name = param.param.Profile;
      name += '_';
      name += param.param.Fault;
      for (char& c : name) c = c == '+' ? 'p' : (c == '-' || c == '=') ? '_' : c;
      return name;
    });

// A quick erase of a DVD+RW or BD-RE writes zeros, flushes and closes; a
// quick DVD-RAM erase writes zeros and flushes.
TEST(EraseClosingFault, AFlushOrCloseTheDriveRefusesFailsTheErase) {
  for (const char* spec : {"dvd+rw:sync-error", "dvd+rw:close-error", "bd-re:close-error", "dvd-ram:sync-error"}) {
    TempDir tmp;
    std::string drive = tmp / "disc.img:";
    drive += spec;
    const ToolResult erase = Cli({"--virtual-drive", drive, "erase"});
    EXPECT_EQ(erase.Status, 1) << spec << ": " << erase.Output;
    EXPECT_NE(erase.Output.find("Hardware Error 3072 (03/0C/00"), std::string::npos) << spec << ": " << erase.Output;
  }
}

}  // namespace
}  // namespace recording_test
