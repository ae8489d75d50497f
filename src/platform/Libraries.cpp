#include "platform/Libraries.h"

#include <dlfcn.h>

namespace platform {
namespace {

// dlerror() reports a failure only once; keep it for the caller who asks later.
thread_local std::string LastError;

void KeepError() {
  const char* message = dlerror();
  LastError = message != nullptr ? message : "";
}

}  // namespace

TLibraryHandle LibraryLoad(const std::string& Path) {
  // Each package keeps its own symbols, so packages built from the same sources do not mix.
  TLibraryHandle library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) KeepError();
  return library;
}

void* LibraryProcGet(TLibraryHandle Library, const char* Name) {
  dlerror();
  void* address = dlsym(Library, Name);
  if (address == nullptr) KeepError();
  return address;
}

bool LibraryFree(TLibraryHandle Library) {
  if (dlclose(Library) == 0) return true;
  KeepError();
  return false;
}

std::string LibraryLastErrorMessage() { return LastError; }

}  // namespace platform
