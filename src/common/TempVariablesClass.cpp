/*
 * Fills the start-up record once, in the constructor, by asking the platform for folders, system
 * version, admin rights, temp folder, user language and start time.
 */
#include "common/TempVariablesClass.h"

TTempVariables::TTempVariables() {
  LocalData.ProgramStartPath = platform::ApplicationFolder();
  LocalData.ProgramStatrDateTime = platform::Now();
  LocalData.MyDocumentsPath = platform::DocumentsFolder();
  // When the platform knows no documents folder, the application folder stands in for it.
  if (LocalData.MyDocumentsPath.empty()) LocalData.MyDocumentsPath = LocalData.ProgramStartPath;
  LocalData.OSInfo = platform::GetVersionEx();
  LocalData.IsAdmin = platform::IsUserAnAdmin();
  LocalData.UpdateNotifyOnCloseNeed = false;
  LocalData.CPUArhitecture86 = true;
  LocalData.TempFolderPath = platform::TempFolder();
  LocalData.UserDefaultLangID = platform::GetUserDefaultLangID();
}
