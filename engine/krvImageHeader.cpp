#include "engine/krvImageHeader.h"

#include <cstring>

namespace engine {

void WriteHeaderBytes(TCompilation& c, const void* bytes, size_t count) {
  const size_t end = static_cast<size_t>(c.FHeaderSize) + count;
  if (c.FHeader.size() < end) c.FHeader.resize(end);
  if (count != 0) std::memcpy(c.FHeader.data() + c.FHeaderSize, bytes, count);
  c.FHeaderSize = static_cast<int32_t>(end);
}

}  // namespace engine
