/*
 * Builds one program's description from the values all three programs share, then changes only
 * what differs. The self-extracting program gets its own program and binary codes and a longer
 * name. The command-line program only gains a program type shown in its name, so the header fields
 * it writes stay those of the default program.
 */
#include "common/ProductIdentity.h"

TProgramInfoData ProductProgramInfoData(TProductProgram program) {
  TProgramInfoData data;
  data.KestrovaProductCode = kKestrovaProductCode;
  data.KestrovaProgramCode = kVelloranProgramCode;
  data.KestrovaBinaryCode = kVelloranBinaryCode;
  data.ProgramVersion.Main = 0;
  data.ProgramVersion.Second = 2;
  data.ProgramVersion.Third = 0;
  data.ProgramVersion.Fourth = 0;
  data.ProgramStatus = "beta";
  data.ProgramDate = "05/08/2013";
  data.IngerearingRelease = false;
  data.ManufactorName = "Kestrova";
  data.ProgramName = kProductDisplayName;
  data.ProgramCodeName = "Vessaline";
  switch (program) {
    case TProductProgram::Velloran:
      break;
    case TProductProgram::Vidodivi:
      data.KestrovaProgramCode = kVidodiviProgramCode;
      data.KestrovaBinaryCode = kVidodiviBinaryCode;
      data.ProgramName = std::string(kProductDisplayName) + " Self Extracting Image";
      break;
    case TProductProgram::VelloranCli:
      data.ProgramType = "command line";
      data.UseProgramType = true;
      break;
  }
  return data;
}
