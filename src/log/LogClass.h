// The program-wide log: records with an action type, a source, a code and a text, written at once as one
// line to the day's UTF-16 log file and optionally kept in memory; records may also be gathered in
// transactions and committed together. Safe to use from every thread.
#pragma once

#include <locale.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "log/LogClassHeaders.h"

class TProgramLog {
 public:
  TProgramLog();
  ~TProgramLog();
  TProgramLog(const TProgramLog&) = delete;
  TProgramLog& operator=(const TProgramLog&) = delete;

  // The call used everywhere: adds the record when the log is active and DetialLavel <= LogLavel.
  void RecordWithDetainLavelAdd(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source,
                                uint32_t Code, const std::string& More);
  void RecordAdd(uint8_t ActionType, const std::string& Source, uint32_t Code, const std::string& More);
  void RecordAdd(const TLogData& LogData);

  bool TransactionOpen(int64_t& TransactionID);
  void TransactionRecordAdd(int64_t TransactionID, uint8_t ActionType, const std::string& Source,
                            uint32_t Code, const std::string& More);
  void TransactionRecordWithDetainLavelAdd(int64_t TransactionID, uint8_t DetialLavel, uint8_t ActionType,
                                           const std::string& Source, uint32_t Code, const std::string& More);
  bool TransactionClose(int64_t TransactionID);
  bool TransactionCloseAll();

  bool ExportToFile(const std::string& fname);
  void WholeLogEnumerateNow();
  std::string ActionTypeHumanGet(uint32_t ActionTypeID);

  // Options may change at any time, from any thread.
  bool LogActive() const { return LocalOptions.LogActive; }
  void SetLogActive(bool value) { LocalOptions.LogActive = value; }
  uint32_t LogLavel() const { return LocalOptions.LogLavel; }
  void SetLogLavel(uint32_t value) { LocalOptions.LogLavel = value; }
  bool LogToFile() const { return LocalOptions.LogToFile; }
  void SetLogToFile(bool value) { LocalOptions.LogToFile = value; }
  bool LogToMemory() const { return LocalOptions.LogToMemory; }
  void SetLogToMemory(bool value) { LocalOptions.LogToMemory = value; }
  std::string LogDirectory();
  // A folder path always ends with a delimiter.
  void SetLogDirectory(const std::string& value);
  std::string LogFilePrefix();
  void SetLogFilePrefix(const std::string& value);
  std::string LogFilePostfix();
  void SetLogFilePostfix(const std::string& value);
  void SetOnWholeLogEnumeration(TOnWholeLogEnumerationEvent handler);

  // The words written to the file; the wizard replaces them with the language in use.
  std::string LanguageStringTableFields() { return LanguageStringGet(&TLanguageStrings::TableFields); }
  void SetLanguageStringTableFields(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableFields, v);
  }
  std::string LanguageStringTableType() { return LanguageStringGet(&TLanguageStrings::TableType); }
  void SetLanguageStringTableType(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableType, v);
  }
  std::string LanguageStringTableDate() { return LanguageStringGet(&TLanguageStrings::TableDate); }
  void SetLanguageStringTableDate(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableDate, v);
  }
  std::string LanguageStringTableTime() { return LanguageStringGet(&TLanguageStrings::TableTime); }
  void SetLanguageStringTableTime(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableTime, v);
  }
  std::string LanguageStringTableSource() { return LanguageStringGet(&TLanguageStrings::TableSource); }
  void SetLanguageStringTableSource(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableSource, v);
  }
  std::string LanguageStringTableCode() { return LanguageStringGet(&TLanguageStrings::TableCode); }
  void SetLanguageStringTableCode(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableCode, v);
  }
  std::string LanguageStringTableText() { return LanguageStringGet(&TLanguageStrings::TableText); }
  void SetLanguageStringTableText(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::TableText, v);
  }
  std::string LanguageStringActionTypeUndefined() {
    return LanguageStringGet(&TLanguageStrings::ActionTypeUndefined);
  }
  void SetLanguageStringActionTypeUndefined(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::ActionTypeUndefined, v);
  }
  std::string LanguageStringActionTypeInfo() { return LanguageStringGet(&TLanguageStrings::ActionTypeInfo); }
  void SetLanguageStringActionTypeInfo(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::ActionTypeInfo, v);
  }
  std::string LanguageStringActionTypeWarning() {
    return LanguageStringGet(&TLanguageStrings::ActionTypeWarning);
  }
  void SetLanguageStringActionTypeWarning(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::ActionTypeWarning, v);
  }
  std::string LanguageStringActionTypeError() {
    return LanguageStringGet(&TLanguageStrings::ActionTypeError);
  }
  void SetLanguageStringActionTypeError(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::ActionTypeError, v);
  }
  std::string LanguageStringActionTypeUnknown() {
    return LanguageStringGet(&TLanguageStrings::ActionTypeUnknown);
  }
  void SetLanguageStringActionTypeUnknown(const std::string& v) {
    LanguageStringSet(&TLanguageStrings::ActionTypeUnknown, v);
  }

  uint32_t LogRecorsWoleCount();
  uint32_t LogRecorsWoleMemory();
  uint32_t TransactionsCount();
  uint32_t TransactionLastID();
  uint32_t TransactionsMemory();

 private:
  struct TLocalOptions {
    std::atomic<bool> LogActive = true;
    std::atomic<bool> LogToFile = true;
    std::atomic<bool> LogToMemory = true;
    std::atomic<uint32_t> LogLavel = 2;
    // The rest is guarded by CriticalSectionRecordAdd.
    std::string LogDirectory = "./logs/";
    std::string LogFileNameMask = "YYYY-MM-DD";
    std::string LogFileExtension = "log";
    std::string LogFilePrefix;
    std::string LogFilePostfix;
    TOnWholeLogEnumerationEvent OnWholeLogEnumerationEvent;
  };
  struct TLocalVariables {
    TMemoryListLinks MainLog;
    int64_t TransactionsIDNext = 0;
    std::list<TTransactionsList> TransactionsList;
    // Lock order: TransactionOpenOrClose, then RecordAdd, then either counter lock.
    std::mutex CriticalSectionRecordAdd;
    std::mutex CriticalSectionTransactionOpenOrClose;
    std::mutex CriticalSectionPerfimanceCountersForMainLog;
    std::mutex CriticalSectionPerfimanceCountersForTransactionsList;
    std::string TodayFileNameLast;
    int LogFileStream = -1;
    // The host's date and time formats, taken when the log is created.
    locale_t TimeLocale = nullptr;
  };

  static TLogRecord StampedRecord(int64_t id, const TLogData& data);
  std::string LanguageStringGet(std::string TLanguageStrings::*field);
  void LanguageStringSet(std::string TLanguageStrings::*field, const std::string& value);
  void RecordCountersAdd(const TLogRecord& record, int sign);
  // These expect CriticalSectionRecordAdd to be held.
  std::string ActionTypeWord(uint32_t ActionTypeID) const;
  std::string FormatStamp(const char* format, const TLogRecord& record) const;
  std::string TodayFileName() const;
  std::string RecordLine(const TLogRecord& record) const;
  std::string HeaderLine() const;
  void OpenTodayFileIfNeeded();
  void FileLineWrite(const TLogRecord& record);
  void CloseLogFile();
  // These expect CriticalSectionTransactionOpenOrClose to be held.
  void TransactionCommit(TTransactionsList& transaction);
  std::list<TTransactionsList>::iterator TransactionFind(int64_t id);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  TLanguageStrings LanguageStrings;  // guarded by CriticalSectionRecordAdd
  TLocalPerfimanceCounters LocalPerfimanceCounters;
};

// Adds a record through the program's log when there is one (tests and tools may run without it).
void ProgramLogRecord(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source, uint32_t Code,
                      const std::string& More);
