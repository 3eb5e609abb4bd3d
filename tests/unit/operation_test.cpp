// One operation at a time: a start while another runs is refused with its
// own error text and leaves the running operation alone.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "engine/krvKVNDPro.h"
#include "support/TempDir.h"

namespace {

using namespace engine;
using testing_support::TempDir;

constexpr const char* kBusyText = "Another operation is running; wait for its end or abort it";

class OneOperation : public ::testing::Test {
 protected:
  OneOperation() {
    kvnd_.SetCacheSize(2);
    kvnd_.SetOnWriteDone([this](TKorvendPro*, uint8_t, bool failed) { done_.set_value(failed); });
  }

  // Waits for OnWriteDone; true when the recording failed.
  bool WaitForWriteDone() {
    std::future<bool> done = done_.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return done.get();
  }

  TempDir dir_;
  TKorvendPro kvnd_{false};
  std::promise<bool> done_;
};

TEST_F(OneOperation, SecondStartWhileSavingIsRefusedAndTheFirstImageIsWhole) {
  // Large enough that the first recording still runs when the others come.
  const std::string content = testing_support::RandomBytes(48 << 20, 3);
  ASSERT_TRUE(kvnd_.InsertFile("\\", dir_.WriteFile("src/big.bin", content)).Entry);
  ASSERT_GT(kvnd_.PrepareImage(), 0);
  const std::string first = dir_ / "first.iso";
  const std::string second = dir_ / "second.iso";
  const std::string kept = dir_.WriteFile("second.iso", "kept");

  ASSERT_TRUE(kvnd_.SaveToISOFile(first));
  EXPECT_FALSE(kvnd_.SaveToISOFile(second));
  EXPECT_EQ(kvnd_.GetLastErrorText(), kBusyText);
  EXPECT_FALSE(kvnd_.GenerateSmartReferences());
  EXPECT_EQ(kvnd_.PrepareImage(), 0);
  EXPECT_FALSE(kvnd_.InsertFile("\\", dir_.WriteFile("src/late.txt", "late")));
  kvnd_.ClearFiles();
  EXPECT_EQ(kvnd_.GetLastErrorText(), kBusyText);
  EXPECT_EQ(kvnd_.GetFileName(0), u"big.bin");  // the tree is untouched

  EXPECT_FALSE(WaitForWriteDone());
  EXPECT_EQ(kvnd_.GetLastErrorText(), "Unknown/No Error!");
  const std::string image = testing_support::ReadWholeFile(first);
  ASSERT_EQ(image.size(), uint64_t{kvnd_.GetSectorsToWrite()} * 2048);
  EXPECT_NE(image.find(content), std::string::npos);
  EXPECT_EQ(testing_support::ReadWholeFile(kept), "kept");

  // Once it has ended, the next start runs.
  done_ = std::promise<bool>();
  ASSERT_TRUE(kvnd_.SaveToISOFile(second));
  EXPECT_FALSE(WaitForWriteDone());
  EXPECT_EQ(testing_support::ReadWholeFile(second), image);
}

TEST_F(OneOperation, AbortWhileIdleDoesNotHoldTheEngine) {
  ASSERT_TRUE(kvnd_.InsertFile("\\", dir_.WriteFile("src/a.txt", "a")).Entry);
  kvnd_.Abort();
  EXPECT_EQ(kvnd_.GetState(), esAborting);
  ASSERT_GT(kvnd_.PrepareImage(), 0);
  EXPECT_EQ(kvnd_.GetState(), esIdle);
  ASSERT_TRUE(kvnd_.SaveToISOFile(dir_ / "out.iso"));
  EXPECT_FALSE(WaitForWriteDone());
}

TEST_F(OneOperation, AbortWhileSavingFailsThatRecordingOnly) {
  const std::string content = testing_support::RandomBytes(48 << 20, 4);
  ASSERT_TRUE(kvnd_.InsertFile("\\", dir_.WriteFile("src/big.bin", content)).Entry);
  ASSERT_GT(kvnd_.PrepareImage(), 0);
  ASSERT_TRUE(kvnd_.SaveToISOFile(dir_ / "aborted.iso"));
  kvnd_.Abort();
  EXPECT_TRUE(WaitForWriteDone());
  EXPECT_EQ(kvnd_.GetLastErrorText(), "Aborted by user");

  done_ = std::promise<bool>();
  ASSERT_TRUE(kvnd_.SaveToISOFile(dir_ / "next.iso"));
  EXPECT_FALSE(WaitForWriteDone());
}

}  // namespace
