// A compilation of many entries grows the heap by hundreds of megabytes,
// and on Linux each 4 KiB page costs a fault when first touched. In a
// virtual machine a fault costs microseconds: for 200,000 entries the
// faults took a fifth of the time of making the image. glibc backs its heap
// with transparent huge pages (2 MiB, one fault each) when its tunable
// glibc.malloc.hugetlb says so, and it reads its tunables at start only.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The GLIBC_TUNABLES a restart sets, given those the run has (null: none);
// none where glibc.malloc.hugetlb is given already.
std::optional<std::string> TunablesWithHugeHeapPages(const char* given);

// Starts the program anew from its own executable, with the same arguments
// and glibc.malloc.hugetlb=1 added to GLIBC_TUNABLES, unless that tunable
// is given already (so that it restarts once at most, and a choice of the
// user's stands). Returns only where it did not restart: then the run goes
// on as it began, with the environment it had.
void RestartWithHugeHeapPages(char* const argv[]);

}  // namespace platform
