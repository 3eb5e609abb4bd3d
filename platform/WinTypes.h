// Linux shapes of the Windows records the engine works with: file times,
// calendar times, time-zone data and find data. Field names and widths follow
// the Windows records so that on-disc code can be written against them.
#pragma once

#include <cstdint>

namespace platform {

using WCHAR = char16_t;

constexpr int MAX_PATH = 260;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
// A symbolic link kept as a link (Windows' attribute for such entries).
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

// 100 ns ticks since 1601-01-01 00:00 UTC.
struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;      // 1..12
  uint16_t wDayOfWeek = 0;  // 0 = Sunday
  uint16_t wDay = 0;        // 1..31
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// Bias values are minutes: UTC = local time + bias.
struct TIME_ZONE_INFORMATION {
  int32_t Bias = 0;
  WCHAR StandardName[32] = {};
  SYSTEMTIME StandardDate;
  int32_t StandardBias = 0;
  WCHAR DaylightName[32] = {};
  SYSTEMTIME DaylightDate;
  int32_t DaylightBias = 0;
};

constexpr uint32_t TIME_ZONE_ID_UNKNOWN = 0;
constexpr uint32_t TIME_ZONE_ID_STANDARD = 1;
constexpr uint32_t TIME_ZONE_ID_DAYLIGHT = 2;

// What a Linux folder listing knows beyond the Windows record: kept with each
// find record so that nothing has to look the file up again. A mode of 0
// means unknown (a record not made from the file system).
struct UnixAttributes {
  uint32_t mode = 0;  // st_mode: type and permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t links = 0;  // how many names the file has (next to the other 32-bit fields: no padding)
  int64_t modified = 0;  // seconds since 1970, UTC
  int64_t accessed = 0;
  int64_t changed = 0;
  // Which file this is (files of one device and inode are hard links of
  // each other).
  uint64_t device = 0;
  uint64_t inode = 0;
};

// The fields of a find record but its names, which both forms share.
struct FindRecordHeader {
  uint32_t dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  UnixAttributes unixAttributes;
};

struct WIN32_FIND_DATAW : FindRecordHeader {
  WCHAR cFileName[MAX_PATH] = {};
  WCHAR cAlternateFileName[14] = {};
};

// The narrow form: names in the system code page (UTF-8 here). A UTF-8 name
// can need more bytes than its UTF-16 form has code units, so the buffers are
// sized for the worst case of a MAX_PATH name.
struct WIN32_FIND_DATAA : FindRecordHeader {
  char cFileName[MAX_PATH * 3] = {};
  char cAlternateFileName[14] = {};
};

inline uint64_t FileTimeToTicks(const FILETIME& ft) {
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

inline FILETIME TicksToFileTime(uint64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<uint32_t>(ticks >> 32);
  return ft;
}

}  // namespace platform
