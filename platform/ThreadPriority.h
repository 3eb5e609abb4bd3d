// The calling thread's scheduling priority, as a nice value (-20 highest,
// 19 lowest). Raising it again after lowering may need privileges the
// process lacks; each call says whether it took effect.
#pragma once

namespace platform {

// The calling thread's nice value; false when it cannot be read.
bool GetThreadNice(int& nice);
// Sets the calling thread's nice value (clamped to -20..19); false when
// the system refused.
bool SetThreadNice(int nice);

}  // namespace platform
