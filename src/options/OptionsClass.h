// The persistent settings: one fixed-size record in a binary file ("options.dat" in the wizard's "Options/"
// folder; beside the restore program its own read-only "<program file>.options.dat"). A missing or damaged
// file leaves the defaults and marks the options as damaged.
#pragma once

#include <cstdint>
#include <string>

#include "common/ProgramInfoClassHeaders.h"
#include "options/OptionsClassHeaders.h"

class TOptions {
 public:
  explicit TOptions(TOptionsKind Kind = TOptionsKind::Wizard);

  void SetAllToDefault();
  // True when the file was read; OptionsDamaged() is its negation afterwards.
  bool Load();
  // True when the file was written (the restore program writes nothing and answers true).
  bool Save();
  std::string OptionsFileNameGet() const { return LocalOptions.OptionsFolder + LocalOptions.OptionsFileName; }

  // Checks the 12-byte data header at StartOffset; ResultCode gets one of
  // TFileDataHeaderCheckOptionsReturnCode. Stream contents are untrusted.
  bool DataHeaderCheck(TFileHeaderStream& Stream, int64_t StartOffset, bool IgnoreDataStructureVersion,
                       bool IgnoreUnicleFileID, uint32_t& ResultCode) const;

  bool OptionsDamaged() const { return LocalOptions.OptionsDamaged; }
  const std::string& FolderPath() const { return LocalOptions.OptionsFolder; }
  // Ends with a path delimiter.
  void SetFolderPath(const std::string& value) { LocalOptions.OptionsFolder = value; }
  const std::string& FileName() const { return LocalOptions.OptionsFileName; }
  void SetFileName(const std::string& value) { LocalOptions.OptionsFileName = value; }
  TOptionsKind Kind() const { return FKind; }

  TGlobaloptions Data;
  TFileDataHeader FileDataHeader;

 private:
  struct TLocalOptions {
    bool OptionsDamaged = true;
    std::string OptionsFolder = "./Options/";
    std::string OptionsFileName = "options.dat";
  };
  bool LoadFile();

  TOptionsKind FKind;
  TLocalOptions LocalOptions;
};
