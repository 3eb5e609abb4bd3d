// The time the image builder gives what it makes itself (folders the tree
// creates, the UDF area): now, or the time the reproducible-builds
// convention's SOURCE_DATE_EPOCH names, so that the same input gives the
// same image bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/WinTypes.h"

namespace engine {

// The seconds since 1970-01-01 UTC a SOURCE_DATE_EPOCH value names: decimal
// digits only, at most 253402300799 (9999-12-31 23:59:59); nothing for
// anything else.
std::optional<int64_t> ParseSourceDateEpoch(std::string_view text);

// SOURCE_DATE_EPOCH from the environment, when set and valid.
std::optional<int64_t> SourceDateEpoch();

// SOURCE_DATE_EPOCH from the environment when set and valid, else now;
// seconds since 1970-01-01 UTC.
int64_t ImageBuildTime();
platform::FILETIME ImageBuildFileTime();

}  // namespace engine
