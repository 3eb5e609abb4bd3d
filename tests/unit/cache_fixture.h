// A compilation set up by hand for the image stream: a header of N sectors
// with a recognisable pattern, source files with random bytes, and the
// total a layout would give. The stream it must produce is known exactly.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/krvCDBurner.h"
#include "engine/krvCache.h"
#include "engine/krvCommonLib.h"
#include "engine/krvTree.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace cache_test {

using namespace engine;

inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Never zero, so that zero padding cannot be mistaken for data.
  for (char& b : bytes) b = static_cast<char>(1 + random() % 255);
  return bytes;
}

class StreamFixture : public ::testing::Test {
 protected:
  StreamFixture() : c_(std::make_unique<TCompilation>()) { c_->FCacheSize = kMinCacheSize; }

  ~StreamFixture() override {
    // The producer must be gone before the records it reads; a test that
    // stopped taking blocks early leaves it waiting for space.
    c_->FAbort = 1;
    WaitForCacheThreadEnd(*c_);
    FreeTree(*c_);
  }

  TCompilation& c() { return *c_; }

  void SetHeader(int32_t sectors) {
    c_->FHeader.assign(static_cast<size_t>(sectors) * kSectorSize, 0);
    for (int32_t s = 0; s < sectors; ++s) {
      std::fill_n(c_->FHeader.begin() + s * kSectorSize, kSectorSize, static_cast<uint8_t>(0x80 | (s % 127)));
    }
    c_->FHeaderSize = static_cast<int32_t>(c_->FHeader.size());
    expected_.assign(c_->FHeader.begin(), c_->FHeader.end());
  }

  // A file with data of its own, in FFiles order; its content is returned.
  std::string AddFile(const std::string& name, size_t size) {
    const std::string content = RandomBytes(size, static_cast<uint32_t>(c_->FFileCount + 1));
    const std::string path = dir_.WriteFile(name, content);
    AddEntry(path, size);
    expected_ += content;
    PadExpectedToSector();
    return content;
  }

  // An entry whose source is whatever is at `path` now, of the size given.
  TFileEntry* AddEntry(const std::string& path, uint64_t size) {
    TFileEntry* entry = engine::NewFileEntry(*c_);
    engine::SetSourcePath(*c_, *entry, platform::AnsiToWide(path));
    entry->LongName = entry->SourceName();
    entry->Size = size;
    return entry;
  }

  // Counts sectors for an entry's data that the stream will not match.
  void CountInLayout(uint64_t size) {
    expected_.resize(expected_.size() + size, '?');
    PadExpectedToSector();
  }

  // What the layout would store: the total, rounded up to whole blocks.
  void Lay() {
    int64_t sectors = static_cast<int64_t>(expected_.size() / kSectorSize);
    sectors = (sectors + 31) / 32 * 32;
    c_->FSectorsToWrite = static_cast<int32_t>(sectors);
    expected_.resize(static_cast<size_t>(sectors) * kSectorSize, '\0');
  }

  void PadExpectedToSector() {
    expected_.resize((expected_.size() + kSectorSize - 1) / kSectorSize * kSectorSize, '\0');
  }

  // Takes every block from the test thread as the write thread would.
  std::string Drain(std::vector<int32_t>* counts = nullptr);

  const std::string& Expected() const { return expected_; }
  const testing_support::TempDir& Dir() const { return dir_; }

 private:
  std::unique_ptr<TCompilation> c_;
  testing_support::TempDir dir_;
  std::string expected_;
};

inline std::string StreamFixture::Drain(std::vector<int32_t>* counts) {
  using namespace std::chrono_literals;
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const int32_t count = TakeCacheBlock(*c_);
    if (count < 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the stream stalled";
        return out;
      }
      WaitForQueuedBlock(*c_, 10ms);
      continue;
    }
    if (count == 0) return out;
    if (counts) counts->push_back(count);
    out.append(reinterpret_cast<const char*>(c_->FTransferBuffer.get()), static_cast<size_t>(count));
  }
}

}  // namespace cache_test
