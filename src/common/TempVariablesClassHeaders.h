// The values captured once when a program starts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemInfo.h"
#include "platform/Times.h"

struct TGlobalTempVariables {
  std::string ProgramStartPath;  // the application folder, ending with '/'
  std::string MyDocumentsPath;   // ending with '/'; the application folder when unknown
  platform::OSVERSIONINFOW OSInfo;
  bool IsAdmin = false;
  bool NeetToOpenSomeWindowAfterStart = false;
  // False only for a process emulated on a wider system; a native Linux process never is.
  bool CPUArhitecture86 = true;
  std::string TempFolderPath;  // ending with '/'
  uint32_t UserDefaultLangID = 0;
  bool UpdateNotifyOnCloseNeed = false;
  platform::TDateTime ProgramStatrDateTime = 0;
};
