/*
 * Builds the message of a failed system call from the operation and strerror's text for the error
 * number.
 */
#include "platform/Exceptions.h"

#include <cstring>

namespace platform {

EOSError::EOSError(const std::string& operation, int errorNumber)
    : Exception(operation + ": " + std::strerror(errorNumber)), errorCode_(errorNumber) {}

}  // namespace platform
