// Records of the drive pages: a listed drive with its place in the drop-down list, and the view a drive
// page gives the drive-list operations (its list, its memo, the controls a search disables).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "discovery/DriveInformationClassHeaders.h"

struct TFullDriveinformationArrayWithCBID {
  int32_t Comboboxid = -1;  // the drive's entry in the list; -1 while not listed
  TFullDriveinformation FullDriveinformation;
};

// One drive page's controls, touched on the main thread only.
class TDriveListView {
 public:
  virtual ~TDriveListView() = default;
  virtual void ListClear() = 0;
  virtual void ListAdd(const std::string& Text) = 0;
  virtual int ListCount() const = 0;
  virtual void ListSelect(int Index) = 0;
  // -1 when nothing is selected.
  virtual int ListSelected() const = 0;
  virtual void MemoClear() = 0;
  virtual void MemoAdd(const std::string& Line) = 0;
  // The page's list, path box, Select and Refresh buttons, and the window's Back, Next and Exit buttons.
  virtual void ControlsEnable(bool Enable) = 0;
};

// The chosen drive's device path and the letter of its last volume (0 without volumes).
using TOnDriveChosen = std::function<void(const std::string& PhysicalDrivePath, char DriveLetter)>;
