// The Windows time types and conversions the image formats and the file API use. FILETIME counts 100 ns
// units since 1601-01-01 UTC; TDateTime counts days since 1899-12-30 with the time of day as the fraction.
// Local-time conversions use the host's current time-zone bias, as Windows does.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

struct FILETIME {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};
static_assert(sizeof(FILETIME) == 8);

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};
static_assert(sizeof(SYSTEMTIME) == 16);

using TDateTime = double;

constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpochSeconds = 11'644'473'600;

uint64_t FileTimeToUInt64(const FILETIME& time);
FILETIME UInt64ToFileTime(uint64_t ticks);

// As on Windows: False for a month, day, hour, ... out of range, or a FILETIME beyond year 30827.
bool FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& systemTime);
bool SystemTimeToFileTime(const SYSTEMTIME& systemTime, FILETIME& fileTime);
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);

// Seconds to add to UTC to get local time now (the negative of Windows' bias, in seconds).
int64_t CurrentUtcOffsetSeconds();

FILETIME UnixTimeToFileTime(const timespec& unixTime);
timespec FileTimeToUnixTime(const FILETIME& fileTime);
FILETIME CurrentFileTime();

TDateTime SystemTimeToDateTime(const SYSTEMTIME& systemTime);
SYSTEMTIME DateTimeToSystemTime(TDateTime dateTime);
// The local date and time now.
TDateTime Now();

}  // namespace platform
