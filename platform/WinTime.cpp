#include "platform/WinTime.h"

#include <sys/time.h>

#include <cstring>

namespace platform {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Offset of local time from UTC in seconds at a given instant, and whether
// daylight time is in force then.
long OffsetAt(time_t t, bool& daylight) {
  struct tm local;
  localtime_r(&t, &local);
  daylight = local.tm_isdst > 0;
  return local.tm_gmtoff;
}

}  // namespace

FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds) {
  const int64_t ticks = seconds * kTicksPerSecond + nanoseconds / 100 +
                        static_cast<int64_t>(kUnixEpochTicks);
  return TicksToFileTime(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

FILETIME GetSystemTimeAsFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixTimeToFileTime(ts.tv_sec, ts.tv_nsec);
}

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st) {
  const uint64_t ticks = FileTimeToTicks(ft);
  if (ticks >= 0x8000000000000000ULL) return false;
  const auto totalSeconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  const int64_t days = totalSeconds / kSecondsPerDay;
  const int64_t secondOfDay = totalSeconds % kSecondsPerDay;
  // Day 0 of the file-time epoch (1601-01-01) was a Monday.
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + DaysFromCivil(1601, 1, 1), y, m, d);
  if (y > 30827) return false;
  st.wYear = static_cast<uint16_t>(y);
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  st.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  st.wHour = static_cast<uint16_t>(secondOfDay / 3600);
  st.wMinute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  st.wSecond = static_cast<uint16_t>(secondOfDay % 60);
  st.wMilliseconds = static_cast<uint16_t>(ticks / 10000 % 1000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > 31 || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
  const int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  ft = TicksToFileTime(static_cast<uint64_t>(seconds * kTicksPerSecond + st.wMilliseconds * 10000));
  return true;
}

uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& tz) {
  tzset();
  tz = TIME_ZONE_INFORMATION{};
  const time_t now = time(nullptr);
  bool daylightNow = false;
  const long offsetNow = OffsetAt(now, daylightNow);

  // Find the standard and the daylight offset by sampling the year a quarter
  // apart: both seasons last longer than a quarter.
  long standardOffset = offsetNow;
  long daylightOffset = offsetNow;
  bool hasDaylight = daylightNow;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    bool isDaylight = false;
    const long offset = OffsetAt(now + quarter * 91 * kSecondsPerDay, isDaylight);
    if (isDaylight) {
      hasDaylight = true;
      daylightOffset = offset;
    } else {
      standardOffset = offset;
    }
  }
  if (daylightNow) daylightOffset = offsetNow;
  tz.Bias = static_cast<int32_t>(-standardOffset / 60);
  tz.StandardBias = 0;
  tz.DaylightBias = hasDaylight ? static_cast<int32_t>(-(daylightOffset - standardOffset) / 60) : 0;
  const char* names[2] = {tzname[0], tzname[1]};
  WCHAR* fields[2] = {tz.StandardName, tz.DaylightName};
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; names[k] && names[k][i] && i < 31; ++i) {
      fields[k][i] = static_cast<WCHAR>(static_cast<unsigned char>(names[k][i]));
    }
  }
  if (!hasDaylight) return TIME_ZONE_ID_UNKNOWN;
  return daylightNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
  bool daylight = false;
  const long offset = OffsetAt(time(nullptr), daylight);
  const auto ticks = static_cast<int64_t>(FileTimeToTicks(utc)) + offset * kTicksPerSecond;
  if (ticks < 0) return false;
  local = TicksToFileTime(static_cast<uint64_t>(ticks));
  return true;
}

SYSTEMTIME GetSystemTime() {
  SYSTEMTIME st;
  FileTimeToSystemTime(GetSystemTimeAsFileTime(), st);
  return st;
}

}  // namespace platform
