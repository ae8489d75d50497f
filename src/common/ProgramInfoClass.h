// The running program's identity: names, version texts, identity codes, and the program file header that
// starts every data file, container and collection stream, with its check.
//
//   Writing a file:  info.FileHeader().ToBytes() + TFileDataHeader{0, 0, id}.ToBytes()
//   Reading a file:  TFileHeaderCheckOptions options = info.FileHeaderCheckOptionsDefault();
//                    uint32_t code; if (!info.FileHeaderCheck(stream, options, code)) ...
//
// ProgramInfoInUse() gives the program's own object (or Velloran's when the program made none, as in tests).
#pragma once

#include <cstdint>
#include <string>

#include "common/ProgramInfoClassHeaders.h"

class TProgramInfo {
 public:
  TProgramInfo() = default;

  // Takes the program's description once; later calls change nothing and return false.
  bool DataSet(const TProgramInfoData& DataNew);

  std::string Name() const;
  std::string Version() const;
  // The window caption: the name, with version and date in engineering builds.
  std::string Header() const;

  TFileHeaderData FileHeader() const;
  TFileHeaderCheckOptions FileHeaderCheckOptionsDefault() const;
  // Reads the header at CheckOptions.HeaderBeginsFrom and compares what the options ask for; true only with
  // ResultCode OK. The stream's contents are untrusted.
  bool FileHeaderCheck(TFileHeaderStream& FileStream, const TFileHeaderCheckOptions& CheckOptions,
                       uint32_t& ResultCode) const;
  // Header version 1 and the three codes equal the program's own.
  bool HeaderCheckTry(const TFileHeaderData& HeaderForCheck) const;
  // The four version numbers equal the program's own.
  bool HeaderVersionCheckTry(const TFileHeaderData& HeaderForCheck) const;

  const TProgramInfoData& Data() const { return LocalData; }
  TProgramInfoLanguageStrings& Language() { return LanguageStrings; }
  const TProgramInfoLanguageStrings& Language() const { return LanguageStrings; }
  TFileHeaderCheckReturnCode FileHeaderCheckReturnCode() const { return FileHeaderCheckReturnCodeLocal; }
  bool IsDataSet() const { return LocalVariables.DataSet; }

 private:
  struct TLocalVariables {
    bool DataSet = false;
    uint32_t ProgramInfoHeaderVersion = kProgramInfoHeaderVersion;
  };

  uint32_t FileHeaderCheckCodes(TFileHeaderStream& FileStream,
                                const TFileHeaderCheckOptions& CheckOptions) const;

  TLocalVariables LocalVariables;
  TProgramInfoData LocalData;
  TProgramInfoLanguageStrings LanguageStrings;
  TFileHeaderCheckReturnCode FileHeaderCheckReturnCodeLocal;
};

// The program's TProgramInfo (the global one), or, when the program has none, a process-wide one that
// describes Velloran, so tools and tests write and accept the same headers as the wizard.
const TProgramInfo& ProgramInfoInUse();
