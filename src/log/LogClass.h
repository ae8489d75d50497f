// The program-wide log: records with an action type, a source, a code and a text, written at once as one
// line to the day's UTF-16 log file and optionally kept in memory; records may also be gathered in
// transactions and committed together. Safe to use from every thread.
#pragma once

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
  void RecordWithDetainLavelAdd(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source, uint32_t Code,
                                const std::string& More);
  void RecordAdd(uint8_t ActionType, const std::string& Source, uint32_t Code, const std::string& More);
  void RecordAdd(const TLogData& LogData);

  bool TransactionOpen(int64_t& TransactionID);
  void TransactionRecordAdd(int64_t TransactionID, uint8_t ActionType, const std::string& Source, uint32_t Code,
                            const std::string& More);
  void TransactionRecordWithDetainLavelAdd(int64_t TransactionID, uint8_t DetialLavel, uint8_t ActionType,
                                           const std::string& Source, uint32_t Code, const std::string& More);
  bool TransactionClose(int64_t TransactionID);
  bool TransactionCloseAll();

  bool ExportToFile(const std::string& fname);
  void WholeLogEnumerateNow();
  std::string ActionTypeHumanGet(uint32_t ActionTypeID) const;

  bool LogActive() const { return LocalOptions.LogActive; }
  void SetLogActive(bool value) { LocalOptions.LogActive = value; }
  uint32_t LogLavel() const { return LocalOptions.LogLavel; }
  void SetLogLavel(uint32_t value) { LocalOptions.LogLavel = value; }
  bool LogToFile() const { return LocalOptions.LogToFile; }
  void SetLogToFile(bool value) { LocalOptions.LogToFile = value; }
  bool LogToMemory() const { return LocalOptions.LogToMemory; }
  void SetLogToMemory(bool value) { LocalOptions.LogToMemory = value; }
  const std::string& LogDirectory() const { return LocalOptions.LogDirectory; }
  // A folder path always ends with a delimiter.
  void SetLogDirectory(const std::string& value);
  const std::string& LogFilePrefix() const { return LocalOptions.LogFilePrefix; }
  void SetLogFilePrefix(const std::string& value) { LocalOptions.LogFilePrefix = value; }
  const std::string& LogFilePostfix() const { return LocalOptions.LogFilePostfix; }
  void SetLogFilePostfix(const std::string& value) { LocalOptions.LogFilePostfix = value; }
  void SetOnWholeLogEnumeration(TOnWholeLogEnumerationEvent handler) {
    LocalOptions.OnWholeLogEnumerationEvent = std::move(handler);
  }
  // The words written to the file; the wizard replaces them with the language in use.
  TLanguageStrings& Language() { return LanguageStrings; }

  uint32_t LogRecorsWoleCount();
  uint32_t LogRecorsWoleMemory();
  uint32_t TransactionsCount();
  uint32_t TransactionLastID();
  uint32_t TransactionsMemory();

 private:
  struct TLocalOptions {
    bool LogActive = true;
    bool LogToFile = true;
    bool LogToMemory = true;
    uint32_t LogLavel = 2;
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
  };

  static TLogRecord StampedRecord(int64_t id, const TLogData& data);
  std::string TodayFileName() const;
  std::string RecordLine(const TLogRecord& record) const;
  std::string HeaderLine() const;
  // Both expect CriticalSectionRecordAdd to be held.
  void OpenTodayFileIfNeeded();
  void FileLineWrite(const TLogRecord& record);
  void CloseLogFile();
  void RecordCountersAdd(const TLogRecord& record, int sign);
  void TransactionCommit(TTransactionsList& transaction);
  std::list<TTransactionsList>::iterator TransactionFind(int64_t id);

  TLocalOptions LocalOptions;
  TLocalVariables LocalVariables;
  TLanguageStrings LanguageStrings;
  TLocalPerfimanceCounters LocalPerfimanceCounters;
};

// Adds a record through the program's log when there is one (tests and tools may run without it).
void ProgramLogRecord(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source, uint32_t Code,
                      const std::string& More);
