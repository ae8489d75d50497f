// Why an operation that reports its failures as codes failed, where an exception told it. The codes stay
// what their tables say; the text lets a message and the log name the cause (a short read, a sector that
// cannot be read, a full disk) that the code alone cannot.
#pragma once

#include <string>

class TFailureReason {
 public:
  // The text of the exception being handled; call it inside a catch block only.
  void KeepCurrentException();
  // The reason another object gave for the failure that this one reports.
  void Keep(const std::string& Text) { text_ = Text; }
  void Clear() { text_.clear(); }
  // Empty when no exception told why.
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Message, followed by ": " and Reason when a reason is known.
std::string MessageWithReason(const std::string& Message, const std::string& Reason);
