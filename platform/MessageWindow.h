// Stand-in for the engine's hidden window: worker threads post messages to
// it, and the thread that owns the main loop drains them in order and hands
// each to the window procedure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

constexpr uint32_t WM_USER = 1024;

struct TMessage {
  uint32_t Msg = 0;
  intptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

class TMessageWindow {
 public:
  using WindowProc = std::function<void(TMessage&)>;
  using WakeHook = std::function<void()>;

  explicit TMessageWindow(WindowProc proc) : proc_(std::move(proc)) {}
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  // Called from any thread; never blocks on the owner.
  void PostMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);

  // Called after every post, on the posting thread, so that an event loop
  // (Qt's, for instance) can be woken to drain the queue.
  void SetWakeHook(WakeHook hook);

  // Runs the window procedure for every queued message, in posting order,
  // on the calling thread. Returns how many were handled.
  int ProcessMessages();

  // Waits until a message is queued or the timeout passes, then drains.
  int WaitAndProcess(std::chrono::milliseconds timeout);

  size_t Pending() const;

 private:
  WindowProc proc_;
  WakeHook wake_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<TMessage> queue_;
};

}  // namespace platform
