/*
 * Swaps TZ for the object's lifetime, then restores or unsets it; tzset after each change lets
 * local-time conversions see it.
 */
#include "support/ZoneScope.h"

#include <cstdlib>
#include <ctime>

namespace testsupport {

ZoneScope::ZoneScope(const char* zone) {
  const char* old = std::getenv("TZ");
  hadOld_ = old != nullptr;
  if (hadOld_) old_ = old;
  setenv("TZ", zone, 1);
  tzset();
}

ZoneScope::~ZoneScope() {
  if (hadOld_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace testsupport
