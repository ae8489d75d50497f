/*
 * Converts between the Windows time forms declared in the header using plain integer calendar
 * arithmetic counted from 1601-01-01. FILETIME ticks are split into whole days and milliseconds
 * within the day. DaysFrom1601 and CivilFromDays1601 map day counts to civil dates and back.
 * TDateTime values are the same day counts shifted to the 1899-12-30 epoch. The local-time
 * conversions use the offset in effect now, read by each call from localtime_r, not the offset at
 * the converted instant.
 */
#include "platform/Times.h"

#include <chrono>
#include <cmath>

namespace platform {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kMillisecondsPerDay = kSecondsPerDay * 1000;
constexpr uint64_t kTicksPerMillisecond = 10'000;
// Days from 1601-01-01 to 1899-12-30, the TDateTime epoch.
constexpr int64_t kDateTimeEpochDaysFrom1601 = 109'205;
// FILETIME values from this one on do not fit SYSTEMTIME's 16-bit year (Windows rejects them too).
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1601-01-01 (proleptic Gregorian) of a civil date.
int64_t DaysFrom1601(int64_t year, int month, int day) {
  const int64_t y = year - 1601;
  // Counts the leap years in [1601, year): for 2001, y = 400 gives 100 - 4 + 1 = 97 leap days on
  // top of 400 × 365.
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

// Fills year, month, day and day of week and leaves the time fields alone; wDayOfWeek runs from 0
// for Sunday, so day 0 gives 1.
void CivilFromDays1601(int64_t days, SYSTEMTIME& out) {
  // 1601-01-01 was a Monday.
  out.wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);
  // 146,097 is the day count of a whole 400-year Gregorian cycle, so whole cycles are skipped
  // first and the year-by-year walk below runs at most 400 times.
  int64_t year = 1601 + (days / 146'097) * 400;
  days %= 146'097;
  while (true) {
    const int64_t length = IsLeapYear(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  // Walks the months, taking off their lengths until the remainder fits; the remainder plus one is
  // the day of the month.
  int month = 1;
  while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
  out.wYear = static_cast<uint16_t>(year);
  out.wMonth = static_cast<uint16_t>(month);
  out.wDay = static_cast<uint16_t>(days + 1);
}

}  // namespace

uint64_t FileTimeToUInt64(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME UInt64ToFileTime(uint64_t ticks) {
  return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

bool FileTimeToSystemTime(const FILETIME& fileTime, SYSTEMTIME& systemTime) {
  const uint64_t ticks = FileTimeToUInt64(fileTime);
  if (ticks > kMaxFileTime) return false;
  // Example: 864,000,000,000 ticks are 86,400,000 ms, one whole day, giving 1601-01-02
  // 00:00:00.000, a Tuesday (wDayOfWeek 2).
  const uint64_t milliseconds = ticks / kTicksPerMillisecond;
  const int64_t days = static_cast<int64_t>(milliseconds / kMillisecondsPerDay);
  const uint64_t inDay = milliseconds % kMillisecondsPerDay;
  CivilFromDays1601(days, systemTime);
  systemTime.wHour = static_cast<uint16_t>(inDay / 3'600'000);
  systemTime.wMinute = static_cast<uint16_t>(inDay / 60'000 % 60);
  systemTime.wSecond = static_cast<uint16_t>(inDay / 1000 % 60);
  systemTime.wMilliseconds = static_cast<uint16_t>(inDay % 1000);
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& s, FILETIME& fileTime) {
  // Rejects impossible dates before any arithmetic, such as 30 February or hour 24; wDayOfWeek is
  // neither checked nor used.
  if (s.wYear < 1601 || s.wYear > 30827 || s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 ||
      s.wDay > DaysInMonth(s.wYear, s.wMonth) || s.wHour > 23 || s.wMinute > 59 || s.wSecond > 59 ||
      s.wMilliseconds > 999) {
    return false;
  }
  const int64_t days = DaysFrom1601(s.wYear, s.wMonth, s.wDay);
  const uint64_t milliseconds = static_cast<uint64_t>(days) * kMillisecondsPerDay + s.wHour * 3'600'000ull +
                                s.wMinute * 60'000ull + s.wSecond * 1000ull + s.wMilliseconds;
  fileTime = UInt64ToFileTime(milliseconds * kTicksPerMillisecond);
  return true;
}

int64_t CurrentUtcOffsetSeconds() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is positive east of UTC, e.g. 3600 for UTC+1, which is why the conversion to local
  // time adds it and the one back subtracts it.
  return local.tm_gmtoff;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local) {
  const int64_t ticks = static_cast<int64_t>(FileTimeToUInt64(utc)) +
                        CurrentUtcOffsetSeconds() * static_cast<int64_t>(kFileTimeTicksPerSecond);
  // A result before 1601 fails instead of wrapping round the unsigned tick count.
  if (ticks < 0) return false;
  local = UInt64ToFileTime(static_cast<uint64_t>(ticks));
  return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc) {
  const int64_t ticks = static_cast<int64_t>(FileTimeToUInt64(local)) -
                        CurrentUtcOffsetSeconds() * static_cast<int64_t>(kFileTimeTicksPerSecond);
  if (ticks < 0) return false;
  utc = UInt64ToFileTime(static_cast<uint64_t>(ticks));
  return true;
}

FILETIME UnixTimeToFileTime(const timespec& unixTime) {
  const int64_t seconds = unixTime.tv_sec + kFileTimeUnixEpochSeconds;
  // Times before 1601 give the zero FILETIME. Example: tv_sec 0 gives 11,644,473,600 × 10,000,000
  // ticks; tv_nsec is cut down to whole 100 ns ticks.
  if (seconds < 0) return FILETIME{};
  return UInt64ToFileTime(static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond +
                          static_cast<uint64_t>(unixTime.tv_nsec) / 100);
}

timespec FileTimeToUnixTime(const FILETIME& fileTime) {
  const uint64_t ticks = FileTimeToUInt64(fileTime);
  timespec out{};
  // A FILETIME before 1970 gives a negative tv_sec with a non-negative tv_nsec.
  out.tv_sec =
      static_cast<time_t>(static_cast<int64_t>(ticks / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds);
  out.tv_nsec = static_cast<long>(ticks % kFileTimeTicksPerSecond) * 100;
  return out;
}

FILETIME CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return UnixTimeToFileTime(now);
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& s) {
  // Example: 1899-12-31 12:00 gives days 1 and fraction 0.5, so 1.5.
  const int64_t days = DaysFrom1601(s.wYear, s.wMonth, s.wDay) - kDateTimeEpochDaysFrom1601;
  const double fraction =
      (s.wHour * 3'600'000.0 + s.wMinute * 60'000.0 + s.wSecond * 1000.0 + s.wMilliseconds) /
      kMillisecondsPerDay;
  // Before the epoch the integral part counts back and the fraction still counts forward.
  return days >= 0 ? days + fraction : days - fraction;
}

SYSTEMTIME DateTimeToSystemTime(TDateTime dateTime) {
  // The fraction is taken as positive for dates before the epoch: -1.25 gives day -1 and 06:00,
  // that is 1899-12-29 06:00.
  const double days = std::trunc(dateTime);
  const double fraction = std::fabs(dateTime - days);
  int64_t milliseconds = std::llround(fraction * kMillisecondsPerDay);
  int64_t wholeDays = static_cast<int64_t>(days);
  // Rounding to whole milliseconds can reach a full day, as 0.9999999999 does; that carries one
  // day away from zero with 0 ms left.
  if (milliseconds >= kMillisecondsPerDay) {
    milliseconds -= kMillisecondsPerDay;
    wholeDays += dateTime >= 0 ? 1 : -1;
  }
  SYSTEMTIME out;
  CivilFromDays1601(wholeDays + kDateTimeEpochDaysFrom1601, out);
  out.wHour = static_cast<uint16_t>(milliseconds / 3'600'000);
  out.wMinute = static_cast<uint16_t>(milliseconds / 60'000 % 60);
  out.wSecond = static_cast<uint16_t>(milliseconds / 1000 % 60);
  out.wMilliseconds = static_cast<uint16_t>(milliseconds % 1000);
  return out;
}

TDateTime Now() {
  FILETIME local;
  SYSTEMTIME s;
  // Returns 0, midnight of 1899-12-30, when either conversion fails.
  if (!FileTimeToLocalFileTime(CurrentFileTime(), local) || !FileTimeToSystemTime(local, s)) return 0;
  return SystemTimeToDateTime(s);
}

}  // namespace platform
