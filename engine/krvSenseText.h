// Short meanings of the sense data a drive returns with CHECK CONDITION:
// the sense key's name and the MMC meaning of the additional sense code
// and its qualifier, for error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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

// What a sense code means to someone at the drive: a short reason in plain
// words and, where one is known, what to try.
struct SenseAdvice {
  uint8_t Asc;
  uint8_t Ascq;  // kAnyQualifier: every qualifier of the ASC without its own line
  const char* Reason;
  const char* Remedy;  // null when nothing can be tried
};

inline constexpr uint8_t kAnyQualifier = 0xFF;

// Every line of the advice table.
std::span<const SenseAdvice> SenseAdviceTable();

// The advice for ASC/ASCQ: the exact pair when known, else the advice shared
// by every qualifier of the ASC, else null.
const SenseAdvice* FindSenseAdvice(uint8_t asc, uint8_t ascq);

// "Reason. Try: remedy." (or "Reason." without a remedy); empty when the
// code has no advice.
std::string AdviseOnSense(uint8_t asc, uint8_t ascq);

}  // namespace engine
