// The image header buffer that the layout's header build fills: the ISO
// 9660 structures and, through the same call, the UDF bridge's.
#pragma once

#include <cstddef>

#include "engine/krvTreeTypes.h"

namespace engine {

// Copies count bytes to c.FHeader at c.FHeaderSize and advances it.
void WriteHeaderBytes(TCompilation& c, const void* bytes, size_t count);

}  // namespace engine
