// The wizard's loading sequence on a thread of its own: creates the program's services in their order,
// loads the options and the language, logs each step, and hands every change of the screen (the splash
// text, the window's captions) to the main thread, waiting for each.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "common/ThreadClass.h"
#include "log/ExceptionActionClassHeaders.h"

struct TProgramServices;

class TApplicationLoadTread : public TThread {
 public:
  explicit TApplicationLoadTread(TProgramServices& ProgramServices);

  void SetMainExceptionAction(TMainExceptionAction Value) { MainExceptionActionLocal = std::move(Value); }
  // Shows a text on the splash; runs on the main thread.
  void SetInfoLabel(std::function<void(const std::string&)> Value) { InfoLabel = std::move(Value); }
  // Captions the window; runs on the main thread.
  void SetOnInterfaceInitialize(std::function<void()> Value) { InterfaceInitialize = std::move(Value); }
  // The language service's callback after a language is loaded.
  void SetOnLanguageLoaded(std::function<void()> Value) { LanguageLoaded = std::move(Value); }

 protected:
  void Execute() override;

 private:
  void InfoLabelUpdate(const std::string& Text);
  void Load();

  TProgramServices& Services;
  TMainExceptionAction MainExceptionActionLocal;
  std::function<void(const std::string&)> InfoLabel;
  std::function<void()> InterfaceInitialize;
  std::function<void()> LanguageLoaded;
  std::string InfoLabelText;
};
