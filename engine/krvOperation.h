// One operation at a time, and the threads that run it.
//
// An operation (a recording, an erase, a linking pass, a layout) runs from
// BeginOperation to EndOperation. While it runs, every other start is
// refused; an abort requested while it runs belongs to it and to no later
// one. The worker threads live in slots of the compilation context, so the
// component owns them: its destruction aborts, wakes and joins them.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/krvTreeTypes.h"

namespace engine {

// Marks an operation as running and clears an abort left from idle time.
// False, with the refusal ecBusy for GetLastErrorText, while one runs. An
// operation that sends commands to the drive says so: the drive and its
// settings are then its own until it ends (DriveInUse).
bool BeginOperation(TCompilation& c, bool usesDrive = false);

// Ends the running operation: the state becomes idle and the next start is
// allowed. True when an abort was requested while it ran, so that the
// operation reports it as failed. The caller takes copies of whatever it
// still needs (handlers, window, error code) first: after this call the
// compilation may belong to the next operation.
bool EndOperation(TCompilation& c);

bool OperationRunning(const TCompilation& c);
// Whether the running operation uses the drive.
bool DriveInUse(const TCompilation& c);

// Abort: error 4, state " ABORTING ", the workers' abort flag, and every
// wait of the engine woken. Must not run inside a signal handler: a handler
// sets a flag of its own and the main loop calls this.
void RequestAbort(TCompilation& c);

// Wakes every thread that waits on the image cache's condition.
void WakeWaits(TCompilation& c);

// Reports of a finished worker are dropped while the component is being
// destroyed: there is nobody left to hear them.
inline bool Closing(const TCompilation& c) { return c.FClosing != 0; }

// Runs `work` on a new thread held by `slot`. A thread the slot still
// holds has ended its work (one operation at a time) and is joined first;
// when that thread is the calling one (a handler that starts the next
// operation from its worker), it is let go instead: it touches nothing more.
// Throws std::system_error when no thread can be started.
template <class Work>
void StartWorker(std::jthread& slot, Work&& work) {
  if (slot.joinable()) {
    if (slot.get_id() == std::this_thread::get_id()) slot.detach();
    else slot.join();
  }
  slot = std::jthread(std::forward<Work>(work));
}

// For the component's destruction: aborts whatever runs, wakes every wait
// and joins every worker. No report is raised after this begins.
void StopWorkers(TCompilation& c);

}  // namespace engine
