// A drive page's list, memo and controls as plain data, for tests of the drive lists and of the windows
// whose views are drive lists (View is TDriveListView or a view derived from it).
#pragma once

#include <string>
#include <vector>

#include "gui/DriveListWorksHeaders.h"

namespace testsupport {

template <class View = TDriveListView>
class DriveListRecorder : public View {
 public:
  void ListClear() override { list.clear(), selected = -1; }
  void ListAdd(const std::string& Text) override { list.push_back(Text); }
  int ListCount() const override { return static_cast<int>(list.size()); }
  void ListSelect(int Index) override { selected = Index; }
  int ListSelected() const override { return selected; }
  void MemoClear() override { memo.clear(); }
  void MemoAdd(const std::string& Line) override { memo.push_back(Line); }
  void ControlsEnable(bool Enable) override { enabled = Enable; }

  std::vector<std::string> list;
  std::vector<std::string> memo;
  int selected = -1;
  bool enabled = true;
};

}  // namespace testsupport
