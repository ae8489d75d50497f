// The restore window's logic: the drive list, Burn (which restores the image this program carries onto the
// chosen drive), the result, the settings and the program's start and end. It owns the state; the window
// (TMainFormView) only shows and forwards.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "gui/DriveListWorks.h"
#include "gui/ProgramServices.h"
#include "sfx/MainFormHeaders.h"

class TThread;
class TTransferClassThread;
class TTransferProfile;

// Whether the user may open a disk for reading and writing.
using TDiskAccessCheck = std::function<bool(const std::string& PhysicalDrivePath)>;

class TMainForm {
 public:
  // ProgramFile is the running program: the image every restore reads.
  TMainForm(TMainFormView& View, std::string ProgramFile);
  ~TMainForm();
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Starts loading and returns; OnFormCreateFinished follows on the main thread.
  void FormShow();
  // Frees the services; nothing is saved.
  void FormDestroy();
  // False while a restore runs: the user is asked whether to stop it, and the window closes once it ended.
  bool FormCloseQuery();

  void IntercafeLock(bool Satus, bool Discovering);
  void ComboBox1Select();
  void Button1Click();  // Refresh
  void BitBtn1Click();  // Burn
  void BitBtn2Click();  // Exit
  void Label5Click();   // About this app
  void Label6Click();   // Settings
  void WMDeviceChange(uint32_t WParam, uint32_t LParam);
  void ExceptionAction(TThread* Sender, const std::exception& E);

  bool ApplicationLoading() const { return LocalVariables.ApplicationLoading; }
  bool InProgress() const { return LocalVariables.InProgress; }
  bool TransferResult() const { return LocalVariables.TransferResult; }
  bool IsDrivesInfoEmpty() const { return DriveList.IsDrivesInfoEmpty(); }
  bool Searching() const { return LocalVariables.Searching; }
  const TTransferProfile* TransferProfile() const { return LocalVariables.TransferProfile.get(); }
  TOptions* Options() const { return Services.Options.get(); }
  void SetDiskAccessCheck(TDiskAccessCheck Value) { DiskAccessCheck = std::move(Value); }

 private:
  void OnFormCreateFinished();
  void LanguageLoadedFor3rdClasses();
  void DriveSearchStart();
  void DeviceNotificationRegister();
  void DeviceNotificationUnregister();
  bool FormatConfirmed(const TFullDriveinformation& Drive);
  void TransferStart();
  void OnTransferClassThreadFinished(TThread* Sender);

  struct TLocalVariables {
    bool ApplicationLoading = false;
    TTransferClassThread* TransferClassThread = nullptr;
    std::unique_ptr<TTransferProfile> TransferProfile;
    bool TransferResult = false;
    bool InProgress = false;
    bool Searching = false;
    // The user chose to stop the restore by closing the window; it closes when the restore has ended.
    bool CloseWhenFinished = false;
    bool Closed = false;
  };

  TMainFormView& FView;
  const std::string FProgramFile;
  TProgramServices Services;
  TDriveListWorks DriveList;
  TDiskAccessCheck DiskAccessCheck;
  TLocalVariables LocalVariables;
};
