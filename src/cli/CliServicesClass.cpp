/*
 * Creates the program's service objects, publishes each one in its global pointer, and installs a
 * headless dispatcher as the main-thread dispatcher; the destructor undoes all of this in reverse
 * order.
 */
#include "cli/CliServicesClass.h"

#include "common/Globals.h"
#include "common/HeadlessDispatcherClass.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"

TCliServices::TCliServices(uint32_t LogLevel) {
  FProgramInfo = std::make_unique<TProgramInfo>();
  FProgramInfo->DataSet(ProductProgramInfoData(TProductProgram::VelloranCli));
  ProgramInfo = FProgramInfo.get();
  FTempVariables = std::make_unique<TTempVariables>();
  TempVariables = FTempVariables.get();
  FProgramLog = std::make_unique<TProgramLog>();
  FProgramLog->SetLogToMemory(false);
  FProgramLog->SetLogLavel(LogLevel);
  // The log folder comes from the start path of the run-time values, so those are made before the
  // log.
  FProgramLog->SetLogDirectory(FTempVariables->Data().ProgramStartPath + "Logs/");
  ProgramLog = FProgramLog.get();
  FLanguageWorks = std::make_unique<TLanguageWorks>();
  // The language works get the log before they load the user's default language.
  FLanguageWorks->SetProgramLog(FProgramLog.get());
  FLanguageWorks->SetWorkBy(kLanguageWorkByResources);
  FLanguageWorks->LanguageFind();
  FLanguageWorks->LanguageLoadAuto(FTempVariables->Data().UserDefaultLangID);
  LanguageWorks = FLanguageWorks.get();
  FDispatcher = std::make_unique<THeadlessDispatcher>();
  MainThreadDispatcherInstall(FDispatcher.get());
}

TCliServices::~TCliServices() {
  // Each global is cleared before its object is freed, newest first, so no global ever points at a
  // freed object.
  MainThreadDispatcherInstall(nullptr);
  FDispatcher.reset();
  LanguageWorks = nullptr;
  FLanguageWorks.reset();
  ProgramLog = nullptr;
  FProgramLog.reset();
  TempVariables = nullptr;
  FTempVariables.reset();
  ProgramInfo = nullptr;
  FProgramInfo.reset();
}
