// The program's own resources: named byte blocks compiled into the program. Generated sources register
// their blocks while the program starts; names are matched without regard to case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Makes Data (which must outlive the program's use of it) known under Name, replacing an earlier block of
// the same name.
void ResourceRegister(const std::string& Name, const void* Data, size_t Size);
// The block registered under Name; false when there is none.
bool ResourceFind(const std::string& Name, std::string_view& Data);

// Registers a block from a static initialiser of a generated source.
struct TResourceRegistration {
  TResourceRegistration(const char* Name, const void* Data, size_t Size) {
    ResourceRegister(Name, Data, Size);
  }
};

}  // namespace platform
