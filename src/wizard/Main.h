// The wizard's logic: numbered pages with one header and one row of buttons, leading the user through a
// backup of a USB drive into an image or a restore of an image onto a USB drive, with the agreement page
// on the first run. It owns the program's services, the transfer profile and the transfer thread, and
// reaches its widgets only through TMainFormView, so it runs without a display in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "gui/DriveListWorks.h"
#include "gui/ProgramServices.h"
#include "log/ExceptionActionClassHeaders.h"
#include "transfer/TransferClass.h"
#include "transfer/TransferProfileClass.h"
#include "wizard/MainFormHeaders.h"

class TThread;
class TTransferClassThread;

class TMainForm {
 public:
  TMainForm(TMainFormView& FormView, TExceptionActionRequester& ExceptionRequester);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  struct TLocalVariables {
    uint32_t WindowNumber = kPageWelcome;
    bool ApplicationLoading = false;
    TTransferClassThread* TransferClassThread = nullptr;
    std::unique_ptr<TTransferProfile> TransferProfile;
    bool TransferResult = false;
    TEULA EULA;
    bool IsDrivesInfoEmpty = false;
  };

  void LocalVariablesReset();
  void OnWizardNext();
  void OnWizardPrevious();
  void OnWizardPageShow();
  void OnWizardPageLeave();
  void CreateClick();
  void RestoreClick();
  void SettingsClick();
  void SelfExtractingClick();
  void RegularClick();
  void BackupSelectClick();
  void RestoreSelectClick();
  void RefreshClick();
  // The user chose another entry of the current drive page's list.
  void DriveChosen();
  void AcceptClick();
  void StatisticsClick();
  void DetailsClick();
  void AboutClick();
  // Exit button and the window's close box. While a transfer runs, the user is asked whether to stop it;
  // the window then closes when the transfer has ended. True when the window may close now.
  bool CloseQuery();
  // Captions of every control from the language in use.
  void LanguageSet();
  // Reloads the language ID (the options dialog's Apply and Reset) and re-captions the window.
  void LanguageApply(uint32_t ID);
  // After every language load (on the thread that loaded it): the texts of the log and program information.
  void LanguageLoadedFor3rdClasses();
  // The handler of every unexpected exception: logs it and asks; Terminate closes the window.
  void ExceptionAction(TThread* Sender, const std::exception& E);
  // Shutdown of the services in their order, with the log records; the options are saved.
  void FormDestroy();

  // The default target of a new image: documents folder, "Auto ", date and time, extension.
  std::string DefaultFileName() const;
  // The agreement file and the digest the build recorded for the shipped one.
  void SetAgreement(const std::string& Path, const std::string& Sha1Hex);
  // Whether this agreement was accepted in an earlier run (a mark in the options folder), so that later
  // runs go from the welcome page straight to the operations.
  void AgreementAcceptanceLoad();

  TLocalVariables LocalVariables;
  TProgramServices Services;
  TDriveListWorks& DriveList() { return FDriveList; }
  bool CloseAfterTransfer() const { return FCloseAfterTransfer; }

 private:
  void PageButtonsAndHeader();
  bool BackupSourceNext();
  bool RestoreTargetNext();
  bool SummaryNext();
  bool RepartitionConfirmed();
  void DriveListRestart();
  void JobDetailsFill();
  void TransferStart();
  void TransferFinished(TThread* Sender);
  void TransferTimesShow(uint32_t Position);
  void AgreementPrepare();
  std::string AgreementMarkPath() const;
  void AgreementAcceptanceSave();
  TTransferOptions TransferOptionsFromSettings() const;
  void DriveListAttach();

  TMainFormView& View;
  TExceptionActionRequester& FExceptionRequester;
  TDriveListWorks FDriveList;
  std::string FAgreementPath;
  std::string FAgreementSha1;
  bool FCloseAfterTransfer = false;
  uint32_t FLanguageID = 0;  // the language the window is captioned in
  // The drive last chosen on a drive page, for the question before a restore repartitions it.
  std::optional<TFullDriveinformation> FChosenDrive;
  std::chrono::steady_clock::time_point FTransferStarted;
  std::unique_ptr<TTransferProgressBar> FTimedBar;
};
