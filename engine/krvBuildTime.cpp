/*
 * Parses the environment's text into seconds and falls back to the system clock when that yields
 * nothing; no result is kept, so two calls without a valid variable can differ.
 */
#include "engine/krvBuildTime.h"

#include <chrono>
#include <cstdlib>

#include "platform/WinTime.h"

namespace engine {

std::optional<int64_t> ParseSourceDateEpoch(std::string_view text) {
  constexpr int64_t kLatest = 253402300799;
  // Twelve digits reach at most 999999999999, so the sum below cannot overflow; leading zeros
  // count towards the twelve.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t seconds = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    seconds = seconds * 10 + (ch - '0');
  }
  if (seconds > kLatest) return std::nullopt;
  return seconds;
}

std::optional<int64_t> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  // An unset variable gives null, which must not become a string_view.
  return value ? ParseSourceDateEpoch(value) : std::nullopt;
}

int64_t ImageBuildTime() {
  if (const std::optional<int64_t> seconds = SourceDateEpoch()) return *seconds;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

platform::FILETIME ImageBuildFileTime() { return platform::UnixTimeToFileTime(ImageBuildTime(), 0); }

}  // namespace engine
