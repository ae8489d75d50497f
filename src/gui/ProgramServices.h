// The six services of a windowed program in their creation order: its load thread creates them, its main
// window frees them, and they are published as the program's globals meanwhile.
#pragma once

#include <memory>

class TProgramInfo;
class TTempVariables;
class TProgramLog;
class TOptions;
class TLanguageWorks;
class TCompatibility;

struct TProgramServices {
  std::unique_ptr<TProgramInfo> ProgramInfo;
  std::unique_ptr<TTempVariables> TempVariables;
  std::unique_ptr<TProgramLog> ProgramLog;
  std::unique_ptr<TOptions> Options;
  std::unique_ptr<TLanguageWorks> LanguageWorks;
  std::unique_ptr<TCompatibility> Compatibility;
  TProgramServices();
  ~TProgramServices();
  // A windowed program's last step: logs the shutdown, saves the options when SaveOptions, unloads the
  // language and frees the services in the reverse order of their creation, each unpublished first.
  void Shutdown(bool SaveOptions);
};
