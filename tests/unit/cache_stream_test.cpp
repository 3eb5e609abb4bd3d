// The image stream and its cache, consumed from the test thread through the
// write thread's own step (TakeCacheBlock).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cache_fixture.h"
#include "platform/Files.h"

using namespace cache_test;
using namespace std::chrono_literals;

namespace {

// Waits on the producer's signal until the cache is primed, with a limit so
// that a fault fails instead of hanging.
bool WaitForPrimed(TCompilation& c, std::chrono::milliseconds limit = 10s) {
  WaitForCachePrimed(c, limit);
  return TCacheThread::IsPrimed(c);
}

constexpr size_t kMiB = 1 << 20;

}  // namespace

TEST_F(StreamFixture, SendsHeaderAndFilesInOrderWithZerosAfterEachFile) {
  SetHeader(16);
  // Block buffers are reused without clearing: give the producer dirty ones
  // for the first blocks, where the short files end, so that stale bytes
  // after a file's end would show.
  for (size_t i = 0; i < kMaxSpareBlocks; ++i) {
    c().FSpareBlocks.push_back(std::make_unique<uint8_t[]>(kBlockSize));
    std::fill_n(c().FSpareBlocks.back().get(), kBlockSize, uint8_t{0xEE});
  }
  const std::vector<size_t> sizes = {1, 2047, 2048, 2049, 65535, 65536, 65537, 100, 3 * kMiB + 5};
  for (size_t i = 0; i < sizes.size(); ++i) AddFile("f" + std::to_string(i), sizes[i]);
  // Entries without data of their own are not streamed.
  AddEntry(Dir() / "empty", 0);
  AddEntry("", 4096);  // a linked duplicate has no source path
  auto* folder = AddEntry(Dir().MakeDir("folder"), 4096);
  TDirNode node;
  folder->DirNode = &node;
  Lay();

  ASSERT_TRUE(TCacheThread::Start(c()));
  std::vector<int32_t> counts;
  const std::string stream = Drain(&counts);

  EXPECT_TRUE(stream == Expected()) << "stream differs from header + padded files";
  EXPECT_EQ(counts.size(), static_cast<size_t>(c().FSectorsToWrite / 32));
  for (int32_t count : counts) EXPECT_EQ(count, 65536);
  int32_t sectors = 0;
  for (size_t size : sizes) sectors += SectorsFor(size);
  EXPECT_EQ(c().FVerifyTotal, sectors);
  EXPECT_EQ(c().FFiles[3]->Index, 3);
  WaitForCacheThreadEnd(c());
  EXPECT_EQ(c().FCacheBlocksFilled, 0);
  EXPECT_TRUE(c().FCacheQueue.empty());
  EXPECT_TRUE(c().FHeader.empty());
}

TEST_F(StreamFixture, HeaderAloneIsSentAsWholeBlocks) {
  SetHeader(150);
  Lay();
  ASSERT_TRUE(TCacheThread::Start(c()));
  std::vector<int32_t> counts;
  const std::string stream = Drain(&counts);
  EXPECT_EQ(counts, std::vector<int32_t>(5, 65536));
  EXPECT_TRUE(stream == Expected());
  EXPECT_EQ(c().FSectorsRemaining, 0u);
}

struct PrimingCase {
  const char* name;
  int32_t headerSectors;
  size_t fileSize;
  int32_t filledWhenPrimed;  // -1: every block of the image
  int producerPriority;      // -1: not checked
};

class Priming : public StreamFixture, public ::testing::WithParamInterface<PrimingCase> {};

TEST_P(Priming, QueueIsPrimedWhenFullOnceOrComplete) {
  const PrimingCase& p = GetParam();
  SetHeader(p.headerSectors);
  if (p.fileSize) AddFile("data", p.fileSize);
  Lay();
  const int32_t blocks = c().FSectorsToWrite / 32;
  ASSERT_TRUE(TCacheThread::Start(c()));
  ASSERT_TRUE(WaitForPrimed(c()));
  // Nothing is taken, so the queue cannot change any more.
  EXPECT_EQ(c().FCacheBlocksFilled, p.filledWhenPrimed < 0 ? blocks : p.filledWhenPrimed);
  EXPECT_EQ(c().FCacheBlockCount, 32);
  if (p.producerPriority >= 0) {
    EXPECT_EQ(c().FProducerPriority, p.producerPriority);
  }
  EXPECT_TRUE(Drain() == Expected());
}

INSTANTIATE_TEST_SUITE_P(
    Cache, Priming,
    ::testing::Values(PrimingCase{"FileDataLeavesOneBlockFree", 16, 6 * kMiB, 31, ppIdle},
                      PrimingCase{"HeaderFillsEveryBlock", 40 * 32, 0, 32, ppLower},
                      PrimingCase{"SmallImageWhenComplete", 150, 100000, -1, -1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(StreamFixture, AbortWhileWaitingForSpaceEndsTheProducerAndFreesItsBlocks) {
  SetHeader(16);
  AddFile("data", 6 * kMiB);
  Lay();
  ASSERT_TRUE(TCacheThread::Start(c()));
  ASSERT_TRUE(WaitForPrimed(c()));
  // What Abort does: no wake-up, only the flag.
  c().FErrorCode = ecAborted;
  c().FAbort = 1;
  WaitForCacheThreadEnd(c());
  EXPECT_EQ(c().FCacheBlocksFilled, 0);
  EXPECT_TRUE(c().FCacheQueue.empty());
  EXPECT_TRUE(c().FCacheDone);
  EXPECT_EQ(TakeCacheBlock(c()), 0);
  EXPECT_EQ(c().FErrorCode, ecAborted);
}

struct BadSourceCase {
  const char* name;
  int64_t sizeChange;  // laid-out size minus the size on disk; 0: the file is missing
  TEngineError error;
};

class BadSource : public StreamFixture, public ::testing::WithParamInterface<BadSourceCase> {};

TEST_P(BadSource, EndsTheStreamWithAnErrorThatNamesTheFile) {
  const BadSourceCase& p = GetParam();
  SetHeader(16);
  AddFile("good", 100000);
  const std::string path = Dir() / "bad file";
  const uint64_t onDisk = 70000;
  if (p.sizeChange != 0) Dir().WriteFile("bad file", RandomBytes(onDisk, 9));
  const auto laidOut = static_cast<uint64_t>(static_cast<int64_t>(onDisk) + p.sizeChange);
  AddEntry(path, laidOut);
  CountInLayout(laidOut);
  AddFile("after", 5000);
  Lay();

  ASSERT_TRUE(TCacheThread::Start(c()));
  const std::string stream = Drain();
  WaitForCacheThreadEnd(c());
  EXPECT_LT(stream.size(), Expected().size());
  EXPECT_EQ(c().FErrorCode, p.error);
  EXPECT_EQ(c().FAbort, 1);
  EXPECT_NE(c().FSectorsRemaining, 0u);
  const char* verb = p.error == ecOpenFile ? "opening" : "reading";
  EXPECT_EQ(ErrorText(static_cast<uint32_t>(c().FErrorCode.load()), c().FFailedFileName),
            std::string("Error ") + verb + " file \\" + path + "\\");
}

INSTANTIATE_TEST_SUITE_P(Cache, BadSource,
                         ::testing::Values(BadSourceCase{"Missing", 0, ecOpenFile},
                                           BadSourceCase{"ShorterThanLaidOut", 3000, ecReadFile},
                                           BadSourceCase{"LongerThanLaidOut", -1, ecReadFile}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(StreamFixture, SourceModeSendsAnImageFileUnchangedWithAShortLastBlock) {
  const std::string image = RandomBytes(3 * 65536 + 1000, 5);
  const std::string path = Dir().WriteFile("source.iso", image);
  ASSERT_TRUE(c().FImageFile.Open(path, platform::FileMode::Read));
  c().FFromImageFile = 1;
  c().FSectorsToWrite = 0;

  ASSERT_TRUE(TCacheThread::Start(c()));
  EXPECT_EQ(c().FSectorsToWrite, 97);
  std::vector<int32_t> counts;
  const std::string stream = Drain(&counts);
  EXPECT_EQ(counts, (std::vector<int32_t>{65536, 65536, 65536, 1000}));
  EXPECT_TRUE(stream == image);
  WaitForCacheThreadEnd(c());
  EXPECT_FALSE(c().FImageFile.IsOpen());
}
