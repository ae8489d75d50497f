// Writes the options file a user puts beside a self-extracting image ("<image>.options.dat"), as the restore
// program reads it: the program's own identity and data-header file id 0.
#pragma once

#include <cstdint>
#include <string>

#include "common/Globals.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"
#include "options/OptionsClass.h"
#include "support/TempDir.h"

inline bool RestoreOptionsWrite(const std::string& Image, bool LogsActive, uint8_t LogsLavel,
                                uint32_t LanguageID) {
  TProgramInfo info;
  info.DataSet(ProductProgramInfoData(TProductProgram::Vidodivi));
  ProgramInfo = &info;
  TOptions options;
  const size_t slash = Image.rfind('/');
  options.SetFolderPath(Image.substr(0, slash + 1));
  options.SetFileName(Image.substr(slash + 1) + ".options.dat");
  options.Data.SetLogsActive(LogsActive);
  options.Data.SetLogsLavel(LogsLavel);
  options.Data.SetLanguageID(LanguageID);
  const bool saved = options.Save();
  ProgramInfo = nullptr;
  testsupport::WriteRange(options.OptionsFileNameGet(), 72, std::string(4, '\0'));
  return saved;
}
