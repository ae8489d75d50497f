/*
 * Tears down the program's services, logging each stage while the log and the language still
 * exist.
 */
#include "gui/ProgramServices.h"

#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"

TProgramServices::TProgramServices() = default;
TProgramServices::~TProgramServices() = default;

// Compatibility is freed first because it was created last, and the language is unloaded before
// its object is freed.
void TProgramServices::Shutdown(bool SaveOptions) {
  const std::string core = LanguageText("Log - Core");
  ProgramLogRecord(1, kLogActionInfo, core, 7, LanguageText("Log - Shutting down"));
  ProgramLogRecord(1, kLogActionInfo, core, 8, LanguageText("Log - Saving parameters"));
  ::Compatibility = nullptr;
  Compatibility.reset();
  // Options are saved only when asked, and only if they were created.
  if (SaveOptions && Options) Options->Save();
  Options.reset();
  ProgramLogRecord(1, kLogActionInfo, core, 8, LanguageText("Log - Unloading language"));
  if (LanguageWorks) LanguageWorks->LanguageUnload();
  ::LanguageWorks = nullptr;
  LanguageWorks.reset();
  // The language is already unloaded by this point, so this last record uses fixed texts instead
  // of LanguageText.
  ProgramLogRecord(0, kLogActionInfo, "Core", 0, "Application termainated");
  ::ProgramLog = nullptr;
  ProgramLog.reset();
  ::TempVariables = nullptr;
  TempVariables.reset();
  ::ProgramInfo = nullptr;
  ProgramInfo.reset();
}
