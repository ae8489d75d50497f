// The management query service behind the disk-drive query: a connection to a namespace that answers
// "SELECT * FROM <class>" with the text form of every instance. On this platform the namespace
// "root\cimv2" knows the class Win32_DiskDrive and renders every whole disk of the disk list as the text
// that the query parses: one property per line ("Name = value;"), texts quoted with their backslashes
// doubled, properties in alphabetical order, properties without a value left out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiskDevicesHeaders.h"

namespace platform {

class WbemServices {
 public:
  virtual ~WbemServices();
  // The text of every instance of the query's class; raises platform::Exception for a query it cannot run.
  virtual std::vector<std::string> ExecQuery(const std::string& Query) = 0;
};

class WbemLocator {
 public:
  virtual ~WbemLocator();
  // Raises platform::Exception when the host or namespace cannot be reached.
  virtual std::shared_ptr<WbemServices> ConnectServer(const std::string& Server,
                                                      const std::string& Namespace) = 0;
};

// The locator of this machine's disk list.
std::shared_ptr<WbemLocator> WbemLocatorCreate();

// The text form of one disk, Index being its position in the disk list.
std::string DiskDriveObjectText(const DiskDevice& Disk, uint32_t Index);

}  // namespace platform
