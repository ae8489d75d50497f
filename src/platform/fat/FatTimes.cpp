/*
 * Converts between UTC FILETIMEs and packed FAT fields, going through local time: the date is
 * (year-1980)<<9 | month<<5 | day, and the time is hour<<11 | minute<<5 | seconds/2.
 */
#include "platform/fat/FatTimes.h"

namespace platform {
namespace {

constexpr uint64_t kTicksPer10ms = 100'000;
constexpr uint64_t kTicksPer2Seconds = 2 * kFileTimeTicksPerSecond;

}  // namespace

FatTimeFields FileTimeToFatTime(const FILETIME& utc, FatTimeRounding rounding) {
  FILETIME local;
  // If the local conversion fails, the time becomes zero ticks, which lands before 1980 and gives
  // 1980-01-01.
  if (!FileTimeToLocalFileTime(utc, local)) local = FILETIME{};
  uint64_t ticks = FileTimeToUInt64(local);
  if (rounding == FatTimeRounding::Up2Seconds)
    ticks = (ticks + kTicksPer2Seconds - 1) / kTicksPer2Seconds * kTicksPer2Seconds;
  SYSTEMTIME s;
  FatTimeFields fields;
  if (!FileTimeToSystemTime(UInt64ToFileTime(ticks), s) || s.wYear < 1980) {
    // 1980-01-01 (month 1, day 1) at 00:00:00.
    fields.Date = (1 << 5) | 1;
    return fields;
  }
  if (s.wYear > 2107) {
    // 2107-12-31 23:59:58, the largest values the fields can hold.
    fields.Date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    fields.Time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return fields;
  }
  fields.Date = static_cast<uint16_t>(((s.wYear - 1980) << 9) | (s.wMonth << 5) | s.wDay);
  if (rounding == FatTimeRounding::DateOnly) return fields;
  fields.Time = static_cast<uint16_t>((s.wHour << 11) | (s.wMinute << 5) | (s.wSecond / 2));
  if (rounding == FatTimeRounding::Down10ms) {
    // At 5.37 s the time field holds 2 (4 s), and the hundredths are 1·100 + 37 = 137.
    fields.Hundredths =
        static_cast<uint8_t>((s.wSecond % 2) * 100 + (ticks % kFileTimeTicksPerSecond) / kTicksPer10ms);
  }
  return fields;
}

FILETIME FatTimeToFileTime(uint16_t date, uint16_t time, uint8_t hundredths) {
  if (date == 0) return FILETIME{};
  SYSTEMTIME s;
  s.wYear = static_cast<uint16_t>(1980 + (date >> 9));
  s.wMonth = (date >> 5) & 0x0F;
  s.wDay = date & 0x1F;
  s.wHour = time >> 11;
  s.wMinute = (time >> 5) & 0x3F;
  s.wSecond = static_cast<uint16_t>((time & 0x1F) * 2);
  FILETIME local;
  if (!SystemTimeToFileTime(s, local)) return FILETIME{};
  uint64_t ticks = FileTimeToUInt64(local);
  // Values of 200 or more are ignored.
  if (hundredths < 200) ticks += hundredths * kTicksPer10ms;
  FILETIME utc;
  if (!LocalFileTimeToFileTime(UInt64ToFileTime(ticks), utc)) return FILETIME{};
  return utc;
}

}  // namespace platform
