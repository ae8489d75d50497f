// Sets the time zone (TZ) for one test and restores the previous one afterwards; child processes such
// as mtools inherit it.
#pragma once

#include <string>

namespace testsupport {

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone);
  ~ZoneScope();
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace testsupport
