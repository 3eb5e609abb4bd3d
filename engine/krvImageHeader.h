// Where the layout's header build puts the header: the ISO 9660 structures
// and, through the same call, the UDF bridge's. By default the bytes go to
// the buffer c.FHeader; the image stream takes them as they are made
// instead, so that a header of many entries is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/krvTreeTypes.h"

namespace engine {

// Takes the header's bytes in order, a piece at a time.
using THeaderSink = std::function<void(const uint8_t* bytes, size_t count)>;

// Copies count bytes to c.FHeader at c.FHeaderSize (or hands them to the
// calling thread's sink, when one is set) and advances c.FHeaderSize.
void WriteHeaderBytes(TCompilation& c, const void* bytes, size_t count);

// Whether the calling thread hands header bytes to a sink.
bool HeaderGoesToSink();

// Sends the header bytes this thread writes to sink while it lives.
class TScopedHeaderSink {
 public:
  explicit TScopedHeaderSink(THeaderSink sink);
  ~TScopedHeaderSink();
  TScopedHeaderSink(const TScopedHeaderSink&) = delete;
  TScopedHeaderSink& operator=(const TScopedHeaderSink&) = delete;

 private:
  THeaderSink sink_;
  THeaderSink* previous_;
};

}  // namespace engine
