#include "engine/krvCache.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/krvBoot.h"
#include "engine/krvCommonLib.h"
#include "engine/krvISO9660.h"
#include "engine/krvImageHeader.h"
#include "engine/krvOperation.h"
#include "engine/krvUDFBridge.h"  // UDF bridge
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/ThreadPriority.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kBlockBytes = static_cast<int32_t>(kBlockSize);
// The producer's waits end at least this often, so that an abort set
// without a wake-up is still noticed in time.
constexpr auto kProducerPoll = 20ms;
// The same bound for the waits of the other threads on the producer.
constexpr auto kEndPoll = 100ms;
constexpr auto kBlockPoll = 10ms;  // a consumer's wait for its next block
constexpr int32_t kNoFile = -1;  // FileIndex of blocks no file closed

// Thread priority levels as nice values relative to the process's own.
int NiceOffset(uint8_t level) {
  switch (level) {
    case ppIdle: return 19;
    case ppLowest: return 4;
    case ppLower: return 2;
    case ppHighest: return -4;
    default: return 0;
  }
}

using platform::SetThreadNice;

}  // namespace

bool TCacheThread::Start(TCompilation& c) {
  auto producer = std::unique_ptr<TCacheThread>(new TCacheThread(c));
  try {
    StartWorker(c.FProducerThread, [self = std::move(producer)] { self->Execute(); });
  } catch (const std::system_error&) {
    c.FCacheThreadEnded = 1;
    return false;
  }
  return true;
}

TCacheThread::TCacheThread(TCompilation& c) : c_(c) {
  c.FCacheBlockCount = static_cast<int32_t>(std::max(c.FCacheSize, kMinCacheSize) / kBlockSize);
  c.FHeaderReadPos = 0;
  c.FCachePrimed = 0;
  c.FCacheComplete = 0;
  c.FCacheDone = 0;
  c.FCacheBlocksFilled = 0;
  if (c.FFromImageFile && c.FImageSource) {
    c.FSectorsToWrite = static_cast<int32_t>(std::min<uint32_t>(c.FImageSourceSectors, INT32_MAX));
  } else if (c.FFromImageFile) {
    // Source mode: the image is the whole file, however long it is.
    const int64_t size = c.FImageFile.Size();
    c.FSectorsToWrite = size < 0 ? 0 : SectorsFor(static_cast<uint64_t>(size));
  }
  c.FSectorsRemaining = static_cast<uint64_t>(std::max(c.FSectorsToWrite.load(), 0));
  c.FProducerPriority = ppLower;
  c.FCacheFileCount = c.FFileCount;
  c.FVerifyTotal = 0;
  c.FCacheThreadEnded = 0;
}

void TCacheThread::Execute() {
  // Priorities are applied only where the thread may raise its priority
  // again afterwards; the level is recorded either way.
  priorityUsable_ = platform::GetThreadNice(baseNice_) && SetThreadNice(baseNice_ + NiceOffset(ppHighest)) &&
                    SetThreadNice(baseNice_);
  if (priorityUsable_) SetThreadNice(baseNice_ + NiceOffset(ppLower));

  if (Produce()) {
    {
      auto lock = LockCache();
      c_.FCacheComplete = 1;
      c_.FCachePrimed = 1;
    }
    c_.FCacheChanged.notify_all();
    WaitUntilWritten();
  }
  ReleaseBlocks();
}

bool TCacheThread::Produce() {
  if (c_.FFromImageFile) return c_.FImageSource ? SendImageSource() : SendImageFile();
  if (!SendHeader()) return false;
  c_.FHeader.clear();
  c_.FHeader.shrink_to_fit();
  if (!SendBootImages()) return false;
  // UDF bridge: its area (file entries and identifier areas) follows the
  // boot image; its closing anchor ends the tail (SendTail).
  if (c_.FUDFBridge && !SendUDFArea()) return false;
  if (!SendFiles()) return false;
  return SendTail();
}

// Source mode: the existing image file, unchanged, in blocks; the last one
// may be short.
bool TCacheThread::SendImageFile() {
  const int64_t size = c_.FImageFile.Size();
  if (size < 0) return Fail(ecReadFile, c_.FImageFileName);
  uint64_t rest = static_cast<uint64_t>(size);
  while (rest > 0) {
    if (c_.FAbort) {
      c_.FImageFile.Close();
      return Stop();
    }
    EnsureStaging();
    const auto chunk = static_cast<int32_t>(std::min<uint64_t>(rest, kBlockSize));
    if (c_.FImageFile.Read(c_.FStaging.get(), static_cast<size_t>(chunk)) != chunk) {
      c_.FImageFile.Close();
      return Fail(ecReadFile, c_.FImageFileName);
    }
    rest -= static_cast<uint64_t>(chunk);
    c_.FStagingUsed = chunk;
    AppendStaging(chunk);
    if (!WaitForSpace(c_.FCacheBlockCount, false)) {
      c_.FImageFile.Close();
      return false;
    }
  }
  c_.FImageFile.Close();
  return true;
}

// Source mode from another drive: its sectors from 0, a block at a time.
bool TCacheThread::SendImageSource() {
  constexpr uint32_t kSectorsPerBlock = kBlockSize / kSectorSize;
  const uint32_t total = static_cast<uint32_t>(std::max(c_.FSectorsToWrite.load(), 0));
  for (uint32_t lba = 0; lba < total;) {
    if (c_.FAbort) return Stop();
    EnsureStaging();
    const uint32_t count = std::min(total - lba, kSectorsPerBlock);
    if (!c_.FImageSource(lba, count, c_.FStaging.get())) return Fail(ecReadSource, c_.FImageFileName);
    lba += count;
    const auto bytes = static_cast<int32_t>(count * kSectorSize);
    c_.FStagingUsed = bytes;
    AppendStaging(bytes);
    if (!WaitForSpace(c_.FCacheBlockCount, false)) return false;
  }
  return true;
}

// The header built in memory, or where none was (a prepared layout with an
// empty buffer) built now as it is sent; a short last chunk stays in the
// staging block as the start of the next one.
bool TCacheThread::SendHeader() {
  if (c_.FHeader.empty() && c_.FPrepared) return SendHeaderAsBuilt();
  const auto size = static_cast<size_t>(std::max(c_.FHeaderSize, 0));
  const uint8_t* header = c_.FHeader.data();
  while (c_.FHeaderReadPos < size) {
    if (c_.FAbort) return Stop();
    EnsureStaging();
    const size_t chunk = std::min(size - c_.FHeaderReadPos, static_cast<size_t>(StagingFree()));
    std::memcpy(c_.FStaging.get() + c_.FStagingUsed, header + c_.FHeaderReadPos, chunk);
    c_.FStagingUsed += static_cast<int32_t>(chunk);
    c_.FHeaderReadPos += chunk;
    if (c_.FStagingUsed == kBlockBytes) {
      AppendStaging(kBlockBytes);
      if (!WaitForSpace(c_.FCacheBlockCount, false)) return false;
    }
  }
  // A header that is not whole sectors would shift everything after it.
  ZeroToSectorEnd();
  return true;
}

// The header's bytes go into the blocks as the build makes them; once the
// stream stops (an abort, a failed wait), the rest of the build is dropped.
bool TCacheThread::SendHeaderAsBuilt() {
  bool sending = true;
  const auto send = [&](const uint8_t* bytes, size_t count) {
    while (sending && count > 0) {
      if (c_.FAbort) {
        sending = Stop();
        return;
      }
      EnsureStaging();
      const size_t chunk = std::min(count, static_cast<size_t>(StagingFree()));
      std::memcpy(c_.FStaging.get() + c_.FStagingUsed, bytes, chunk);
      c_.FStagingUsed += static_cast<int32_t>(chunk);
      bytes += chunk;
      count -= chunk;
      if (c_.FStagingUsed == kBlockBytes) {
        AppendStaging(kBlockBytes);
        sending = WaitForSpace(c_.FCacheBlockCount, false);
      }
    }
  };
  bool built = false;
  {
    const TScopedHeaderSink sink(send);
    built = BuildImageHeader(c_);
  }
  if (!sending) return false;
  if (!built) return Fail(ecNotPrepared, std::u16string());
  ZeroToSectorEnd();
  return true;
}

// The BIOS image from outside the compilation, then the EFI image.
bool TCacheThread::SendBootImages() {
  if (HasOutsideBIOSImage(c_)) {
    const std::u16string path = platform::AnsiToWide(c_.FBootImage);
    if (!SendSourceFile(path, static_cast<uint64_t>(std::max(c_.FBootImageSize, 0)), kNoFile,
                        c_.FBoot.InfoTable != 0)) {
      return false;
    }
  }
  if (!HasEfiImage(c_)) return true;
  return SendSourceFile(platform::AnsiToWide(c_.FBoot.EfiImage), c_.FBoot.EfiImageSize, kNoFile);
}

// The boot information table of the BIOS image's copy, from the whole
// file's checksum: false (error 5) when the file cannot be read whole.
bool TCacheThread::BootInfoTableOf(const std::u16string& path, uint64_t size, std::array<uint8_t, 64>& table) {
  platform::FileHandle file;
  if (!file.Open(path, platform::FileMode::Read)) return Fail(ecOpenFile, path);
  TBootInfoSum sum;
  std::vector<uint8_t> buffer(kBlockSize);
  for (uint64_t rest = size; rest > 0;) {
    if (c_.FAbort) return Stop();
    const auto piece = static_cast<int32_t>(std::min<uint64_t>(rest, buffer.size()));
    if (file.Read(buffer.data(), static_cast<size_t>(piece)) != piece) return Fail(ecReadFile, path);
    if (rest == size) std::memcpy(table.data(), buffer.data(), table.size());
    sum.Add(buffer.data(), static_cast<size_t>(piece));
    rest -= static_cast<uint64_t>(piece);
  }
  PutBootInfoTable(table.data(), static_cast<uint32_t>(c_.FStartAddress + kSystemAreaSectors), BIOSBootAddress(c_),
                   static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFF)), sum.Sum());
  return true;
}

// The files with data of their own in the file area, in FFiles order, which
// is the order in which the layout gave them their extents: no directories,
// no empty files, no linked duplicates (they have no source path), and no
// entry whose extent is fixed outside the area.
// --- UDF bridge: the area of file entries and identifier descriptors,
// generated in whole sectors straight into the block being assembled.
bool TCacheThread::SendUDFArea() {
  int32_t rest = c_.FUDF.AreaSectors;
  while (rest > 0) {
    if (c_.FAbort) return Stop();
    EnsureStaging();
    const int32_t piece = std::min(rest, StagingFree() / kSectorSize);
    if (!GenerateUDFSectors(c_, c_.FStaging.get() + c_.FStagingUsed, piece)) {
      return Fail(ecNotPrepared, std::u16string());  // the area was produced already
    }
    c_.FStagingUsed += piece * kSectorSize;
    rest -= piece;
    if (c_.FStagingUsed == kBlockBytes) {
      AppendStaging(kBlockBytes);
      if (!WaitForSpace(c_.FCacheBlockCount, false)) return false;
    }
  }
  return true;
}
// --- end UDF bridge

bool TCacheThread::SendFiles() {
  for (int32_t i = 0; i < c_.FCacheFileCount; ++i) {
    TFileEntry& entry = *c_.FFiles[static_cast<size_t>(i)];
    if (!entry.HasSource() || entry.Size == 0 || entry.DirNode != nullptr ||
        entry.IsDirectory() || entry.Link != nullptr || entry.FixedExtent) {
      continue;
    }
    entry.Index = i;
    if (!SendFile(entry, i)) return false;
  }
  return true;
}

bool TCacheThread::SendFile(const TFileEntry& entry, int32_t index) {
  // The BIOS image as a file of the compilation carries its table too.
  const bool bootInfo = c_.FBoot.InfoTable != 0 && c_.FBoot.DiscEntry == &entry;
  return SendSourceFile(entry.SourcePath(), entry.Size, index, bootInfo);
}

// Streams one source file of the size the layout counted, followed by zeros
// to the end of its last sector. A file that cannot be opened ends the
// recording with error 2; one that cannot be read whole, or whose size is no
// longer the one laid out, with error 5.
bool TCacheThread::SendSourceFile(const std::u16string& path, uint64_t size, int32_t fileIndex, bool bootInfo) {
  // Written into the copy only, never into the file; a file too small for
  // the table is sent as it is (the pre-burn check names it).
  std::array<uint8_t, kBootInfoTableEnd> table{};
  bootInfo = bootInfo && size >= kBootInfoTableEnd;
  if (bootInfo && !BootInfoTableOf(path, size, table)) return false;
  platform::FileHandle file;
  if (!file.Open(path, platform::FileMode::Read)) return Fail(ecOpenFile, path);
  c_.FVerifyTotal += SectorsFor(size);
  uint64_t rest = size;
  while (rest > 0) {
    if (c_.FAbort) return Stop();
    EnsureStaging();
    const auto piece = static_cast<int32_t>(std::min<uint64_t>(rest, static_cast<uint64_t>(StagingFree())));
    // A short read: an error, or the file shrank since the layout.
    if (file.Read(c_.FStaging.get() + c_.FStagingUsed, static_cast<size_t>(piece)) != piece) {
      return Fail(ecReadFile, path);
    }
    // A file starts on a sector boundary, so its first piece holds the table.
    if (bootInfo && rest == size) {
      std::memcpy(c_.FStaging.get() + c_.FStagingUsed + 8, table.data() + 8, kBootInfoTableEnd - 8);
    }
    c_.FStagingUsed += piece;
    rest -= static_cast<uint64_t>(piece);
    stagingFileIndex_ = fileIndex;
    if (rest == 0) {
      // Grown since it was measured: the image would hold a cut copy.
      if (file.Size() != static_cast<int64_t>(size)) return Fail(ecReadFile, path);
      ZeroToSectorEnd();
    }
    if (c_.FStagingUsed == kBlockBytes) AppendStaging(kBlockBytes);
    AdjustPriority();
    if (!WaitForSpace(c_.FCacheBlockCount - 1, true)) return false;
  }
  return true;
}

// The rest of the last block is zero: the tail padding up to a whole block.
bool TCacheThread::SendTail() {
  // --- UDF bridge: the closing anchor takes the last sector of the stream,
  // in a block of its own when the data ended on a block boundary.
  if (c_.FUDFBridge) {
    EnsureStaging();
    std::memset(c_.FStaging.get() + c_.FStagingUsed, 0, static_cast<size_t>(StagingFree()));
    WriteUDFClosingAnchor(c_, c_.FStaging.get() + kBlockBytes - kSectorSize);
    c_.FStagingUsed = kBlockBytes;
    AppendStaging(kBlockBytes);
    return SendHybridPadding();
  }
  // --- end UDF bridge
  if (c_.FStagingUsed != 0) {
    std::memset(c_.FStaging.get() + c_.FStagingUsed, 0, static_cast<size_t>(StagingFree()));
    c_.FStagingUsed = kBlockBytes;
    AppendStaging(kBlockBytes);
  }
  return SendHybridPadding();
}

// A hybrid image's padding behind the volume, in whole blocks (both lengths
// are multiples of a block), the backup GPT at its very end.
bool TCacheThread::SendHybridPadding() {
  if (!HasHybridTables(c_)) return true;
  int64_t blocks = (int64_t{c_.FSectorsToWrite} - c_.FBoot.VolumeSectors) * kSectorSize / kBlockBytes;
  for (; blocks > 0; --blocks) {
    if (c_.FAbort) return Stop();
    EnsureStaging();
    std::memset(c_.FStaging.get(), 0, kBlockSize);
    if (blocks == 1 && HasGPT(c_)) PutBackupGPT(c_, c_.FStaging.get() + kBlockSize - kGPTTailBytes);
    c_.FStagingUsed = kBlockBytes;
    AppendStaging(kBlockBytes);
    if (!WaitForSpace(c_.FCacheBlockCount, false)) return false;
  }
  return true;
}

// Everything is produced: wait until the writer has taken the last block,
// or the recording is aborted.
void TCacheThread::WaitUntilWritten() {
  auto lock = LockCache();
  while (c_.FSectorsRemaining != 0 && !c_.FCacheQueue.empty() && !c_.FCacheDone) {
    if (c_.FAbort) break;
    c_.FCacheChanged.wait_for(lock, kProducerPoll);
  }
  c_.FCacheDone = 1;
}

void TCacheThread::EnsureStaging() {
  if (c_.FStaging) return;
  {
    auto lock = LockCache();
    if (!c_.FSpareBlocks.empty()) {
      c_.FStaging = std::move(c_.FSpareBlocks.back());
      c_.FSpareBlocks.pop_back();
    }
  }
  if (!c_.FStaging) c_.FStaging = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
  c_.FStagingUsed = 0;
}

void TCacheThread::AppendStaging(int32_t count) {
  TCacheBlock block{std::move(c_.FStaging), count, stagingFileIndex_};
  {
    auto lock = LockCache();
    c_.FProducerBusy = 1;
    c_.FCacheQueue.push_back(std::move(block));
    c_.FCacheBlocksFilled = static_cast<int32_t>(c_.FCacheQueue.size());
    c_.FProducerBusy = 0;
  }
  c_.FCacheChanged.notify_all();
  c_.FStagingUsed = 0;
}

void TCacheThread::ZeroToSectorEnd() {
  const int32_t tail = c_.FStagingUsed % kSectorSize;
  if (tail == 0) return;
  std::memset(c_.FStaging.get() + c_.FStagingUsed, 0, static_cast<size_t>(kSectorSize - tail));
  c_.FStagingUsed += kSectorSize - tail;
}

bool TCacheThread::WaitForSpace(int32_t limit, bool fileData) {
  auto lock = LockCache();
  while (c_.FCacheBlocksFilled >= limit) {
    if (fileData && c_.FProducerPriority != ppIdle) SetPriority(ppIdle);
    if (!c_.FCachePrimed) {
      c_.FCachePrimed = 1;
      c_.FCacheChanged.notify_all();
    }
    if (c_.FAbort) {
      c_.FCacheDone = 1;
      c_.FCacheChanged.notify_all();
      return false;
    }
    c_.FCacheChanged.wait_for(lock, kProducerPoll);
  }
  return true;
}

void TCacheThread::AdjustPriority() {
  const int32_t filled = c_.FCacheBlocksFilled;
  uint8_t level = ppLowest;
  if (filled < c_.FCacheBlockCount / 4) {
    level = ppHighest;
  } else if (filled < c_.FCacheBlockCount / 2) {
    level = ppNormal;
  }
  if (level != c_.FProducerPriority) SetPriority(level);
}

void TCacheThread::SetPriority(uint8_t level) {
  c_.FProducerPriority = level;
  if (priorityUsable_) SetThreadNice(baseNice_ + NiceOffset(level));
}

bool TCacheThread::Stop() {
  {
    auto lock = LockCache();
    c_.FCacheDone = 1;
  }
  c_.FCacheChanged.notify_all();
  return false;
}

bool TCacheThread::Fail(TEngineError code, const std::u16string& path) {
  c_.FFailedFileName = path;
  {
    auto lock = LockCache();
    c_.FErrorCode = code;
    c_.FCacheDone = 1;
  }
  c_.FAbort = 1;
  c_.FCacheChanged.notify_all();
  return false;
}

// The producer's last act: nothing of the compilation is touched after the
// lock is left, because the writer (or the recording start) may then report
// the end and the component may go away.
void TCacheThread::ReleaseBlocks() {
  c_.FStaging.reset();
  c_.FStagingUsed = 0;
  auto lock = LockCache();
  c_.FCacheQueue.clear();
  c_.FSpareBlocks.clear();
  c_.FCacheBlocksFilled = 0;
  c_.FCacheDone = 1;
  c_.FCacheThreadEnded = 1;
  c_.FCacheChanged.notify_all();
}

void WaitForCachePrimed(TCompilation& c, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(c.FLock);
  c.FCacheChanged.wait_for(lock, timeout, [&c] { return c.FCachePrimed || c.FAbort; });
}

void WaitForQueuedBlock(TCompilation& c, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(c.FLock);
  c.FCacheChanged.wait_for(lock, timeout, [&c] {
    return !c.FCacheQueue.empty() || c.FCacheDone || c.FCacheComplete || c.FAbort;
  });
}

void WaitForCacheThreadEnd(TCompilation& c) {
  std::unique_lock<std::mutex> lock(c.FLock);
  while (!c.FCacheThreadEnded) c.FCacheChanged.wait_for(lock, kEndPoll);
}

int32_t TakeCacheBlock(TCompilation& c) {
  if (c.FSectorsRemaining == 0 || c.FCacheDone) return 0;
  if (c.FCacheBlocksFilled == 0 && !c.FCacheComplete) return -1;
  int32_t count = 0;
  {
    std::unique_lock<std::mutex> lock(c.FLock);
    if (c.FCacheQueue.empty()) return c.FCacheDone || c.FCacheComplete ? 0 : -1;
    c.FWriterBusy = 1;
    TCacheBlock& block = c.FCacheQueue.front();
    count = block.Count;
    // The block's buffer becomes the transfer buffer; the old transfer
    // buffer goes back to the producer.
    std::swap(c.FTransferBuffer, block.Data);
    if (c.FSpareBlocks.size() < kMaxSpareBlocks) c.FSpareBlocks.push_back(std::move(block.Data));
    c.FCacheQueue.pop_front();
    c.FCacheBlocksFilled = static_cast<int32_t>(c.FCacheQueue.size());
    const auto sectors = static_cast<uint64_t>(SectorsFor(static_cast<uint64_t>(count)));
    const uint64_t remaining = c.FSectorsRemaining;
    c.FSectorsRemaining = remaining > sectors ? remaining - sectors : 0;
    c.FWriterBusy = 0;
  }
  c.FCacheChanged.notify_all();
  return count;
}

int32_t NextCacheBlock(TCompilation& c) {
  for (;;) {
    const int32_t count = TakeCacheBlock(c);
    if (count >= 0) return count;
    WaitForQueuedBlock(c, kBlockPoll);
  }
}

}  // namespace engine
