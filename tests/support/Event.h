// What a test waits on instead of sleeping in a loop: a count raised by
// another thread (an event handler, a worker) and waited for with a limit,
// so that a fault fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testing_support {

class Event {
 public:
  // Counts one occurrence and wakes the waiters. The wake-up happens under
  // the lock: a waiter that returns (and may then destroy the event) does
  // so only once the setter is done with it.
  void Set() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }

  // Waits until it has been set at least `times` times; false when the
  // limit passed first.
  bool WaitFor(std::chrono::milliseconds limit, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ >= times; });
  }

  int Count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace testing_support
