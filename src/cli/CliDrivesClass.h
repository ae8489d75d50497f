// The drives a user chooses from: the drive search's list as velloran-cli shows it (velloran-cli drives),
// and the drive letters of that list taken as SOURCE or TARGET.
#pragma once

#include <string>

#include "cli/CliArgumentsClass.h"

int CliDrives(const TCliArguments& Arguments);

// True when Text names a drive letter ("E:", "e:" or "E:\"); Letter gets it in upper case.
bool CliDriveLetterParse(const std::string& Text, char& Letter);

// The disk that holds volume Letter among the drives the search finds; false with the reason when no
// listed volume has the letter.
bool CliDriveLetterDisk(char Letter, std::string& DiskPath, std::string& Error);
