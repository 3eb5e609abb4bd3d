/*
 * Posting threads append to a locked queue, and the draining thread takes messages off one at a
 * time and runs the procedure on each with the lock released.
 */
#include "platform/MessageWindow.h"

namespace platform {

void TMessageWindow::PostMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
  WakeHook wake;
  {
    // Notified under the lock: once the lock is released the owner may
    // drain the message and destroy the window.
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(TMessage{msg, wParam, lParam, 0});
    // Copied so the hook runs after unlocking, without touching the window, and may itself call
    // back into the queue.
    wake = wake_;
    posted_.notify_all();
  }
  if (wake) wake();
}

void TMessageWindow::SetWakeHook(WakeHook hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(hook);
}

int TMessageWindow::ProcessMessages() {
  int handled = 0;
  for (;;) {
    TMessage message;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return handled;
      message = queue_.front();
      queue_.pop_front();
    }
    // The procedure may post without deadlock; what it posts is handled in this same drain.
    if (proc_) proc_(message);
    ++handled;
  }
}

int TMessageWindow::WaitAndProcess(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
  }
  return ProcessMessages();
}

size_t TMessageWindow::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace platform
