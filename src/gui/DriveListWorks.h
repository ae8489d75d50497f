// The drive list of a drive page, shared by both windows: a background search fills an array of drives,
// the page's list offers those it may (only USB drives unless the options say otherwise), choosing an
// entry shows its details and hands its device and letter to the window, and plugging in or removing a
// device searches again. A search that a newer one or a page change supersedes adds nothing and finishes
// nothing, so two searches never fill one array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/DeviceNotificationClass.h"
#include "discovery/DriveSearchResults.h"
#include "gui/DriveListWorksHeaders.h"
#include "log/ExceptionActionClassHeaders.h"

class TDriveListWorks {
 public:
  TDriveListWorks();
  ~TDriveListWorks();
  TDriveListWorks(const TDriveListWorks&) = delete;
  TDriveListWorks& operator=(const TDriveListWorks&) = delete;

  // The current page's list and memo; nullptr while no drive page is shown (every operation then does
  // nothing to the screen).
  void SetView(TDriveListView* View) { FView = View; }
  void SetOnDriveChosen(TOnDriveChosen Value) { FOnDriveChosen = std::move(Value); }
  void SetMainExceptionAction(TMainExceptionAction Value) { FMainExceptionAction = std::move(Value); }
  void SetEnumerateUSBOnly(bool Value) { FEnumerateUSBOnly = Value; }

  // Empties the array and starts a search on a thread of its own.
  void DriveSearchStart();
  // The search's end, on the main thread: fills the list and enables the page.
  void DriveSearchFinished(const std::vector<TFullDriveinformation>& Drives);
  void DriveListFill();
  // Shows the selected drive's details and hands it to the window; also for a choice in the list.
  void DriveDetailsShow();
  void DriveControlsEnable(bool Enable);
  void DeviceNotificationRegister();
  void DeviceNotificationUnregister();
  void WMDeviceChange(const TDeviceChangeMessage& Message);
  // Leaving the page: forgets the drives and supersedes a search still running.
  void Clear();

  bool IsDrivesInfoEmpty() const { return FIsDrivesInfoEmpty; }
  const std::vector<TFullDriveinformationArrayWithCBID>& FullDriveinformationArrayWithCBID() const {
    return FArray;
  }
  // The drive of the selected entry, or nullptr.
  const TFullDriveinformation* SelectedDrive() const;
  // Called on the main thread whenever a search has filled the list (tests and the window's own use).
  void SetOnListFilled(std::function<void()> Value) { FOnListFilled = std::move(Value); }

  // "1,024.00 Kb": the size in the largest unit it does not exceed, with the locale's separators.
  static std::string SizeToText(int64_t Size);
  static std::string SizeToText(int64_t Size, char ThousandsSeparator, char DecimalSeparator);

 private:
  TDriveListView* FView = nullptr;
  TOnDriveChosen FOnDriveChosen;
  TMainExceptionAction FMainExceptionAction;
  std::function<void()> FOnListFilled;
  bool FEnumerateUSBOnly = true;
  bool FIsDrivesInfoEmpty = true;
  std::vector<TFullDriveinformationArrayWithCBID> FArray;
  // Shared with the search threads, which may outlive this object.
  std::shared_ptr<TDriveSearchResults> FResults;
  std::shared_ptr<TDriveListWorks*> FSelf;
  TDeviceNotification FNotification;
};
