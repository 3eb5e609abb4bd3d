#include "platform/Heap.h"

#include <malloc.h>

namespace platform {

void MapLargeBlocksApart() {
  // (Setting the bound also keeps glibc from moving it.)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace platform
