/*
 * Runs the restore program's start-up on a worker thread. Steps creates each service, stores it in
 * the shared services object and publishes it as a global before the next service needs it. Later
 * services are configured from the options, so the log, language and compatibility lists come
 * after the options are loaded. Execute drops an abort without a word and hands any other
 * exception to the main thread's handler. The window caption is set through Synchronize at the
 * end.
 */
#include "sfx/ApplicationLoadTreadClass.h"

#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/Exceptions.h"

namespace {

// If there is no '/', rfind gives npos, and npos + 1 is 0, so the whole path is the name and the
// folder is empty.
std::string FileNameOf(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

std::string FolderOf(const std::string& Path) { return Path.substr(0, Path.rfind('/') + 1); }

}  // namespace

TApplicationLoadTread::TApplicationLoadTread(TProgramServices& Services, std::string ProgramFile)
    : FServices(Services), FProgramFile(std::move(ProgramFile)) {}

void TApplicationLoadTread::Execute() {
  try {
    Steps();
  } catch (const platform::EAbort&) {
  } catch (const std::exception& e) {
    // The handler is optional, and when none is set the exception goes unreported.
    Synchronize([this, &e] {
      if (MainExceptionActionLocal) MainExceptionActionLocal(this, e);
    });
  }
}

void TApplicationLoadTread::Log(uint8_t DetailLevel, const std::string& Source, uint32_t Code,
                                const std::string& Text) const {
  FServices.ProgramLog->RecordWithDetainLavelAdd(DetailLevel, kLogActionInfo, Source, Code, Text);
}

void TApplicationLoadTread::Steps() {
  TProgramServices& s = FServices;
  s.ProgramInfo = std::make_unique<TProgramInfo>();
  s.ProgramInfo->DataSet(ProductProgramInfoData(TProductProgram::Vidodivi));
  // Each object is published right after it is created, so code it calls during later steps can
  // reach it through the globals.
  ProgramInfo = s.ProgramInfo.get();

  s.TempVariables = std::make_unique<TTempVariables>();
  TempVariables = s.TempVariables.get();
  const std::string applicationFolder = s.TempVariables->Data().ProgramStartPath;

  // Silent until the options say otherwise; beside the image may be read-only media, so the temporary folder.
  s.ProgramLog = std::make_unique<TProgramLog>();
  s.ProgramLog->SetLogActive(false);
  s.ProgramLog->SetLogToFile(true);
  s.ProgramLog->SetLogToMemory(false);
  s.ProgramLog->SetLogDirectory(s.TempVariables->Data().TempFolderPath);
  // Log files are named after the image file, so logs from different images do not mix.
  s.ProgramLog->SetLogFilePrefix(FileNameOf(FProgramFile) + " ");
  s.ProgramLog->SetLogFilePostfix("");
  ProgramLog = s.ProgramLog.get();
  Log(0, "Core", 0, "Initializing appilcation " + s.ProgramInfo->Name() + " " + s.ProgramInfo->Version());
  Log(0, "Core", 0, "Started from " + FProgramFile);

  Log(0, "Core", 3, "Loading options");
  s.Options = std::make_unique<TOptions>(TOptionsKind::RestoreModule);
  // One options file per image, beside it.
  s.Options->SetFolderPath(FolderOf(FProgramFile));
  s.Options->SetFileName(FileNameOf(FProgramFile) + ".options.dat");
  s.Options->Load();
  s.ProgramLog->SetLogActive(s.Options->Data.LogsActive());
  s.ProgramLog->SetLogLavel(s.Options->Data.LogsLavel());

  Log(1, "Core", 4, "Loading language");
  s.LanguageWorks = std::make_unique<TLanguageWorks>();
  s.LanguageWorks->SetProgramLog(s.ProgramLog.get());
  s.LanguageWorks->SetProgramInfoDataForCompere(s.ProgramInfo->Data());
  // Set before the first load, so the handler also runs for the language loaded below.
  s.LanguageWorks->SetOnLanguageLoaded(OnLanguageLoaded);
  s.LanguageWorks->SetFolderPath(applicationFolder + "Language/");
  s.LanguageWorks->SetLanguageDefaultID(s.Options->Data.LanguageDefaultID());
  s.LanguageWorks->SetWorkBy(kLanguageWorkByResources);
  LanguageWorks = s.LanguageWorks.get();
  s.LanguageWorks->LanguageFind();
  // If the options file is damaged, its language ID cannot be trusted: a language is chosen
  // automatically and its ID stored back into the options.
  if (s.Options->OptionsDamaged()) {
    s.LanguageWorks->LanguageLoadAuto();
    s.Options->Data.SetLanguageID(s.LanguageWorks->LanguageInUseID());
  } else {
    s.LanguageWorks->LanguageLoad(s.Options->Data.LanguageID());
  }

  s.Compatibility = std::make_unique<TCompatibility>();
  CompatibilityBuildListsAdd(*s.Compatibility);
  Compatibility = s.Compatibility.get();

  Log(1, "Log - Core", 8, "Log - Initializing interface");
  const std::string header = s.ProgramInfo->Header();
  // The caption is set on the main thread, because the window belongs to it.
  Synchronize([this, &header] {
    if (OnCaptionSet) OnCaptionSet(header);
  });
  Log(1, "Log - Core", 9, "Log - Initialization complete");
}
