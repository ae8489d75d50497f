// The restore program's load thread: creates the services, loads the options found beside the program
// (read-only; the log stays off unless they switch it on, and then writes into the temporary folder) and
// the language from the program's own tables. There is no splash window, so status texts go nowhere.
#pragma once

#include <functional>
#include <string>

#include "common/ThreadClass.h"
#include "gui/ProgramServices.h"
#include "log/ExceptionActionClassHeaders.h"

class TApplicationLoadTread : public TThread {
 public:
  // ProgramFile is the running program (the image); Services receives the objects as they are created.
  TApplicationLoadTread(TProgramServices& Services, std::string FProgramFile);

  void SetMainExceptionAction(TMainExceptionAction Value) { MainExceptionActionLocal = std::move(Value); }
  // Called by the language service after every language load, on the thread that loads it.
  void SetOnLanguageLoaded(std::function<void()> Value) { OnLanguageLoaded = std::move(Value); }
  // Sets the window's caption; run on the main thread.
  void SetOnCaptionSet(std::function<void(const std::string&)> Value) { OnCaptionSet = std::move(Value); }

 protected:
  void Execute() override;

 private:
  void Steps();
  void Log(uint8_t DetailLevel, const std::string& Source, uint32_t Code, const std::string& Text) const;

  TProgramServices& FServices;
  const std::string FProgramFile;
  TMainExceptionAction MainExceptionActionLocal;
  std::function<void()> OnLanguageLoaded;
  std::function<void(const std::string&)> OnCaptionSet;
};
