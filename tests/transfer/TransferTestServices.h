// The services a transfer runs with in the programs: a main-thread loop, a log kept in memory and the
// English texts compiled into the program.
#pragma once

#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/HeadlessDispatcherClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"

namespace transfertest {

class TransferServices {
 public:
  TransferServices() {
    MainThreadDispatcherInstall(&dispatcher_);
    log_.SetLogToFile(false);
    languages_.SetWorkBy(kLanguageWorkByResources);
    languages_.LanguageFind();
    languages_.LanguageLoad(1033);
    LanguageWorks = &languages_;
    ProgramLog = &log_;
  }
  ~TransferServices() {
    ProgramLog = nullptr;
    LanguageWorks = nullptr;
    MainThreadDispatcherInstall(nullptr);
  }

  TProgramLog& Log() { return log_; }
  THeadlessDispatcher& Dispatcher() { return dispatcher_; }

  std::vector<TLogRecord> Records() {
    std::vector<TLogRecord> records;
    log_.SetOnWholeLogEnumeration([&](const TLogRecord& record) { records.push_back(record); });
    log_.WholeLogEnumerateNow();
    return records;
  }
  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> texts;
    for (const TLogRecord& record : Records()) {
      if (record.Info.ActionType == kLogActionError) texts.push_back(record.Info.More);
    }
    return texts;
  }

 private:
  THeadlessDispatcher dispatcher_;
  TProgramLog log_;
  TLanguageWorks languages_;
};

}  // namespace transfertest
