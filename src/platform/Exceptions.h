// The exception base of the system: every exception carries a message and reports the name of its class,
// which the transfer thread writes to the log and maps to a text for the user.
#pragma once

#include <exception>
#include <string>

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  virtual std::string ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

// Declares an exception class that only carries a message and knows its own name. The base may be a
// qualified name (platform::Exception); the member alias lets its constructors be inherited either way.
#define VELLORAN_DECLARE_EXCEPTION(Name, Base)               \
  class Name : public Base {                                 \
    using InheritedBase = Base;                              \
                                                             \
   public:                                                   \
    using InheritedBase::InheritedBase;                      \
    std::string ClassName() const override { return #Name; } \
  }

// A silent stop: handlers end the work without telling the user.
VELLORAN_DECLARE_EXCEPTION(EAbort, Exception);

// A failed operating-system call; the message names the operation and the system's reason.
class EOSError : public Exception {
 public:
  EOSError(const std::string& operation, int errorNumber);
  int ErrorCode() const { return errorCode_; }
  std::string ClassName() const override { return "EOSError"; }

 private:
  int errorCode_;
};

}  // namespace platform
