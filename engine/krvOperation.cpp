#include "engine/krvOperation.h"

namespace engine {
namespace {

constexpr uint32_t kRunning = 1;
constexpr uint32_t kAbortRequested = 2;
constexpr uint32_t kUsesDrive = 4;

void Join(std::jthread& slot) {
  if (!slot.joinable()) return;
  // A handler running on this worker destroys the component: the worker
  // returns from the handler and touches nothing more.
  if (slot.get_id() == std::this_thread::get_id()) slot.detach();
  else slot.join();
}

}  // namespace

bool BeginOperation(TCompilation& c, bool usesDrive) {
  const uint32_t running = usesDrive ? kRunning | kUsesDrive : kRunning;
  uint32_t seen = c.FOperation.load();
  do {
    if (seen & kRunning) {
      c.FStartError = ecBusy;
      return false;
    }
  } while (!c.FOperation.compare_exchange_weak(seen, running));
  // An abort requested while idle is not this operation's; one requested
  // from here on is, and no later stage of it clears the flag again.
  c.FAbort = 0;
  if (c.FOperation.load() & kAbortRequested) c.FAbort = 1;
  return true;
}

bool EndOperation(TCompilation& c) {
  c.FState = esIdle;
  return (c.FOperation.exchange(0) & kAbortRequested) != 0;
}

bool OperationRunning(const TCompilation& c) { return (c.FOperation.load() & kRunning) != 0; }

bool DriveInUse(const TCompilation& c) {
  constexpr uint32_t kRunningOnDrive = kRunning | kUsesDrive;
  return (c.FOperation.load() & kRunningOnDrive) == kRunningOnDrive;
}

void RequestAbort(TCompilation& c) {
  c.FErrorCode = ecAborted;
  c.FState = esAborting;
  c.FOperation.fetch_or(kAbortRequested);
  c.FAbort = 1;
  WakeWaits(c);
}

void WakeWaits(TCompilation& c) {
  // Taking the lock orders the wake-up after any waiter's test of its
  // condition, so that none sleeps through it.
  { std::lock_guard<std::mutex> lock(c.FLock); }
  c.FCacheChanged.notify_all();
}

void StopWorkers(TCompilation& c) {
  c.FClosing = 1;
  c.FOperation.fetch_or(kAbortRequested);
  c.FAbort = 1;
  WakeWaits(c);
  Join(c.FProducerThread);
  Join(c.FWriterThread);
  Join(c.FWorkerThread);
}

}  // namespace engine
