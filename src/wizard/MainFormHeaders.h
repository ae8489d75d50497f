// Records of the wizard window: its pages, its state, the controls whose captions come from the language
// service, and the view through which the wizard's logic reaches its widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/DriveListWorksHeaders.h"
#include "gui/FileDialogWorks.h"
#include "gui/MessageBoxWorks.h"
#include "transfer/TransferClassThreadHeaders.h"

constexpr uint32_t kPageWelcome = 1;
constexpr uint32_t kPageOperation = 2;
constexpr uint32_t kPageImageType = 3;
constexpr uint32_t kPageBackupSource = 4;
constexpr uint32_t kPageRestoreTarget = 5;
constexpr uint32_t kPageSummary = 6;
constexpr uint32_t kPageWorking = 7;
constexpr uint32_t kPageFinished = 8;
constexpr uint32_t kPageFailed = 9;
constexpr uint32_t kPageGoodBye = 10;
constexpr uint32_t kPageAgreement = 11;

struct TEULA {
  bool LoadedSuccessfully = false;
  bool Acceped = false;
};

// The controls whose captions LanguageSet sets.
enum class TWizardControl {
  BackButton,
  NextButton,
  ExitButton,
  AboutLink,
  WelcomeMemo,
  WelcomeLabel,
  AcceptCheck,
  StatisticsCheck,
  AgreementUpperLabel,
  DetailsLink,
  CreateButton,
  RestoreButton,
  SettingsButton,
  SelfExtractingButton,
  RegularButton,
  BackupDriveLabel,
  BackupPathLabel,
  BackupRefreshButton,
  BackupSelectButton,
  RestorePathLabel,
  RestoreDriveLabel,
  RestoreRefreshButton,
  RestoreSelectButton,
  WorkingLabel,
  FinishedLabel,
  CompletedLabel,
  ErrorLabel,
  GoodByeLabel,
};

// The wizard window's widgets as its logic sees them; all calls on the main thread.
class TMainFormView {
 public:
  virtual ~TMainFormView() = default;
  virtual void WindowCaptionSet(const std::string& Caption) = 0;
  virtual void CaptionSet(TWizardControl Control, const std::string& Caption) = 0;
  virtual void PageShow(uint32_t Page) = 0;
  virtual void HeaderSet(const std::string& Title, const std::string& Subtitle) = 0;
  virtual void ButtonsSet(bool Back, bool Next, bool Exit) = 0;
  virtual void NextFocus() = 0;
  // The path boxes of pages 4 and 5.
  virtual std::string PathText(uint32_t Page) const = 0;
  virtual void PathTextSet(uint32_t Page, const std::string& Text) = 0;
  // The drive list and memo of page 4 or 5.
  virtual TDriveListView& DriveList(uint32_t Page) = 0;
  virtual void JobDetailsSet(const std::vector<std::string>& Lines) = 0;
  virtual TTransferLabel& StatusLabel() = 0;
  virtual TTransferLabel& DescriptionLabel() = 0;
  virtual TTransferLabel& PercentLabel() = 0;
  virtual TTransferProgressBar& ProgressBar() = 0;
  // Elapsed time and the estimate of the time left on the working page.
  virtual void TimesSet(const std::string& Text) = 0;
  virtual void ErrorLinesSet(const std::vector<std::string>& Lines) = 0;
  virtual void AgreementTextSet(const std::string& Html) = 0;
  virtual void AgreementChecksSet(bool AcceptChecked, bool AcceptEnabled, bool StatisticsChecked,
                                  bool StatisticsEnabled) = 0;
  virtual bool AcceptChecked() const = 0;
  virtual bool StatisticsChecked() const = 0;
  virtual void NextEnable(bool Enable) = 0;
  virtual TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text,
                                        TMessageBoxKind Kind, TMessageBoxButtons Buttons) = 0;
  virtual std::optional<std::string> SaveDialog(const TFileDialogRequest& Request) = 0;
  virtual std::optional<std::string> OpenDialog(const TFileDialogRequest& Request) = 0;
  // The options dialog, modal; returns when it is closed.
  virtual void OptionsDialogRun() = 0;
  virtual void DetailsDialogRun() = 0;
  virtual void AboutDialogRun() = 0;
  // Closes the window; the program then shuts down.
  virtual void WindowClose() = 0;
};
