// UDF timestamps (12 bytes): type 1 with offset 0 (UTC), calendar fields
// from the seconds since 1970-01-01 by the Gregorian leap rule, no fraction
// of a second.
#pragma once

#include <array>
#include <cstdint>

#include "engine/krvUDFTypes.h"

namespace engine {

using TUDFTimestamp = std::array<uint8_t, kUDFTimestampSize>;

TUDFTimestamp UDFTimestampFromUnixTime(int64_t secondsSince1970);

// The time of the image build (ImageBuildTime: SOURCE_DATE_EPOCH or now), in UTC.
TUDFTimestamp UDFTimestampNow();

}  // namespace engine
