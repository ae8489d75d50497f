/*
 * Runs the program's startup on the loader thread and fills the shared TProgramServices. Execute
 * calls Load, which creates each service in turn (program info, temporary variables, log, options,
 * language, compatibility) and copies a raw pointer to each into a global of the same name. Every
 * change to the screen goes through Synchronize and runs on the main thread. An EAbort ends
 * loading silently. Any other std::exception is passed to the main thread's exception action.
 */
#include "wizard/ApplicationLoadTreadClass.h"

#include "common/CompatibilityClass.h"
#include "common/Globals.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/Exceptions.h"
#include "platform/SystemInfo.h"
#include "wizard/Main.h"

TApplicationLoadTread::TApplicationLoadTread(TProgramServices& ProgramServices) : Services(ProgramServices) {}

// The text is stored in a member first, so the main-thread lambda reads a value that does not
// depend on this call's argument. Because each Synchronize waits, the next update cannot overwrite
// it too early.
void TApplicationLoadTread::InfoLabelUpdate(const std::string& Text) {
  InfoLabelText = Text;
  Synchronize([this] {
    if (InfoLabel) InfoLabel(InfoLabelText);
  });
}

void TApplicationLoadTread::Execute() {
  try {
    Load();
  } catch (const platform::EAbort&) {
  } catch (const std::exception& E) {
    // E is captured by reference. It stays valid only because Synchronize returns before the catch
    // block ends.
    Synchronize([this, &E] {
      if (MainExceptionActionLocal) MainExceptionActionLocal(this, E);
    });
  }
}

void TApplicationLoadTread::Load() {
  Services.ProgramInfo = std::make_unique<TProgramInfo>();
  Services.ProgramInfo->DataSet(ProductProgramInfoData(TProductProgram::Velloran));
  ProgramInfo = Services.ProgramInfo.get();

  Services.TempVariables = std::make_unique<TTempVariables>();
  TempVariables = Services.TempVariables.get();
  // The Logs/, Options/ and Language/ folders are appended directly to this path, so it must end
  // with a separator.
  const std::string folder = Services.TempVariables->Data().ProgramStartPath;

  Services.ProgramLog = std::make_unique<TProgramLog>();
  TProgramLog& log = *Services.ProgramLog;
  log.SetLogActive(true);
  log.SetLogToFile(true);
  log.SetLogToMemory(false);
  log.SetLogDirectory(folder + "Logs/");
  log.SetLogFilePrefix("");
  log.SetLogFilePostfix("");
  ProgramLog = &log;
  const TProgramInfo& info = *Services.ProgramInfo;
  log.RecordWithDetainLavelAdd(0, kLogActionInfo, "Core", 0,
                               "Initializing appilcation " + info.Name() + " " + info.Version());
  log.RecordWithDetainLavelAdd(0, kLogActionInfo, "Core", 0,
                               "Started from " + platform::ApplicationFileName());
  InfoLabelUpdate("Initializing appilcation...");

  log.RecordWithDetainLavelAdd(0, kLogActionInfo, "Core", 3, "Loading options");
  InfoLabelUpdate("Loading options...");
  Services.Options = std::make_unique<TOptions>();
  TOptions& options = *Services.Options;
  options.SetFolderPath(folder + "Options/");
  options.SetFileName("options.dat");
  options.Load();
  log.SetLogActive(options.Data.LogsActive());
  log.SetLogLavel(options.Data.LogsLavel());

  log.RecordWithDetainLavelAdd(1, kLogActionInfo, "Core", 4, "Loading language");
  InfoLabelUpdate("Loading language...");
  Services.LanguageWorks = std::make_unique<TLanguageWorks>();
  TLanguageWorks& language = *Services.LanguageWorks;
  language.SetProgramLog(&log);
  language.SetProgramInfoDataForCompere(info.Data());
  // The service keeps calling it after this thread has freed itself: it gets its own copy.
  language.SetOnLanguageLoaded(LanguageLoaded);
  language.SetFolderPath(folder + "Language/");
  language.SetLanguageDefaultID(options.Data.LanguageDefaultID());
  language.SetWorkBy(kLanguageWorkByPackages);
  language.LanguageFind();
  LanguageWorks = &language;
  // When the options are damaged, a language is chosen automatically and its ID is written back
  // into the options. Otherwise the saved language ID is loaded.
  if (options.OptionsDamaged()) {
    language.LanguageLoadAuto();
    options.Data.SetLanguageID(language.LanguageInUseID());
  } else {
    language.LanguageLoad(options.Data.LanguageID());
  }

  const platform::OSVERSIONINFOW& os = Services.TempVariables->Data().OSInfo;
  // OS details are logged only when the program info's IngerearingRelease flag is set. The
  // service-pack text is cut to 128 characters.
  if (info.Data().IngerearingRelease) {
    log.RecordWithDetainLavelAdd(0, kLogActionUndefined, "Log - Core", 0,
                                 "OS Info: " + std::to_string(os.dwMajorVersion) + " " +
                                     std::to_string(os.dwMinorVersion) + " " +
                                     std::to_string(os.dwBuildNumber) + " " +
                                     std::to_string(os.dwPlatformId) + " " + os.szCSDVersion.substr(0, 128));
  }
  Services.Compatibility = std::make_unique<TCompatibility>();
  CompatibilityBuildListsAdd(*Services.Compatibility);
  Compatibility = Services.Compatibility.get();

  log.RecordWithDetainLavelAdd(1, kLogActionInfo, "Log - Core", 8, "Log - Initializing interface");
  InfoLabelUpdate("Log - Initializing interface");
  // The window is captioned only after the language has loaded, so the captions come out
  // translated.
  Synchronize([this] {
    if (InterfaceInitialize) InterfaceInitialize();
  });
  // An OS version that is not in the compatibility lists' tested set flags the program to open a
  // window after start.
  if (!Services.Compatibility->TestedCheck(os.dwMajorVersion, os.dwMinorVersion, os.dwBuildNumber, 0))
    Services.TempVariables->SetNeetToOpenSomeWindowAfterStart(true);
  // The update service is not built: an enabled automatic check starts nothing and sends nothing.
  log.RecordWithDetainLavelAdd(1, kLogActionInfo, "Log - Core", 9, "Log - Initialization complete");
}
