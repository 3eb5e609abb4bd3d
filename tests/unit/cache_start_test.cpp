// Saving a compilation into an image file through the component: the start
// and its failures, and exactly one OnWriteDone for every start that ran.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "engine/krvCommonLib.h"
#include "engine/krvKVNDPro.h"
#include "support/Event.h"
#include "support/TempDir.h"
#include "support/ComponentPeer.h"

namespace {

using namespace engine;
using namespace std::chrono_literals;
using testing_support::TempDir;

class SaveImage : public ::testing::Test {
 protected:
  void Make(bool withWindow) {
    kvnd_ = std::make_unique<TKorvendPro>(withWindow);
    kvnd_->SetCacheSize(2);
    kvnd_->SetOnWriteDone([this](TKorvendPro* sender, uint8_t deviceId, bool failed) {
      EXPECT_EQ(sender, kvnd_.get());
      EXPECT_EQ(deviceId, 0);
      failed_ = failed;
      ++reports_;
      reported_.Set();
    });
  }

  TKorvendPro& kvnd() { return *kvnd_; }

  std::string Source(const std::string& name, size_t size) {
    return dir_.WriteFile("src/" + name, std::string(size, static_cast<char>('a' + size % 26)));
  }

  // Waits for OnWriteDone (draining the window when there is one), then a
  // little longer to see that no second report follows.
  int WaitForReports(std::chrono::milliseconds limit = 20s) {
    WaitForReport(1, limit);
    WaitForReport(2, 50ms);
    return reports_;
  }

  // Waits until the count of reports is reached or the limit passes: on
  // the window, whose wait wakes when a report is posted, or else for the
  // handler the worker calls.
  void WaitForReport(int count, std::chrono::milliseconds limit) {
    platform::TMessageWindow* window = kvnd_->MessageWindow();
    if (!window) {
      reported_.WaitFor(limit, count);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (auto now = std::chrono::steady_clock::now(); reports_ < count && now < deadline;
         now = std::chrono::steady_clock::now()) {
      window->WaitAndProcess(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
  }

  TempDir dir_;
  std::unique_ptr<TKorvendPro> kvnd_;
  std::atomic<int> reports_{0};
  testing_support::Event reported_;
  std::atomic<bool> failed_{false};
};

class SaveImageWindow : public SaveImage, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveImageWindow, WritesTheImageAndReportsOnce) {
  Make(GetParam());
  ASSERT_TRUE(kvnd().InsertFile("\\", Source("one.bin", 3 << 20)).Entry);
  ASSERT_TRUE(kvnd().InsertFile("\\", Source("two.txt", 10)).Entry);
  kvnd().PrepareImage();
  // Left by an earlier recording on an appendable medium, and an abort
  // nobody read: neither touches this image.
  testing_support::CompilationOf(kvnd()).FStartAddress = 5000;
  testing_support::CompilationOf(kvnd()).FVolumeOffset = 5000;
  kvnd().Abort();
  const std::string image = dir_ / "out.iso";

  ASSERT_TRUE(kvnd().SaveToISOFile(image));
  EXPECT_EQ(WaitForReports(), 1);
  EXPECT_FALSE(failed_);
  EXPECT_EQ(kvnd().GetState(), esIdle);
  EXPECT_EQ(kvnd().GetSectorsWritten(), static_cast<int32_t>(kvnd().GetSectorsToWrite()));
  const std::string bytes = testing_support::ReadWholeFile(image);
  ASSERT_EQ(bytes.size(), kvnd().GetSectorsToWrite() * 2048u);
  // The volume space size counts this image alone.
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 16 * 2048 + 80), kvnd().GetSectorsToWrite());
  EXPECT_EQ(kvnd().GetLastErrorText(), "Unknown/No Error!");
}

INSTANTIATE_TEST_SUITE_P(Recording, SaveImageWindow, ::testing::Bool(),
                         [](const auto& testInfo) { return testInfo.param ? "WithWindow" : "WithoutWindow"; });

TEST_F(SaveImage, StartsThatCannotRunReportNothing) {
  Make(true);
  ASSERT_TRUE(kvnd().InsertFile("\\", Source("one.txt", 10)).Entry);
  // Without a layout the image would be empty: refused before the file is
  // created, so a file of that name is kept.
  const std::string existing = dir_.WriteFile("out.iso", "kept");
  EXPECT_FALSE(kvnd().SaveToISOFile(existing));
  EXPECT_EQ(kvnd().GetLastErrorText(), "Data not prepared ");
  EXPECT_EQ(testing_support::ReadWholeFile(existing), "kept");
  ASSERT_GT(kvnd().PrepareImage(), 0);
  const std::string missingFolder = dir_ / "no/such/folder/out.iso";
  EXPECT_FALSE(kvnd().SaveToISOFile(missingFolder));
  EXPECT_EQ(kvnd().GetLastErrorText(), "Error creating file \\" + missingFolder + "\\");
  EXPECT_EQ(WaitForReports(200ms), 0);
}

struct DeletedCase {
  const char* name;
  size_t before;  // bytes of the file streamed before the deleted one
  bool started;   // the cache was primed before the stream reached the file
};

class DeletedSource : public SaveImage, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(DeletedSource, EndsTheRecordingWithOneFailedReport) {
  const DeletedCase& d = GetParam();
  Make(true);
  ASSERT_TRUE(kvnd().InsertFile("\\", Source("first.bin", d.before)).Entry);
  const std::string gone = Source("gone.txt", 100);
  ASSERT_TRUE(kvnd().InsertFile("\\", gone).Entry);
  kvnd().PrepareImage();
  std::remove(gone.c_str());

  EXPECT_EQ(kvnd().SaveToISOFile(dir_ / "out.iso"), d.started);
  EXPECT_EQ(WaitForReports(), 1);
  EXPECT_TRUE(failed_);
  EXPECT_EQ(kvnd().GetState(), esIdle);
  EXPECT_EQ(kvnd().GetLastErrorText(), "Error opening file \\" + gone + "\\");
  EXPECT_TRUE(testing_support::CompilationOf(kvnd()).FCacheThreadEnded);
}

INSTANTIATE_TEST_SUITE_P(Recording, DeletedSource,
                         ::testing::Values(DeletedCase{"WhilePriming", 1000, false},
                                           DeletedCase{"AfterPriming", 5 << 20, true}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
