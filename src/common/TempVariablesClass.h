// Folders, system version and rights of the running program, captured once at start-up. Afterwards only
// the two notification flags change.
#pragma once

#include "common/TempVariablesClassHeaders.h"

class TTempVariables {
 public:
  TTempVariables();

  const TGlobalTempVariables& Data() const { return LocalData; }
  void SetNeetToOpenSomeWindowAfterStart(bool value) { LocalData.NeetToOpenSomeWindowAfterStart = value; }
  void SetUpdateNotifyOnCloseNeed(bool value) { LocalData.UpdateNotifyOnCloseNeed = value; }

 private:
  TGlobalTempVariables LocalData;
};
