// The program's service objects. Each program creates them at start-up in this order and frees them at
// shutdown; tests and tools create only those they need, so every one may be null.
#pragma once

class TProgramInfo;
class TTempVariables;
class TProgramLog;
class TLanguageWorks;
class TCompatibility;

extern TProgramInfo* ProgramInfo;
extern TTempVariables* TempVariables;
extern TProgramLog* ProgramLog;
extern TLanguageWorks* LanguageWorks;
extern TCompatibility* Compatibility;
