// The write thread's image-file path: the cached stream written into a file,
// progress, state, and exactly one report of the end, through the message
// window or on the write thread itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cache_fixture.h"
#include "engine/krvCDBurner.h"
#include "platform/Files.h"
#include "platform/MessageWindow.h"
#include "support/Event.h"

using namespace cache_test;
using namespace std::chrono_literals;

namespace {

constexpr size_t kMiB = 1 << 20;

class WriteFixture : public StreamFixture {
 protected:
  // As SaveToISOFile opens it: beside the file it replaces once whole.
  void OpenImage(const std::string& path) {
    ASSERT_TRUE(c().FImageReplacement.Begin(path, c().FImageFile));
    c().FImageFileName = platform::AnsiToWide(path);
    c().FToImageFile = 1;
  }
  // A device that takes no data, written in place.
  void OpenFullDevice() {
    ASSERT_TRUE(c().FImageFile.Open("/dev/full", platform::FileMode::CreateAlways));
    c().FImageFileName = u"/dev/full";
    c().FToImageFile = 1;
  }

  // What recording start does once the header exists.
  void StartRecordingThreads(bool withWindow) {
    c().FWindow = withWindow ? &window_ : nullptr;
    c().FWriteDoneHandler = [this](TKorvendPro*, uint8_t deviceId, bool failed) {
      handlerFailed_ = failed;
      handlerDevice_ = deviceId;
      handlerThread_ = std::this_thread::get_id();
      ++handlerCalls_;
      handlerCalled_.Set();
    };
    c().FAbort = 0;
    ASSERT_TRUE(TCacheThread::Start(c()));
    while (!TCacheThread::IsPrimed(c())) WaitForCachePrimed(c(), 100ms);
    ASSERT_TRUE(TWriteThread::Start(c(), nullptr, nullptr));
  }

  // Waits for the end of the recording; returns how it was reported.
  bool WaitForReport(bool withWindow) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    if (!withWindow && !handlerCalled_.WaitFor(20s)) {
      ADD_FAILURE() << "no report";
      return false;
    }
    // The window wakes its waiter as soon as the report is posted.
    while (withWindow && posted_ == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no report";
        return false;
      }
      window_.WaitAndProcess(1s);
    }
    // A second report would follow within moments.
    if (withWindow) {
      window_.WaitAndProcess(50ms);
    } else {
      handlerCalled_.WaitFor(50ms, 2);
    }
    if (withWindow) {
      EXPECT_EQ(posted_, 1);
      EXPECT_EQ(handlerCalls_, 0);  // the window's owner raises the event
      return postedFailed_;
    }
    EXPECT_EQ(handlerCalls_, 1);
    EXPECT_EQ(handlerDevice_, 0);
    EXPECT_NE(handlerThread_, std::this_thread::get_id());
    return handlerFailed_;
  }

 private:
  platform::TMessageWindow window_{[this](platform::TMessage& message) {
    if (message.Msg != WM_WRITE_DONE) return;
    EXPECT_EQ(message.WParam, 0);
    postedFailed_ = message.LParam != 0;
    ++posted_;
  }};
  std::atomic<int> posted_{0};
  bool postedFailed_ = false;
  std::atomic<int> handlerCalls_{0};
  testing_support::Event handlerCalled_;
  bool handlerFailed_ = false;
  uint8_t handlerDevice_ = 255;
  std::thread::id handlerThread_;
};

class WriteImage : public WriteFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteImage, WritesTheWholeStreamAndReportsTheEndOnce) {
  const bool withWindow = GetParam();
  SetHeader(150);
  AddFile("big", 5 * kMiB + 3);  // more than the 2 MiB cache holds
  AddFile("small", 10);
  Lay();
  const std::string image = Dir() / "out.iso";
  OpenImage(image);
  StartRecordingThreads(withWindow);

  EXPECT_FALSE(WaitForReport(withWindow));
  EXPECT_EQ(c().FState, esIdle);
  EXPECT_EQ(c().FSectorsWritten, c().FSectorsToWrite);
  EXPECT_FALSE(c().FImageFile.IsOpen());
  EXPECT_TRUE(testing_support::ReadWholeFile(image) == Expected());
}

INSTANTIATE_TEST_SUITE_P(Cache, WriteImage, ::testing::Bool(),
                         [](const auto& testInfo) { return testInfo.param ? "WithWindow" : "WithoutWindow"; });

TEST_F(WriteFixture, AFullDiskFailsTheRecordingWithTheImageName) {
  SetHeader(150);
  AddFile("big", 3 * kMiB);
  Lay();
  OpenFullDevice();
  StartRecordingThreads(true);

  EXPECT_TRUE(WaitForReport(true));
  EXPECT_EQ(c().FState, esIdle);
  EXPECT_EQ(c().FSectorsWritten, 0);
  EXPECT_EQ(ErrorText(static_cast<uint32_t>(c().FErrorCode.load()), c().FFailedFileName),
            "Error writing file \\/dev/full\\");
  EXPECT_TRUE(c().FCacheThreadEnded);
}

TEST_F(WriteFixture, ASourceMissingAfterPrimingFailsTheRunningRecording) {
  SetHeader(150);
  AddFile("big", 5 * kMiB);
  const std::string missing = Dir() / "gone.bin";
  AddEntry(missing, 1000);
  Lay();
  OpenImage(Dir() / "out.iso");
  StartRecordingThreads(true);

  EXPECT_TRUE(WaitForReport(true));
  EXPECT_EQ(c().FErrorCode, ecOpenFile);
  EXPECT_EQ(platform::WideToAnsi(c().FFailedFileName), missing);
  EXPECT_LT(c().FSectorsWritten, c().FSectorsToWrite);
  EXPECT_EQ(c().FState, esIdle);
  // Neither the image nor its temporary file is left.
  for (const auto& entry : std::filesystem::directory_iterator(Dir().Path())) {
    EXPECT_EQ(entry.path().filename(), "big") << entry.path();
  }
}

}  // namespace
