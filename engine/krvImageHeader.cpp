#include "engine/krvImageHeader.h"

#include <cstring>
#include <utility>

namespace engine {
namespace {

// The sink of the thread that builds a header as it streams it, if any.
thread_local THeaderSink* tSink = nullptr;

}  // namespace

TScopedHeaderSink::TScopedHeaderSink(THeaderSink sink) : sink_(std::move(sink)), previous_(tSink) { tSink = &sink_; }

TScopedHeaderSink::~TScopedHeaderSink() { tSink = previous_; }

bool HeaderGoesToSink() { return tSink != nullptr; }

void WriteHeaderBytes(TCompilation& c, const void* bytes, size_t count) {
  if (tSink) {
    if (count != 0) (*tSink)(static_cast<const uint8_t*>(bytes), count);
    c.FHeaderSize += static_cast<int32_t>(count);
    return;
  }
  const size_t end = static_cast<size_t>(c.FHeaderSize) + count;
  if (c.FHeader.size() < end) c.FHeader.resize(end);
  if (count != 0) std::memcpy(c.FHeader.data() + c.FHeaderSize, bytes, count);
  c.FHeaderSize = static_cast<int32_t>(end);
}

}  // namespace engine
