// The service objects of the restore program: created by its load thread in this order, freed by the
// restore window in the reverse order, and published as the program's globals meanwhile.
#pragma once

#include <memory>

class TProgramInfo;
class TTempVariables;
class TProgramLog;
class TOptions;
class TLanguageWorks;
class TCompatibility;

struct TSfxServices {
  std::unique_ptr<TProgramInfo> ProgramInfo;
  std::unique_ptr<TTempVariables> TempVariables;
  std::unique_ptr<TProgramLog> ProgramLog;
  std::unique_ptr<TOptions> Options;
  std::unique_ptr<TLanguageWorks> LanguageWorks;
  std::unique_ptr<TCompatibility> Compatibility;
};
