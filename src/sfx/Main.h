// The restore window's logic: the drive list, Burn (which restores the image this program carries onto the
// chosen drive), the result, the settings and the program's start and end. It owns the state; the window
// (TMainFormView) only shows and forwards.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DeviceNotificationClass.h"
#include "discovery/DriveSearchResults.h"
#include "sfx/ApplicationLoadTreadClassHeaders.h"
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
  void Button1Click();   // Refresh
  void BitBtn1Click();   // Burn
  void BitBtn2Click();   // Exit
  void Label5Click();    // About this app
  void Label6Click();    // Settings
  void WMDeviceChange(uint32_t WParam, uint32_t LParam);
  void ExceptionAction(TThread* Sender, const std::exception& E);

  bool ApplicationLoading() const { return LocalVariables.ApplicationLoading; }
  bool InProgress() const { return LocalVariables.InProgress; }
  bool TransferResult() const { return LocalVariables.TransferResult; }
  bool IsDrivesInfoEmpty() const { return LocalVariables.IsDrivesInfoEmpty; }
  bool Searching() const { return LocalVariables.Searching; }
  const TTransferProfile* TransferProfile() const { return LocalVariables.TransferProfile.get(); }
  TOptions* Options() const { return Services.Options.get(); }
  void SetDiskAccessCheck(TDiskAccessCheck Value) { DiskAccessCheck = std::move(Value); }

 private:
  void OnFormCreateFinished();
  void LanguageLoadedFor3rdClasses();
  void DriveSearchStart();
  void DriveSearchFinished(uint64_t Search);
  void DriveListFill();
  void DriveDetailsShow();
  void DeviceNotificationRegister();
  void DeviceNotificationUnregister();
  const TFullDriveinformation* DriveChosen() const;
  bool FormatConfirmed(const TFullDriveinformation& Drive);
  void TransferStart();
  void OnTransferClassThreadFinished(TThread* Sender);
  void Log(uint8_t DetailLevel, const std::string& Source, uint32_t Code, const std::string& Text) const;

  struct TDriveEntry {
    int Comboboxid = -1;
    TFullDriveinformation FullDriveinformation;
  };
  struct TLocalVariables {
    bool ApplicationLoading = false;
    TTransferClassThread* TransferClassThread = nullptr;
    std::unique_ptr<TTransferProfile> TransferProfile;
    bool TransferResult = false;
    bool IsDrivesInfoEmpty = false;
    bool InProgress = false;
    bool Searching = false;
    // Search threads still running; each reports to this window, so it outlives them.
    int SearchesRunning = 0;
    // The user chose to stop the restore by closing the window; it closes when the restore has ended.
    bool CloseWhenFinished = false;
    bool Closed = false;
  };

  TMainFormView& FView;
  const std::string FProgramFile;
  TSfxServices Services;
  TDriveSearchResults DriveSearchResults;
  std::vector<TDriveEntry> FullDriveinformationArrayWithCBID;
  TDeviceNotification devHandle;
  TDiskAccessCheck DiskAccessCheck;
  TLocalVariables LocalVariables;
};
