#include "engine/krvUDFTime.h"

#include "engine/krvBuildTime.h"
#include "engine/krvCommonLib.h"

namespace engine {
namespace {

constexpr uint16_t kTypeAndZoneUTC = 0x1000;  // type 1 (local time), offset 0
constexpr int64_t kSecondsPerDay = 86400;

struct TCivilDate {
  int64_t Year;
  unsigned Month;  // 1..12
  unsigned Day;    // 1..31
};

// The calendar date of a day counted from 1970-01-01 (proleptic Gregorian:
// every fourth year is a leap year, but not centuries that 400 does not divide).
TCivilDate CivilFromDays(int64_t days) {
  days += 719468;  // count from 0000-03-01, so that a leap day ends a year
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

TUDFTimestamp UDFTimestampFromUnixTime(int64_t secondsSince1970) {
  const int64_t days = FloorDiv(secondsSince1970, kSecondsPerDay);
  const int64_t secondOfDay = secondsSince1970 - days * kSecondsPerDay;
  // The files of a tree mostly share their days, and every entry's times
  // are converted at each layout and again for the header: the last day's
  // date is kept.
  thread_local int64_t lastDays = 0;
  thread_local TCivilDate lastDate = CivilFromDays(0);
  if (days != lastDays) {
    lastDate = CivilFromDays(days);
    lastDays = days;
  }
  const TCivilDate& date = lastDate;
  TUDFTimestamp t = {};
  PutLE16(t.data(), kTypeAndZoneUTC);
  PutLE16(t.data() + 2, static_cast<uint16_t>(date.Year));
  t[4] = static_cast<uint8_t>(date.Month);
  t[5] = static_cast<uint8_t>(date.Day);
  t[6] = static_cast<uint8_t>(secondOfDay / 3600);
  t[7] = static_cast<uint8_t>(secondOfDay / 60 % 60);
  t[8] = static_cast<uint8_t>(secondOfDay % 60);
  // Centiseconds, hundreds of microseconds and microseconds stay 0.
  return t;
}

TUDFTimestamp UDFTimestampNow() { return UDFTimestampFromUnixTime(ImageBuildTime()); }

}  // namespace engine
