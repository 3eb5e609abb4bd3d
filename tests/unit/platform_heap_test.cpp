// Large blocks go back to the system when freed, whatever was freed before.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "platform/Heap.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

TEST(Heap, BlockBelowTheLargestFreedIsStillMappedForItself) {
  GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's here";
}

#else

void* Touched(size_t bytes) {
  void* block = std::malloc(bytes);
  static_cast<volatile char*>(block)[0] = 1;
  return block;
}

TEST(Heap, BlockBelowTheLargestFreedIsStillMappedForItself) {
  platform::MapLargeBlocksApart();
  // More than the heap has free, so that only the bound decides where it comes from.
  const size_t size = mallinfo2().fordblks + (size_t{1} << 20);
  // A larger block freed (of up to 32 MiB) would make glibc take anything
  // smaller from its heap.
  std::free(Touched(size + (size_t{1} << 20)));
  const size_t mapped = mallinfo2().hblks;
  void* block = Touched(size);
  EXPECT_EQ(mallinfo2().hblks, mapped + 1);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblks, mapped);
}

#endif

}  // namespace
