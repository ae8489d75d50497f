// The service objects of velloran-cli, made at start and freed at the end in the programs' order: program
// information, run-time values, the log, the language, and the main-thread loop the transfer thread
// hands its screen updates to.
#pragma once

#include <cstdint>
#include <memory>

class TProgramInfo;
class TTempVariables;
class TProgramLog;
class TLanguageWorks;
class THeadlessDispatcher;

class TCliServices {
 public:
  // LogLevel: the detail kept in the daily log in the program's folder "Logs/".
  explicit TCliServices(uint32_t LogLevel);
  ~TCliServices();
  TCliServices(const TCliServices&) = delete;
  TCliServices& operator=(const TCliServices&) = delete;

 private:
  std::unique_ptr<TProgramInfo> FProgramInfo;
  std::unique_ptr<TTempVariables> FTempVariables;
  std::unique_ptr<TProgramLog> FProgramLog;
  std::unique_ptr<TLanguageWorks> FLanguageWorks;
  std::unique_ptr<THeadlessDispatcher> FDispatcher;
};
