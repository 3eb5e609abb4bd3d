// Image layout and header build (declarations only on this branch; the
// implementation comes with the image-structure work).
#pragma once

#include <cstdint>

#include "engine/krvTreeTypes.h"

namespace engine {

// Lays the image out: every file's Extent relative to FFileAreaStart, the
// areas of the header, FSectorsToWrite (a multiple of 32); sets FPrepared.
int32_t PrepareImage(TCompilation& c);

// Builds every header sector before the boot image / file area into FHeader
// (FHeaderSize bytes), addresses offset by FStartAddress. Refuses (false)
// unless FPrepared.
bool BuildImageHeader(TCompilation& c);

}  // namespace engine
