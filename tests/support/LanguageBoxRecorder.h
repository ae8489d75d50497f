// A language drop-down list as plain data: its items and the selected one.
#pragma once

#include <string>
#include <vector>

#include "language/LanguageClassHeaders.h"

namespace testsupport {

class LanguageBoxRecorder : public TLanguageComboBox {
 public:
  void ItemsClear() override { items.clear(); }
  void ItemAdd(const std::string& Text) override { items.push_back(Text); }
  int ItemIndex() const override { return index; }
  void SetItemIndex(int Index) override { index = Index; }

  std::vector<std::string> items;
  int index = -1;
};

}  // namespace testsupport
