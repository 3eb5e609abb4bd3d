// Ctrl-C is heard at every moment of 'ombrel-cli image': while the tree is
// walked and the sources are checked, during the layout and while the
// image is written. The run ends as aborted (or, in its very first
// instant, is ended by the signal as any program is), never with an image,
// and a file the image would have replaced is kept as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/PrivateBus.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildLines;
using testing_support::TempDir;

constexpr const char* kOlderImage = "an image made before";

// Many empty files: walking and checking them takes a while.
void MakeManyFiles(const TempDir& tmp, int folders, int filesEach) {
  for (int f = 0; f < folders; ++f) {
    const std::string folder = tmp.MakeDir("src/d" + std::to_string(f));
    for (int i = 0; i < filesEach; ++i) std::ofstream(folder + "/f" + std::to_string(i));
  }
}

TEST(CliImageAbort, CtrlCAtAnyMomentEndsTheRunAndKeepsTheOldImage) {
  TempDir tmp;
  MakeManyFiles(tmp, 60, 500);
  // A large file too, so that writing the image takes a moment as well.
  tmp.WriteSparseFile("src/large.bin", 400ull * 1024 * 1024);
  const std::string old = tmp.WriteFile("old.iso", kOlderImage);

  // The moments are parts of a whole run's time on this machine, so that
  // each falls into the walk, the layout or the writing however fast the
  // machine is (a fixed moment may come after a fast run has ended). The
  // shorter of two runs counts: the first also fills the page cache.
  auto wholeRun = std::chrono::microseconds::max();
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ChildLines whole({OMBREL_CLI_PATH, "image", "-o", tmp / "whole.iso", tmp / "src"}, true);
    ASSERT_EQ(whole.WaitForExit(), 0);
    wholeRun = std::min(wholeRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start));
    fs::remove(tmp / "whole.iso");
  }

  for (const double part : {0.0, 0.02, 0.1, 0.25, 0.5}) {
    const auto delay = std::chrono::microseconds(static_cast<int64_t>(part * static_cast<double>(wholeRun.count())));
    std::string moment = "Ctrl-C after ";
    moment += std::to_string(delay.count() / 1000);
    moment += " ms of a ";
    moment += std::to_string(wholeRun.count() / 1000);
    moment += " ms run";
    SCOPED_TRACE(moment);
    ChildLines run({OMBREL_CLI_PATH, "image", "-o", old, tmp / "src"}, true);
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(kill(run.Pid(), SIGINT), 0);
    const int status = run.WaitForExit();
    if (status != -1) {
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(run.LinesStartingWith("ombrel-cli: Aborted by user").empty());
    }
    // (Compared as a whole: a replaced file is an image of hundreds of MB.)
    EXPECT_TRUE(testing_support::ReadWholeFile(old) == kOlderImage) << "the old image was replaced";
    // Nothing left beside it.
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "src" || name == "old.iso") << name;
    }
  }
}

}  // namespace
