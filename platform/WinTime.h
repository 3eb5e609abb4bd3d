// File times, calendar times and the time zone, from the C library.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/WinTypes.h"

namespace platform {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;

FILETIME UnixTimeToFileTime(int64_t seconds, int64_t nanoseconds);
FILETIME GetSystemTimeAsFileTime();

// Calendar form of a file time (no zone conversion), false when the time is
// beyond what SYSTEMTIME holds.
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);

// Fills the zone data and tells which bias is in force now:
// TIME_ZONE_ID_STANDARD, TIME_ZONE_ID_DAYLIGHT or TIME_ZONE_ID_UNKNOWN (the
// zone has no daylight time).
uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION& tz);

// Shifts a UTC file time by the offset from UTC in force now, as the
// Windows call does (not the offset in force at that date).
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);

// Current UTC time as calendar time.
SYSTEMTIME GetSystemTime();

}  // namespace platform
