#include "gui/ProgramServices.h"

#include "common/CompatibilityClass.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"

TProgramServices::TProgramServices() = default;
TProgramServices::~TProgramServices() = default;
