// Faults a drive throws during a recording, injected through the virtual
// drive: each ends with the right outcome, the medium closed (but a
// write-once session whose volume is not whole, which is left open) and
// nothing hanging (every run is bounded by a timeout).
#include <gtest/gtest.h>

#include <random>

#include "recording/recording_support.h"
#include "support/ImageTools.h"

namespace recording_test {
namespace {

using testing_support::RunTool;
using testing_support::ShellQuote;
using testing_support::TempDir;

struct FaultCase {
  const char* Name;
  const char* Profile;
  bool SecondVolume;    // the fault meets a burn behind a first volume (sector-0 step)
  const char* Options;  // virtual drive options of the faulty run
  bool Succeeds;
  const char* Message;  // in the outcome line
  bool Closed;          // the closing sequence ran
};

class BurnFault : public ::testing::TestWithParam<FaultCase> {};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

TEST_P(BurnFault, EndsWithTheRightOutcomeAndAClosedMedium) {
  const FaultCase& f = GetParam();
  TempDir tmp;
  std::map<std::string, std::string> files;
  const std::string tree = MakeTree(tmp, "tree", 9, &files);
  const std::string medium = tmp / "disc.img";
  std::string spec = medium + ":" + f.Profile;
  if (f.SecondVolume) {
    ASSERT_EQ(Cli({"--virtual-drive", spec, "burn", MakeTree(tmp, "first", 8)}).Status, 0);
    spec = medium;
  }
  const std::string trace = tmp / "trace.log";
  const ToolResult burn = Cli({"--virtual-drive", spec + ":" + f.Options, "--trace", trace, "burn", tree});
  EXPECT_EQ(burn.Status, f.Succeeds ? 0 : 1) << burn.Output;
  EXPECT_NE(burn.Output.find(f.Message), std::string::npos) << burn.Output;
  // Closed the way the medium type is closed, failed or not.
  const std::vector<TracedCommand> commands = ReadTrace(trace);
  EXPECT_EQ(!ClosingCommands(commands).empty(), f.Closed) << f.Name;
  EXPECT_EQ(commands.back().Name, "TEST UNIT READY") << f.Name << ": the drive left readable";
  if (f.Succeeds) ExpectXorrisoReads(medium, "tree", files);
  EXPECT_TRUE(ViewMedium(medium).Opened);
}

INSTANTIATE_TEST_SUITE_P(
    Recording, BurnFault,
    ::testing::Values(
        FaultCase{"MediumError", "dvd+r", false, "write-error=100", false, "Hardware Error 3072", false},
        FaultCase{"BusyAndLongWrite", "dvd+rw", false, "busy=4,not-ready=30", true, "Recording finished", true},
        FaultCase{"ResetInSectorZeroStep", "dvd+rw", true, "reset-sector0=1", true, "Recording finished", true},
        FaultCase{"UnformattedDvdPlusRw", "dvd+rw", false, "refuse-unformatted", true, "Recording finished", true},
        FaultCase{"SectorZeroRefused", "dvd+rw", true, "write-error=0", false, "may read as before", true},
        FaultCase{"MediumErrorOnCd", "cdr", false, "write-error=40", false, "Hardware Error 3072", false}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.Name); });

// A paced recording of a bigger tree, with a shell step run while it
// writes; the outcome and the trace.
struct PacedRun {
  ToolResult Result;
  std::vector<TracedCommand> Trace;
};

PacedRun RunPacedBurn(const TempDir& tmp, const std::string& spec, const std::string& tree, int delayMs,
                      const std::string& meanwhile) {
  const std::string trace = tmp / "trace.log";
  const std::string cli = "OMBREL_READY_POLL_MS=5 timeout 120 " + ShellQuote(OMBREL_CLI_PATH) +
                          " --no-system-drives --virtual-drive " + ShellQuote(spec) + " --trace " +
                          ShellQuote(trace) + " burn --cache-size 2 " + ShellQuote(tree);
  const std::string delay = std::to_string(delayMs / 1000) + "." + std::to_string(1000 + delayMs % 1000).substr(1);
  // The step waits for the recording's first write, then for the delay.
  const std::string begun = "until grep -qs 'WRITE (10)' " + ShellQuote(trace) + "; do sleep 0.02; done";
  const ToolResult result =
      RunTool("{ " + cli + " & pid=$!; " + begun + "; sleep " + delay + "; " + meanwhile + "; wait $pid; }");
  return {result, ReadTrace(trace)};
}

// Whenever the abort lands, the disc does not lie: a first session that is
// not whole is left open (no complete session to read), one that is whole
// is closed and reads back.
TEST(BurnAbort, AtARandomMomentTheDiscHoldsNothingHalfWritten) {
  TempDir tmp;
  const std::string big = testing_support::RandomBytes(8 << 20, 3);
  tmp.WriteFile("tree/big.bin", big);
  const std::string medium = tmp / "disc.img";
  std::random_device seed;
  const int delayMs = static_cast<int>(seed() % 800);
  const PacedRun run = RunPacedBurn(tmp, medium + ":dvd+r:4x", tmp / "tree", delayMs, "kill -INT $pid");
  EXPECT_EQ(run.Result.Status, 1) << "after " << delayMs << " ms: " << run.Result.Output;
  EXPECT_NE(run.Result.Output.find("Aborted by user"), std::string::npos) << run.Result.Output;
  const SessionView after = ViewSessions(medium);
  if (after.LastCompleteSessionStart) {
    ExpectOnlyExactFiles(medium, *after.LastCompleteSessionStart, {{"tree/big.bin", big}}, {"tree/big.bin"});
  } else {
    EXPECT_TRUE(ClosingCommands(run.Trace).empty()) << "after " << delayMs << " ms";
    EXPECT_NE(run.Result.Output.find("holds no readable volume"), std::string::npos) << run.Result.Output;
  }
}

TEST(BurnSourceChanges, AFileGrownOrDeletedDuringTheBurnFailsIt) {
  for (const char* change : {"grown", "deleted"}) {
    TempDir tmp;
    tmp.WriteFile("tree/a.bin", testing_support::RandomBytes(12 << 20, 4));
    const std::string late = tmp.WriteFile("tree/z.bin", testing_support::RandomBytes(100000, 5));
    const std::string act = std::string(change) == "grown" ? "echo more >> " + ShellQuote(late) : "rm " + ShellQuote(late);
    const PacedRun run = RunPacedBurn(tmp, tmp / "disc.img:dvd+rw:4x", tmp / "tree", 300, act);
    EXPECT_EQ(run.Result.Status, 1) << change << run.Result.Output;
    EXPECT_NE(run.Result.Output.find("z.bin"), std::string::npos) << change << ": " << run.Result.Output;
    EXPECT_EQ(ClosingCommands(run.Trace), (std::vector<std::string>{"00 03 00 00 FF"})) << change;
  }
}

}  // namespace
}  // namespace recording_test
