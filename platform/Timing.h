// Sleeping and clocks.
#pragma once

#include <cstdint>

namespace platform {

void Sleep(uint32_t milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick.
uint32_t GetTickCount();
// Monotonic counter in nanoseconds; its frequency is 1e9.
int64_t QueryPerformanceCounter();
constexpr int64_t kPerformanceFrequency = 1000000000;

}  // namespace platform
