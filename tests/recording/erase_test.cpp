// Erasing: quick and full on every rewritable profile leave a blank,
// writable medium that takes a burn again; what the drive is sent; a CD-R
// refused; the background-format state of a full DVD+RW erase.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/krvKVNDPro.h"
#include "platform/VirtualDrive.h"
#include "recording/recording_support.h"

namespace recording_test {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

class EraseProfile : public ::testing::TestWithParam<const char*> {};

TEST_P(EraseProfile, QuickAndFullLeaveABlankMediumThatTakesABurn) {
  for (const bool full : {false, true}) {
    TempDir tmp;
    std::map<std::string, std::string> files;
    const std::string medium = tmp / "disc.img";
    ASSERT_EQ(Cli({"--virtual-drive", medium + ":" + GetParam(), "burn", MakeTree(tmp, "old", 1)}).Status, 0);
    std::vector<std::string> args = {"--virtual-drive", medium, "erase"};
    if (full) args.push_back("--full");
    const ToolResult erase = Cli(args);
    ASSERT_EQ(erase.Status, 0) << (full ? "full: " : "quick: ") << erase.Output;
    const MediumView blank = ViewMedium(medium);
    EXPECT_TRUE(blank.Writable);
    EXPECT_EQ(static_cast<int64_t>(blank.FreeBlocks), blank.TotalBlocks) << (full ? "full" : "quick");
    const ToolResult again = Cli({"--virtual-drive", medium, "burn", MakeTree(tmp, "new", 2, &files)});
    ASSERT_EQ(again.Status, 0) << again.Output;
    EXPECT_EQ(again.Output.find("already"), std::string::npos) << again.Output;
    ExpectXorrisoReads(medium, "new", files);
  }
}

INSTANTIATE_TEST_SUITE_P(Recording, EraseProfile, ::testing::Values("cdrw", "dvd-rw", "dvd+rw", "dvd-ram", "bd-re"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           for (char& c : name) c = c == '+' ? 'p' : c == '-' ? '_' : c;
                           return name;
                         });

TEST(EraseCommands, CdRwBlankIsMinimalWhenQuickAndWholeWhenFull) {
  TempDir tmp;
  const std::string medium = tmp / "disc.img";
  for (const auto& [flag, byte1] : {std::pair<const char*, const char*>{"", "11"}, {"--full", "10"}}) {
    const std::string trace = tmp / "trace.log";
    std::vector<std::string> args = {"--virtual-drive", medium + ":cdrw", "--trace", trace, "erase"};
    if (*flag) args.push_back(flag);
    ASSERT_EQ(Cli(args).Status, 0);
    std::vector<std::string> blanks;
    for (const TracedCommand& c : ReadTrace(trace)) {
      if (c.Name == "BLANK") blanks.push_back(c.CdbBytes.substr(0, 2));
    }
    EXPECT_EQ(blanks, std::vector<std::string>{byte1}) << flag;
  }
}

// The engine itself, on a virtual drive in process, without a window: the
// handler runs on the erase thread and fulfils the promise.
struct EngineOnMedium {
  engine::TKorvendPro Kvnd{false};
  explicit EngineOnMedium(const std::string& spec, int longOperationPolls = 1) {
    std::string error;
    auto drive = platform::VirtualDrive::FromSpec(spec, error);
    EXPECT_TRUE(drive) << error;
    drive->SetLongOperationPolls(longOperationPolls);
    Kvnd.UseSystemDrives(false);
    Kvnd.AddVirtualDrive(std::move(drive));
    EXPECT_TRUE(Kvnd.ScanDevices(false, "", ""));
    EXPECT_TRUE(Kvnd.SelectDevice(0));
    Kvnd.SetReadyPolling(5, engine::kReadyWaitLimitMs);
  }
};

TEST(EraseEngine, CdRIsRefusedOnceAndTheStateReturnsToIdle) {
  TempDir tmp;
  EngineOnMedium e(tmp / "disc.img:cdr");
  std::promise<bool> outcome;
  int reports = 0;
  e.Kvnd.SetOnEraseDone([&](engine::TKorvendPro*, uint8_t, bool failed) {
    ++reports;
    outcome.set_value(failed);
  });
  ASSERT_TRUE(e.Kvnd.EraseDisc(true));
  auto done = outcome.get_future();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(e.Kvnd.GetState(), engine::esIdle);
  EXPECT_EQ(reports, 1);
}

TEST(EraseEngine, FullDvdPlusRwEraseShowsTheBackgroundFormatState) {
  TempDir tmp;
  EngineOnMedium e(tmp / "disc.img:dvd+rw");
  std::promise<bool> outcome;
  e.Kvnd.SetOnEraseDone([&](engine::TKorvendPro*, uint8_t, bool failed) { outcome.set_value(failed); });
  ASSERT_TRUE(e.Kvnd.EraseDisc(false));
  EXPECT_NE(e.Kvnd.GetState(), engine::esIdle);
  auto done = outcome.get_future();
  bool sawBackgroundFormat = false;
  while (done.wait_for(1ms) != std::future_status::ready) {
    sawBackgroundFormat |= e.Kvnd.GetState() == engine::esBackgroundFormat;
  }
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(sawBackgroundFormat);
  EXPECT_EQ(e.Kvnd.GetState(), engine::esIdle);
}

// An erase does not listen to Abort; a drive that never gets ready ends
// the wait at the limit, as a failure.
TEST(EraseEngine, AWaitThatNeverEndsIsGivenUpAtTheLimit) {
  TempDir tmp;
  EngineOnMedium e(tmp / "disc.img:cdrw", 1000000);
  e.Kvnd.SetReadyPolling(5, 300);
  std::promise<bool> outcome;
  e.Kvnd.SetOnEraseDone([&](engine::TKorvendPro*, uint8_t, bool failed) { outcome.set_value(failed); });
  ASSERT_TRUE(e.Kvnd.EraseDisc(true));
  e.Kvnd.Abort();
  auto done = outcome.get_future();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace recording_test
