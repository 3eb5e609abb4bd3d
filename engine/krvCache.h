// The image stream: TCacheThread produces the whole image of a recording as
// 64 KiB blocks into the image cache, a queue the write thread takes from.
//
// The producer sends, in order: the header built in memory, the boot images
// (BIOS, EFI), the UDF area, the data of every file (blocks mix the end of
// one file with the start of the next), the tail up to a whole block, and a
// hybrid image's padding with its backup GPT. For an existing
// image file it sends that file unchanged instead. Every block holds 65536
// bytes but a short last block of an image file.
//
// The queue (TCompilation::FCacheQueue) and its counters change only under
// FLock. Block buffers change hands by pointer, never by copying, and taking
// a block costs O(1) whatever the cache size.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/krvTreeTypes.h"

namespace engine {

// Priority levels of the producer (FProducerPriority).
enum TProducerPriority : uint8_t {
  ppIdle = 0,
  ppLowest = 1,
  ppLower = 2,
  ppNormal = 3,
  ppHighest = 5,
};

// Block buffers kept for reuse between the writer and the producer, so that
// a steady stream allocates nothing.
constexpr size_t kMaxSpareBlocks = 4;

class TCacheThread {
 public:
  // Creates the producer of one recording and starts it in the compilation's
  // producer slot; it releases every block it still holds and sets
  // FCacheThreadEnded as its last act. False when no thread could be started.
  static bool Start(TCompilation& c);

  // The queue was full once, or the whole image has been produced.
  static bool IsPrimed(const TCompilation& c) { return c.FCachePrimed != 0; }

 private:
  explicit TCacheThread(TCompilation& c);
  void Execute();

  std::unique_lock<std::mutex> LockCache() { return std::unique_lock<std::mutex>(c_.FLock); }
  void ReleaseBlocks();

  bool Produce();
  bool SendImageFile();
  bool SendImageSource();
  bool SendHeader();
  bool SendHeaderAsBuilt();
  bool SendBootImages();
  bool BootInfoTableOf(const std::u16string& path, uint64_t size, std::array<uint8_t, 64>& table);
  bool SendUDFArea();  // UDF bridge
  bool SendFiles();
  bool SendFile(const TFileEntry& entry, int32_t index);
  bool SendSourceFile(const std::u16string& path, uint64_t size, int32_t fileIndex, bool bootInfo = false);
  bool SendTail();
  bool SendHybridPadding();
  void WaitUntilWritten();

  // Staging: the block being assembled, private to the producer.
  void EnsureStaging();
  int32_t StagingFree() const { return static_cast<int32_t>(kBlockSize) - c_.FStagingUsed; }
  void AppendStaging(int32_t count);
  void ZeroToSectorEnd();

  // Waits while the queue holds `limit` blocks or more; false on abort.
  bool WaitForSpace(int32_t limit, bool fileData);
  // After each piece of file data: the level follows the fill of the queue.
  void AdjustPriority();
  void SetPriority(uint8_t level);

  // Ends the stream: on abort (no error of its own) or on a failed file.
  bool Stop();
  bool Fail(TEngineError code, const std::u16string& path);

  TCompilation& c_;
  int32_t stagingFileIndex_ = -1;  // file whose data is in the staging block
  int baseNice_ = 0;
  bool priorityUsable_ = false;  // the thread's priority can go up again
};

// Waits until the producer primed the cache or the abort flag is set, at most `timeout`.
void WaitForCachePrimed(TCompilation& c, std::chrono::milliseconds timeout);
// Waits until a block is queued or the stream ends or is given up, at most `timeout`.
void WaitForQueuedBlock(TCompilation& c, std::chrono::milliseconds timeout);
// Waits until the producer has ended and released its blocks.
void WaitForCacheThreadEnd(TCompilation& c);
// The consumer's step (the write thread, the verify pass): moves the front
// block of the cache into FTransferBuffer and returns its byte count (> 0),
// 0 when the stream has ended or was given up, -1 when no block is ready yet.
int32_t TakeCacheBlock(TCompilation& c);
// TakeCacheBlock, waiting while no block is ready: the byte count (> 0), or
// 0 when the stream has ended or was given up.
int32_t NextCacheBlock(TCompilation& c);

}  // namespace engine
