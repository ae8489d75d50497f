/*
 * Checks the platform time conversions between calendar fields (SYSTEMTIME), counts of
 * 100-nanosecond ticks since 1601 (FILETIME), Unix timespec values and day counts held in a
 * double. Most cases convert one way and back and compare each field, so a loss in either
 * direction shows. The local-time test changes TZ through ZoneScope, which must stay alive around
 * every conversion it covers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Times.h"

using namespace platform;

namespace {

// Sets TZ for one test and restores the previous zone afterwards.
class ZoneScope {
 public:
  // The old value is copied into a string before setenv, which may overwrite what getenv returned;
  // tzset makes the C library read the new zone at once.
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back the saved zone, or removes TZ when none was set, so later tests run in the process's
  // own zone.
  ~ZoneScope() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

SYSTEMTIME MakeSystemTime(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                          uint16_t ms) {
  SYSTEMTIME t;
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

}  // namespace

TEST(Times, SystemTimeAndFileTimeAgreeOnKnownInstants) {
  struct Case {
    SYSTEMTIME time;
    uint64_t ticks;
    uint16_t dayOfWeek;
  };
  // Ticks are seconds since 1601-01-01 times 10,000,000: 1970-01-01 lies 11,644,473,600 s later,
  // giving 116444736000000000. Day of week counts Sunday as 0, so the Monday of 1601 is 1.
  const Case cases[] = {
      {MakeSystemTime(1601, 1, 1, 0, 0, 0, 0), 0, 1},
      {MakeSystemTime(1970, 1, 1, 0, 0, 0, 0), 116444736000000000ull, 4},
      {MakeSystemTime(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull, 2},
      {MakeSystemTime(2026, 12, 12, 14, 23, 42, 0), 134415590220000000ull, 6},
  };
  for (const Case& c : cases) {
    FILETIME fileTime;
    ASSERT_TRUE(SystemTimeToFileTime(c.time, fileTime));
    EXPECT_EQ(FileTimeToUInt64(fileTime), c.ticks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(fileTime, back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
    EXPECT_EQ(back.wMinute, c.time.wMinute);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
  }
}

TEST(Times, InvalidSystemTimesAreRefused) {
  FILETIME out;
  // Refused here: 29 February of a non-leap year, a date before 1601, month 13, hour 24, and below
  // a tick count with its top bit set.
  EXPECT_FALSE(SystemTimeToFileTime(MakeSystemTime(2023, 2, 29, 0, 0, 0, 0), out));
  EXPECT_FALSE(SystemTimeToFileTime(MakeSystemTime(1600, 12, 31, 0, 0, 0, 0), out));
  EXPECT_FALSE(SystemTimeToFileTime(MakeSystemTime(2020, 13, 1, 0, 0, 0, 0), out));
  EXPECT_FALSE(SystemTimeToFileTime(MakeSystemTime(2020, 1, 1, 24, 0, 0, 0), out));
  SYSTEMTIME s;
  EXPECT_FALSE(FileTimeToSystemTime(UInt64ToFileTime(0x8000000000000000ull), s));
}

TEST(Times, LocalConversionsUseTheCurrentBias) {
  struct Case {
    const char* zone;
    int64_t offsetSeconds;
  };
  // POSIX zone strings give hours west of UTC, so MSK-3 is ahead of UTC by 10,800 s and IST-5:30
  // by 19,800 s.
  const Case cases[] = {{"UTC0", 0}, {"MSK-3", 3 * 3600}, {"EST5", -5 * 3600}, {"IST-5:30", 5 * 3600 + 1800}};
  const FILETIME utc = UInt64ToFileTime(134415590220000000ull);
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    EXPECT_EQ(CurrentUtcOffsetSeconds(), c.offsetSeconds) << c.zone;
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(utc, local));
    // Local minus UTC ticks is the offset times 10,000,000, e.g. 108,000,000,000 for MSK.
    EXPECT_EQ(static_cast<int64_t>(FileTimeToUInt64(local) - FileTimeToUInt64(utc)),
              c.offsetSeconds * 10'000'000)
        << c.zone;
    FILETIME back;
    ASSERT_TRUE(LocalFileTimeToFileTime(local, back));
    EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(utc));
  }
}

TEST(Times, UnixTimeMapsOntoFileTime) {
  const timespec unixTime{1'700'000'000, 123'456'700};
  const FILETIME fileTime = UnixTimeToFileTime(unixTime);
  // 123,456,700 ns is exactly 1,234,567 ticks of 100 ns, so the return trip gives back tv_nsec
  // without rounding.
  EXPECT_EQ(FileTimeToUInt64(fileTime), (1'700'000'000ull + 11'644'473'600ull) * 10'000'000ull + 1'234'567);
  const timespec back = FileTimeToUnixTime(fileTime);
  EXPECT_EQ(back.tv_sec, unixTime.tv_sec);
  EXPECT_EQ(back.tv_nsec, unixTime.tv_nsec);
}

TEST(Times, DateTimeCountsDaysFrom1899) {
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(MakeSystemTime(1899, 12, 30, 0, 0, 0, 0)), 0.0);
  // Day 0 is 1899-12-30 at midnight; 1900-01-01 is 2 days later and 18:00 adds 0.75, giving 2.75.
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(MakeSystemTime(1900, 1, 1, 18, 0, 0, 0)), 2.75);
  // Before day 0 the whole part counts back while the fraction still runs forward from that day's
  // midnight: -1.25 is 06:00 on the 29th, not 18:00 on the 28th.
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(MakeSystemTime(1899, 12, 29, 6, 0, 0, 0)), -1.25);
  const SYSTEMTIME back =
      DateTimeToSystemTime(SystemTimeToDateTime(MakeSystemTime(2026, 12, 12, 23, 59, 59, 999)));
  EXPECT_EQ(back.wYear, 2026);
  EXPECT_EQ(back.wDay, 12);
  EXPECT_EQ(back.wHour, 23);
  EXPECT_EQ(back.wSecond, 59);
  EXPECT_EQ(back.wMilliseconds, 999);
  const SYSTEMTIME before = DateTimeToSystemTime(-1.25);
  EXPECT_EQ(before.wDay, 29);
  EXPECT_EQ(before.wHour, 6);
}
