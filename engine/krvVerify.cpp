#include "engine/krvVerify.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "engine/krvCache.h"
#include "engine/krvCommonLib.h"
#include "engine/krvISO9660.h"
#include "engine/krvMMC.h"
#include "engine/krvOperation.h"
#include "engine/krvSenseText.h"
#include "engine/krvTree.h"
#include "platform/Text.h"
#include "platform/Timing.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// A drive still settling after the close is asked again, as a write is.
constexpr int32_t kBusyReadRetries = 5000;
constexpr uint32_t kReadRetryMs = 100;
constexpr uint8_t kAscNoSense = 0x00;
constexpr uint8_t kAscNotReady = 0x04;

// Where the recorded image is read back from: the drive, or the image
// file that was written.
class TReadBack {
 public:
  TReadBack(TCompilation& c, TSCSIDevice* device) : c_(c), device_(device) {}

  bool Open() {
    if (device_) {
      device_->FCloseAfterCommand = false;  // one open for the whole pass
      return true;
    }
    // The saved image is read back before it takes its name.
    return file_.Open(c_.FImageReplacement.TemporaryPath(), platform::FileMode::Read);
  }
  void Close() {
    if (device_) device_->FCloseAfterCommand = true;
    file_.Close();
  }

  // Reads `sectors` sectors from `address` into buffer; false when they
  // could not be read (the sense is kept for the outcome).
  bool Read(uint32_t address, int32_t sectors, uint8_t* buffer) {
    if (!device_) {
      const size_t bytes = static_cast<size_t>(sectors) * kSectorSize;
      return file_.Seek(uint64_t{address} * kSectorSize) && file_.Read(buffer, bytes) == static_cast<int64_t>(bytes);
    }
    int32_t retries = 0;
    while (!CmdRead10(*device_, address, static_cast<uint16_t>(sectors), buffer)) {
      const uint8_t asc = device_->FSense[12];
      const bool settling = device_->FTargetBusy || asc == kAscNotReady || asc == kAscNoSense;
      if (!settling || ++retries >= kBusyReadRetries || c_.FAbort) return false;
      platform::Sleep(kReadRetryMs);
    }
    return true;
  }

  // The first sector of a failed request that cannot be read on its own;
  // -1 when each one reads (the failure passed), with buffer then filled.
  int64_t FirstUnreadable(uint32_t address, int32_t sectors, uint8_t* buffer) {
    for (int32_t i = 0; i < sectors; ++i) {
      if (c_.FAbort) return address + static_cast<uint32_t>(i);
      if (!Read(address + static_cast<uint32_t>(i), 1, buffer + static_cast<size_t>(i) * kSectorSize)) {
        return int64_t{address} + i;
      }
    }
    return -1;
  }

  void KeepSense(TVerifyOutcome& o) const {
    if (!device_) return;
    o.SenseKey = device_->FSense[2] & 0x0F;
    o.Asc = device_->FSense[12];
    o.Ascq = device_->FSense[13];
  }

 private:
  TCompilation& c_;
  TSCSIDevice* device_;
  platform::FileHandle file_;
};

// Starts the image stream once more, from the same layout or image file.
bool RestartImageStream(TCompilation& c) {
  if (c.FFromImageFile && !c.FImageSource) {
    if (!c.FImageFile.Open(std::u16string_view(c.FImageFileName), platform::FileMode::Read)) return false;
  } else if (c.FFromImageFile) {
    // A source drive is read once more from its first sector.
  } else if (!PrepareHeaderStream(c)) {
    return false;
  }
  return TCacheThread::Start(c);
}

// Stops the stream (when it still runs) and waits until the producer ended.
void EndImageStream(TCompilation& c, bool stop) {
  if (stop) {
    c.FAbort = 1;
    WakeWaits(c);
  }
  WaitForCacheThreadEnd(c);
  if (c.FFromImageFile) c.FImageFile.Close();
}

size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t count) {
  return static_cast<size_t>(std::mismatch(a, a + count, b).first - a);
}

}  // namespace

int32_t FileAtSector(const TCompilation& c, int64_t lba) {
  if (c.FFromImageFile) return -1;
  const int64_t sector = lba - c.FStartAddress - c.FFileAreaStart;
  if (sector < 0) return -1;
  for (int32_t i = 0; i < c.FFileCount; ++i) {
    const TFileEntry* e = c.FFiles[static_cast<size_t>(i)];
    if (e->IsDirectory() || e->FixedExtent || e->Link || e->Size == 0) continue;
    if (sector >= e->Extent && sector < int64_t{e->Extent} + SectorsFor(e->Size)) return i;
  }
  return -1;
}

std::u16string EntryPath(const TCompilation& c, int32_t index) {
  if (index < 0 || index >= c.FFileCount) return {};
  const TFileEntry* target = c.FFiles[static_cast<size_t>(index)];
  for (int32_t d = 0; d < c.FDirCount; ++d) {
    const TDirNode* dir = c.FDirs[static_cast<size_t>(d)];
    int32_t steps = 0;
    for (const TFileEntry* e = dir->Files; e && steps <= c.FFileCount; e = e->Next, ++steps) {
      if (e == target) return DirPathOf(dir).append(e->LongName);
    }
  }
  return std::u16string(target->LongName);
}

bool VerifyRecording(TCompilation& c, TSCSIDevice* device) {
  TVerifyOutcome& o = c.FVerifyOutcome;
  o = TVerifyOutcome{};
  c.FState = esVerifying;
  c.FVerifyPosition = 0;
  // The image goes back where the write thread put it: a compilation at
  // its start address on the medium, an image file from sector 0.
  uint32_t address = device && !c.FFromImageFile ? static_cast<uint32_t>(std::max(c.FStartAddress, 0)) : 0;
  TReadBack readBack(c, device);
  if (!readBack.Open() || !RestartImageStream(c)) {
    readBack.Close();
    if (c.FFromImageFile) c.FImageFile.Close();
    o.Result = TVerifyResult::NoImage;
    return false;
  }
  auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
  bool stopStream = false;
  for (;;) {
    const int32_t count = NextCacheBlock(c);
    if (count == 0 || c.FAbort) break;
    const int32_t sectors = SectorsFor(static_cast<uint64_t>(count));
    if (!readBack.Read(address, sectors, buffer.get())) {
      if (c.FAbort) break;
      const int64_t bad = readBack.FirstUnreadable(address, sectors, buffer.get());
      if (bad >= 0) {
        readBack.KeepSense(o);
        o.Result = TVerifyResult::ReadError;
        o.BadSector = bad;
        stopStream = true;
        break;
      }
    }
    const size_t at = FirstDifference(buffer.get(), c.FTransferBuffer.get(), static_cast<size_t>(count));
    if (at < static_cast<size_t>(count)) {
      o.Result = TVerifyResult::Mismatch;
      o.BadSector = int64_t{address} + static_cast<int64_t>(at / kSectorSize);
      stopStream = true;
      break;
    }
    address += static_cast<uint32_t>(sectors);
    o.Sectors += sectors;
    c.FVerifyPosition = o.Sectors;
  }
  readBack.Close();
  EndImageStream(c, stopStream);
  if (o.Result == TVerifyResult::NotRun) {
    if (c.FErrorCode == ecAborted) {
      o.Result = TVerifyResult::Aborted;
    } else if (c.FSectorsRemaining != 0 || c.FErrorCode != ecNone) {
      // The stream gave up (a source file changed or vanished): nothing to
      // compare the rest with.
      o.Result = TVerifyResult::NoImage;
    } else {
      o.Result = TVerifyResult::Passed;
    }
  }
  // A saved image starts at sector 0, so its start address is 0 as well.
  if (o.BadSector >= 0) o.FileId = FileAtSector(c, o.BadSector);
  return o.Result == TVerifyResult::Passed;
}

void ReportVerifyDone(platform::TMessageWindow* window, TKorvendPro* engine, const TVerifyDoneEvent& handler,
                      const TVerifyOutcome& outcome) {
  if (!handler) return;
  const bool failed = outcome.Result != TVerifyResult::Passed;
  if (window != nullptr) {
    window->PostMessage(WM_VERIFY_DONE, failed ? 1 : 0, outcome.FileId);
  } else {
    handler(engine, 0, outcome.FileId, failed);
  }
}

namespace {

std::string OutcomeText(const TCompilation& c) {
  const TVerifyOutcome& o = c.FVerifyOutcome;
  // Strings are appended to named ones, never joined to temporaries (GCC
  // 12 warns falsely about those at -O3).
  std::string where = "sector ";
  where += std::to_string(o.BadSector);
  if (o.FileId >= 0) {
    where += " (";
    where += platform::WideToAnsi(EntryPath(c, o.FileId));
    where += ')';
  }
  std::string text;
  switch (o.Result) {
    case TVerifyResult::NotRun:
      return "Verify not run";
    case TVerifyResult::Passed:
      text = "Verify passed: ";
      text += std::to_string(o.Sectors);
      text += " sectors read back match the image";
      return text;
    case TVerifyResult::ReadError:
      text = "Verify failed: ";
      text += where;
      text += " cannot be read back";
      if (o.Asc || o.SenseKey) {
        text += ": ";
        text += DescribeSense(o.SenseKey, o.Asc, o.Ascq);
      }
      return text;
    case TVerifyResult::Mismatch:
      text = "Verify failed: ";
      text += where;
      text += " differs from the image";
      return text;
    case TVerifyResult::NoImage:
      return "Verify failed: the image could not be produced again to compare with";
    case TVerifyResult::Aborted:
      text = "Verify aborted by user after ";
      text += std::to_string(o.Sectors);
      text += " sectors";
      return text;
  }
  return text;
}

}  // namespace

std::string VerifyOutcomeText(const TCompilation& c) {
  std::string text = OutcomeText(c);
  const TVerifyResult result = c.FVerifyOutcome.Result;
  // A saved image that did not read back as it was made does not take its
  // name: the file of that name stays as it was.
  if (c.FToImageFile && result != TVerifyResult::Passed && result != TVerifyResult::NotRun) {
    text += "; the image file was not saved";
  }
  return text;
}

}  // namespace engine
