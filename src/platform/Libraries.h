// Shared libraries loaded at run time (the language packages).
#pragma once

#include <string>

namespace platform {

using TLibraryHandle = void*;

// nullptr when the library cannot be loaded.
TLibraryHandle LibraryLoad(const std::string& Path);
// nullptr when the library does not export Name.
void* LibraryProcGet(TLibraryHandle Library, const char* Name);
bool LibraryFree(TLibraryHandle Library);
// Why the last call of this unit failed, as the system words it.
std::string LibraryLastErrorMessage();

}  // namespace platform
