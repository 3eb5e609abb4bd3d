// The text of a virtual drive (--virtual-drive, OMBREL_VIRTUAL_FAULTS):
// "FILE[:PROFILE][:OPTION...]" and its comma-separated options.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/VirtualDriveFaults.h"

namespace {

using platform::VirtualDriveOptions;

bool SamePace(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A pace taken is a real multiple of 1x, never zero, negative or NaN.
void CheckPace(const std::optional<double>& pace) {
  if (pace && !(std::isfinite(*pace) && *pace > 0.0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  CheckPace(platform::ParsePace(text));

  // A list that does not parse leaves the options as they were.
  VirtualDriveOptions options;
  options.Pace = 2.0;
  options.Faults.BusyCommands = 7;
  const VirtualDriveOptions before = options;
  if (platform::ParseVirtualDriveOptions(text, options)) {
    CheckPace(options.Pace);
  } else if (!SamePace(options.Pace, before.Pace) || !(options.Faults == before.Faults)) {
    std::abort();
  }

  // The file name is what the text begins with.
  const platform::VirtualDriveSpec spec = platform::SplitVirtualDriveSpec(text, before);
  if (text.compare(0, spec.File.size(), spec.File) != 0) std::abort();
  CheckPace(spec.Options.Pace);
  return 0;
}
