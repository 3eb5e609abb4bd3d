#include "engine/krvCDBurner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/krvCache.h"
#include "engine/krvCommonLib.h"
#include "engine/krvISO9660.h"
#include "engine/krvOperation.h"
#include "platform/Text.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// Recording start looks at the abort flag at least this often while it
// waits for the cache to be primed.
constexpr auto kPrimingPoll = 100ms;
// The write thread asks again after this long when no block was ready
// (sooner when one is queued).
constexpr auto kBlockPoll = 10ms;

// Reports the end of a recording: posted to the message window, or, when
// the component has none, by calling the handler on this thread. Takes no
// compilation: the report goes out after the recording published its end.
void ReportWriteDone(platform::TMessageWindow* window, TKorvendPro* engine,
                     const TWriteDoneEvent& handler, bool failed) {
  if (!handler) return;
  if (window != nullptr) {
    window->PostMessage(WM_WRITE_DONE, 0, failed ? 1 : 0);
  } else {
    handler(engine, 0, failed);
  }
}

// A recording start given up after the producer began: it ends by itself
// on the abort flag; wait for that so that no stale producer outlives the
// start, and close the image file.
bool GiveUpStart(TCompilation& c, TKorvendPro* engine) {
  c.FAbort = 1;
  WakeWaits(c);
  WaitForCacheThreadEnd(c);
  if (c.FToImageFile) {
    // The file this start created holds no image: it goes.
    c.FImageFile.Close();
    std::remove(platform::WideToAnsi(c.FImageFileName).c_str());
  }
  const TWriteDoneEvent handler = Closing(c) ? TWriteDoneEvent() : c.FWriteDoneHandler;
  platform::TMessageWindow* const window = c.FWindow;
  EndOperation(c);
  ReportWriteDone(window, engine, handler, true);
  return false;
}

// A start refused before anything ran: no report.
bool RefuseStart(TCompilation& c, TEngineError code) {
  c.FErrorCode = code;
  EndOperation(c);
  return false;
}

}  // namespace

bool SaveToISOFile(TCompilation& c, TKorvendPro* engine, std::string_view fileName,
                   TWriteDoneEvent handler) {
  c.FFromImageFile = 0;
  // Without a layout there is nothing to save: refused before the file is
  // created, so that an existing file of that name is kept.
  if (!c.FPrepared) return RefuseStart(c, ecNotPrepared);
  if (!c.FImageFile.Open(fileName, platform::FileMode::CreateAlways)) {
    c.FFailedFileName = platform::AnsiToWide(fileName);
    return RefuseStart(c, ecCreateFile);
  }
  c.FImageFileName = platform::AnsiToWide(fileName);
  c.FToImageFile = 1;
  return StartRecording(c, nullptr, engine, std::move(handler));
}

bool StartRecording(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine,
                    TWriteDoneEvent handler) {
  if (device != nullptr) {
    // Drive target: transfer history reset, write parameters, disc
    // information, DVD-RW formatting and the start address from the medium
    // (with FVolumeOffset for random-writable media) go here, with UDFBase
    // from the last track information. Not built yet: nothing is started.
    EndOperation(c);
    return false;
  }
  if (c.FToImageFile) {
    // A saved image always begins at sector 0, whatever a recording on an
    // appendable medium left in these fields, and so do the UDF bridge's.
    c.FStartAddress = 0;
    c.FVolumeOffset = 0;
    c.FUDF.UDFBase = 0;  // UDF bridge
  }
  // Errors from before this start must not fail it; errors of the stream
  // that arrive from here on must not be lost.
  c.FErrorCode = ecNone;
  if (!c.FFromImageFile && !BuildImageHeader(c)) {
    // Without a layout the stream would be empty and reported as written.
    if (c.FToImageFile) c.FImageFile.Close();
    return RefuseStart(c, ecNotPrepared);
  }
  // The abort flag is the operation's own (cleared when it began): an
  // abort requested since then is not lost here.
  c.FWriteDoneHandler = std::move(handler);
  if (!TCacheThread::Start(c)) return GiveUpStart(c, engine);
  while (!TCacheThread::IsPrimed(c)) {
    if (c.FAbort) return GiveUpStart(c, engine);
    WaitForCachePrimed(c, kPrimingPoll);
  }
  if (!TWriteThread::Start(c, device, engine)) return GiveUpStart(c, engine);
  return true;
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

bool TWriteThread::Start(TCompilation& c, TSCSIDevice* device, TKorvendPro* engine) {
  auto writer = std::unique_ptr<TWriteThread>(new TWriteThread(c, device, engine));
  try {
    StartWorker(c.FWriterThread, [self = std::move(writer)] { self->Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TWriteThread::Execute() {
  TCompilation& c = *FCompilation;
  FFailed = false;
  c.FState = esWriting;
  // Drive target: buffer fields reset, drive set-up (synchronize, rewind,
  // write parameters, speeds, streaming performance, DVD-R time stamp and
  // track reservation) and the volume descriptors at sector 0 go here.
  WriteStream();
  Finish();
  WaitForCacheThreadEnd(c);
  Report();
}

void TWriteThread::WriteStream() {
  TCompilation& c = *FCompilation;
  c.FSectorsWritten = 0;
  for (;;) {
    const int32_t count = TakeCacheBlock(c);
    if (count < 0) {
      WaitForQueuedBlock(c, kBlockPoll);
      continue;
    }
    if (count == 0) {
      c.FState = esClosingTrack;
      return;
    }
    if (!WriteBlock(count)) {
      WriteFailed();
      return;
    }
    c.FSectorsWritten += count / kSectorSize;
  }
}

bool TWriteThread::WriteBlock(int32_t count) {
  TCompilation& c = *FCompilation;
  // Drive target: WRITE (10) at the write address with its busy retries and
  // the buffer polls go here.
  if (!c.FImageFile.Write(c.FTransferBuffer.get(), static_cast<size_t>(count))) {
    c.FFailedFileName = c.FImageFileName;
    c.FErrorCode = ecWriteFile;
    return false;
  }
  return true;
}

void TWriteThread::WriteFailed() {
  TCompilation& c = *FCompilation;
  c.FAbort = 1;  // the producer stops
  c.FState = esBurnErrorAborting;
  FFailed = true;
}

void TWriteThread::Finish() {
  TCompilation& c = *FCompilation;
  // Drive target: FCloseAfterCommand again, the closing sequence of the
  // medium type and the return to a readable state go here.
  // The image is written only when it is on the file system: flushed and
  // closed without an error (a full disk may show only here).
  if (c.FToImageFile && !CloseImageFile()) FFailed = true;
  // A stream that ended before every sector arrived is no complete image,
  // whatever ended it.
  if (c.FSectorsRemaining != 0) FFailed = true;
}

bool TWriteThread::CloseImageFile() {
  TCompilation& c = *FCompilation;
  const bool flushed = FFailed || c.FImageFile.Flush();
  const bool closed = c.FImageFile.Close();
  if (FFailed || (flushed && closed)) return !FFailed;
  c.FFailedFileName = c.FImageFileName;
  c.FErrorCode = ecWriteFile;
  return false;
}

// The write thread's last act. The state goes idle as the last touch of the
// compilation; the report is sent from copies, because a new operation may
// own the compilation from then on.
void TWriteThread::Report() {
  TCompilation& c = *FCompilation;
  if (!Closing(c)) FDoneHandler = c.FWriteDoneHandler;
  platform::TMessageWindow* const window = c.FWindow;
  {
    std::lock_guard<std::mutex> lock(c.FLock);
    if (c.FErrorCode != ecNone) FFailed = true;
  }
  // An abort up to this very moment fails the recording.
  if (EndOperation(c)) FFailed = true;
  ReportWriteDone(window, FEngine, FDoneHandler, FFailed);
}

}  // namespace engine
