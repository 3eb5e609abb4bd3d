// ombrel-cli holds off sleep for as long as it writes or erases a disc:
// logind's Inhibit (a stand-in on a private bus) is called with the
// recording's reason when the recording starts, and the descriptor it
// handed out is closed when the recording ends, fails or is aborted.
// Without any bus the recording still succeeds and says once why sleep
// could not be held off. A medium error's advice reaches the command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "recording/recording_support.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

namespace recording_test {
namespace {

using namespace std::chrono_literals;
using testing_support::BusStandIn;
using testing_support::ChildLines;
using testing_support::InhibitArguments;
using testing_support::PrivateBus;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr auto kLimit = 60s;
constexpr const char* kNoSleepWarning = "sleep could not be held off";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class SleepInhibit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logind_.Ready()); }

  // Every inhibitor taken was released, and there were this many.
  void ExpectTakenAndReleased(size_t times, const std::string& why) {
    const ChildLines& calls = logind_.Calls();
    for (size_t n = 1; n <= times; ++n) {
      EXPECT_EQ(calls.WaitForLine("release " + std::to_string(n), kLimit), "release " + std::to_string(n));
    }
    const std::vector<std::string> taken = calls.LinesStartingWith("inhibit ");
    ASSERT_EQ(taken.size(), times);
    for (size_t n = 1; n <= times; ++n) EXPECT_EQ(taken[n - 1], "inhibit " + std::to_string(n) + " " + InhibitArguments(why));
  }

  TempDir tmp_;
  PrivateBus bus_;
  BusStandIn logind_{bus_, "logind"};
  ScopedEnv systemBus_{"DBUS_SYSTEM_BUS_ADDRESS", bus_.Address()};
};

TEST_F(SleepInhibit, HeldWhileARecordingRunsAndReleasedWhenItEndsOrFails) {
  const ToolResult burn = Cli({"--virtual-drive", tmp_ / "disc.img:dvd+rw", "burn", MakeTree(tmp_, "tree", 1)});
  EXPECT_EQ(burn.Status, 0) << burn.Output;
  const ToolResult failed =
      Cli({"--virtual-drive", tmp_ / "bad.img:dvd+r:write-error=100", "burn", MakeTree(tmp_, "other", 2)});
  EXPECT_EQ(failed.Status, 1) << failed.Output;
  // The medium error with its meaning and, on the next line, what it means
  // to the user and what to try.
  EXPECT_NE(failed.Output.find("recording failed: Hardware Error 3072 ("), std::string::npos) << failed.Output;
  EXPECT_NE(failed.Output.find("0C/00: write error)\n"
                               "  The drive could not write the disc at one place. Try: choose a slower speed or "
                               "use another brand of media.\n"),
            std::string::npos)
      << failed.Output;
  ExpectTakenAndReleased(2, "Recording a disc");
  EXPECT_EQ(burn.Output.find(kNoSleepWarning), std::string::npos) << burn.Output;
}

TEST_F(SleepInhibit, ReleasedWhenTheRecordingIsAborted) {
  tmp_.WriteFile("tree/big.bin", testing_support::RandomBytes(8 << 20, 3));
  const ScopedEnv quickPolls("OMBREL_READY_POLL_MS", "5");
  ChildLines burn({OMBREL_CLI_PATH, "--no-system-drives", "--virtual-drive", tmp_ / "disc.img:dvd+r:4x", "burn",
                   "--cache-size", "2", tmp_ / "tree"},
                  true);
  ASSERT_FALSE(logind_.Calls().WaitForLine("inhibit 1 ", kLimit).empty()) << "the recording took no inhibitor";
  kill(burn.Pid(), SIGINT);
  EXPECT_EQ(burn.WaitForExit(), 1);
  const std::string output = Join(burn.Lines());
  EXPECT_NE(output.find("Aborted by user"), std::string::npos) << output;
  ExpectTakenAndReleased(1, "Recording a disc");
}

TEST_F(SleepInhibit, HeldWhileADiscIsErased) {
  ASSERT_EQ(Cli({"--virtual-drive", tmp_ / "rw.img:cdrw", "burn", MakeTree(tmp_, "tree", 1)}).Status, 0);
  const ToolResult erase = Cli({"--virtual-drive", tmp_ / "rw.img", "erase"});
  EXPECT_EQ(erase.Status, 0) << erase.Output;
  const std::vector<std::string> taken = logind_.Calls().LinesStartingWith("inhibit ");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[1], "inhibit 2 " + InhibitArguments("Erasing a disc"));
  EXPECT_EQ(logind_.Calls().WaitForLine("release 2", kLimit), "release 2");
}

TEST(SleepInhibitWithoutBus, TheRecordingSucceedsAndSaysSoOnce) {
  TempDir tmp;
  const ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", testing_support::kNoBusAddress);
  const ToolResult burn = Cli({"--virtual-drive", tmp / "disc.img:cdr", "burn", MakeTree(tmp, "tree", 4)});
  EXPECT_EQ(burn.Status, 0) << burn.Output;
  EXPECT_NE(burn.Output.find("Recording finished"), std::string::npos) << burn.Output;
  EXPECT_EQ(Count(burn.Output, "ombrel-cli: warning: sleep could not be held off: no system bus"), 1u) << burn.Output;
}

}  // namespace
}  // namespace recording_test
