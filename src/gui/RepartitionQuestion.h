// The question both windows ask before a restore repartitions a drive, as the options' level says: 0 every
// time, 1 (the default) when the drive holds volumes or anything in its first sector, 2 never.
#pragma once

#include <cstdint>
#include <string>

#include "discovery/DriveInformationClassHeaders.h"

bool RepartitionQuestionNeeded(uint8_t FormatWarinigLavel, const TFullDriveinformation& Drive);
// The question, naming the drive by caption, size and volumes.
std::string RepartitionQuestionText(const TFullDriveinformation& Drive);
