// Records of the program log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Times.h"

// Action type codes 0 to 3. A TLogData built without a type keeps 0, undefined, because ActionType
// starts there; TLanguageStrings has one caption for each of these codes and ActionTypeUnknown for
// any other value.
constexpr uint8_t kLogActionUndefined = 0;
constexpr uint8_t kLogActionInfo = 1;
constexpr uint8_t kLogActionWarning = 2;
constexpr uint8_t kLogActionError = 3;

// A record's moment is split into two TDateTime values, whole days and a fraction of a day, and
// their sum gives the full local timestamp.
struct TLogHeader {
  int64_t ID = 0;
  platform::TDateTime ActionDate = 0;  // local date (integral days)
  platform::TDateTime ActionTime = 0;  // local time of day (fraction of a day)
};

struct TLogData {
  uint32_t ActionType = kLogActionUndefined;
  std::string Source;
  uint32_t Code = 0;
  std::string More;
};

struct TLogRecord {
  TLogHeader Header;
  TLogData Info;
};

struct TMemoryListLinks {
  int64_t IDNext = 0;
  std::vector<TLogRecord> Records;
};

struct TTransactionsList {
  int64_t ID = 0;
  TMemoryListLinks Log;
};

using TOnWholeLogEnumerationEvent = std::function<void(const TLogRecord& Data)>;

// Captions for the log table and the action types; a default-built value already holds these
// English texts.
struct TLanguageStrings {
  std::string TableFields = "Fields";
  std::string TableType = "Type";
  std::string TableDate = "Date";
  std::string TableTime = "Time";
  std::string TableSource = "Source";
  std::string TableCode = "ID";
  std::string TableText = "Text";
  std::string ActionTypeUndefined = "Undefined";
  std::string ActionTypeInfo = "Info";
  std::string ActionTypeWarning = "Warning";
  std::string ActionTypeError = "Error";
  std::string ActionTypeUnknown = "Unknown";
};

// Counters that all start at zero.
struct TLocalPerfimanceCounters {
  uint32_t LogRecorsWoleCount = 0;
  uint32_t LogRecorsWoleMemory = 0;
  uint32_t TransactionsCount = 0;
  uint32_t TransactionLastID = 0;
  uint32_t TransactionsMemory = 0;
};
