/*
 * Defines the service object pointers, each null until a program sets it.
 */
#include "common/Globals.h"

TProgramInfo* ProgramInfo = nullptr;
TTempVariables* TempVariables = nullptr;
TProgramLog* ProgramLog = nullptr;
TLanguageWorks* LanguageWorks = nullptr;
TCompatibility* Compatibility = nullptr;
