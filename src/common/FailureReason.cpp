/*
 * Keeps the message of the exception being handled, a fixed text for non-standard ones, and joins
 * messages with reasons.
 */
#include "common/FailureReason.h"

#include <exception>

void TFailureReason::KeepCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    text_ = e.what();
  } catch (...) {
    text_ = "an exception of unknown type";
  }
}

std::string MessageWithReason(const std::string& Message, const std::string& Reason) {
  return Reason.empty() ? Message : Message + ": " + Reason;
}
