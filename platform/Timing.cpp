#include "platform/Timing.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace platform {

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t QueryPerformanceCounter() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec;
}

uint32_t GetTickCount() {
  return static_cast<uint32_t>(QueryPerformanceCounter() / 1000000);
}

}  // namespace platform
