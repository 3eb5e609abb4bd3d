// Tests and benchmarks reach the component's records through this peer;
// front ends have only the component's public operations.
#pragma once

#include "engine/krvKVNDPro.h"

namespace engine {

struct TKorvendProTestPeer {
  static TCompilation& Compilation(TKorvendPro& kvnd) { return kvnd.FCompilation; }
  static TSCSIDevice& Device(TKorvendPro& kvnd) { return kvnd.FDevice; }
  static const TCompilation& Compilation(const TKorvendPro& kvnd) { return kvnd.FCompilation; }
  static const TSCSIDevice& Device(const TKorvendPro& kvnd) { return kvnd.FDevice; }
};

}  // namespace engine

namespace testing_support {

inline engine::TCompilation& CompilationOf(engine::TKorvendPro& kvnd) {
  return engine::TKorvendProTestPeer::Compilation(kvnd);
}
inline const engine::TCompilation& CompilationOf(const engine::TKorvendPro& kvnd) {
  return engine::TKorvendProTestPeer::Compilation(kvnd);
}
inline engine::TSCSIDevice& DeviceOf(engine::TKorvendPro& kvnd) { return engine::TKorvendProTestPeer::Device(kvnd); }
inline const engine::TSCSIDevice& DeviceOf(const engine::TKorvendPro& kvnd) {
  return engine::TKorvendProTestPeer::Device(kvnd);
}

}  // namespace testing_support
