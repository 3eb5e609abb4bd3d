// The CRC of UDF descriptor tags: CRC-ITU-T (polynomial x^16 + x^12 + x^5 + 1),
// initial value 0, most significant bit first, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

uint16_t UDFCrc(const uint8_t* data, size_t length);

}  // namespace engine
