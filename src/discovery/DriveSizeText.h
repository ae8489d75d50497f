// The size of a drive as the drive lists show it.
#pragma once

#include <cstdint>
#include <string>

// "1,024.00 Kb": the size in the largest unit it does not exceed (Kb, Mb, Gb, Tb), with the separators of
// the user's locale.
std::string DriveSizeToText(int64_t Size);
std::string DriveSizeToText(int64_t Size, char ThousandsSeparator, char DecimalSeparator);
