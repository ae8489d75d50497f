// FAT keeps local date and time fields; the file API hands out UTC FILETIMEs. The conversion uses the
// current time-zone bias in both directions, as Windows does for FAT volumes.
#pragma once

#include <cstdint>

#include "platform/Times.h"

namespace platform {

struct FatTimeFields {
  uint16_t Date = 0;
  uint16_t Time = 0;
  // Creation time only: 10 ms units of the two seconds the time field cannot hold (0..199).
  uint8_t Hundredths = 0;
};

enum class FatTimeRounding : uint8_t {
  Down10ms,    // creation time, which has the 10 ms field
  Up2Seconds,  // last write time, to the next even second, as Windows stores it
  DateOnly     // last access date
};

// Times before 1980 or after 2107 are held at those limits.
FatTimeFields FileTimeToFatTime(const FILETIME& utc, FatTimeRounding rounding);
// A zero or impossible date gives a zero FILETIME.
FILETIME FatTimeToFileTime(uint16_t date, uint16_t time, uint8_t hundredths);

}  // namespace platform
