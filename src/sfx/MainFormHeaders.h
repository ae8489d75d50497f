// What the restore window's logic (Main) needs of its window: the FLTK window implements it, the tests a
// recorder. Every call comes on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/DriveListWorksHeaders.h"
#include "gui/MessageBoxWorks.h"
#include "log/ExceptionActionClassHeaders.h"
#include "transfer/TransferClassThreadHeaders.h"

// Its drive list, memo and the controls a search or a restore disables (the drive list, Refresh, the
// progress bar, Burn, Exit and the Settings link) are those of TDriveListView.
class TMainFormView : public TDriveListView {
 public:
  // Every caption from the language in use.
  virtual void LanguageSet() = 0;
  virtual void CaptionSet(const std::string& Caption) = 0;
  // The controls the restore thread drives.
  virtual TTransferLabel& Label3() = 0;
  virtual TTransferLabel& Label4() = 0;
  virtual TTransferProgressBar& ProgressBar1() = 0;
  virtual TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text,
                                        TMessageBoxKind Kind, TMessageBoxButtons Buttons) = 0;
  virtual void ErrorDialogShow(const std::string& Lines) = 0;
  // Runs the settings dialog modally; OnLanguageChanged re-labels the window when its Reset switched the
  // language. Returns the language the dialog last applied.
  virtual uint32_t SettingsRun(const std::function<void()>& OnLanguageChanged) = 0;
  virtual void WebPageOpen(const std::string& Address) = 0;
  // The unexpected-problem window.
  virtual TExceptionActionRequester& ExceptionRequester() = 0;
  // Ends the program after the window's shutdown.
  virtual void Close() = 0;
};
