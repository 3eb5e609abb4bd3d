// Short meanings of the sense data a drive returns with CHECK CONDITION:
// the sense key's name and the MMC meaning of the additional sense code
// and its qualifier, for error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// The name of a sense key (low four bits): 3 "medium error".
const char* SenseKeyName(uint8_t senseKey);

// The meaning of ASC/ASCQ ("write error" for 0C/00): the exact pair when
// known, else the meaning shared by every qualifier of the ASC, else null.
const char* AdditionalSenseMeaning(uint8_t asc, uint8_t ascq);

// "03/0C/00: write error": key, ASC and ASCQ in hexadecimal with the most
// precise meaning known (the key's name when the code is not known).
// Without a key: "0C/00: write error".
std::string DescribeSense(std::optional<uint8_t> senseKey, uint8_t asc, uint8_t ascq);

}  // namespace engine
