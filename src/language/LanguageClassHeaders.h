// Records of the language service.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Who translated a language.
using TConstLanguageExtendedInfoTranlated = uint8_t;
constexpr TConstLanguageExtendedInfoTranlated ConstLanguageExtendedInfoTranlatedByUnknown = 0;
constexpr TConstLanguageExtendedInfoTranlated ConstLanguageExtendedInfoTranlatedDeveloperHuman = 1;
constexpr TConstLanguageExtendedInfoTranlated ConstLanguageExtendedInfoTranlated3rdPartyHuman = 2;
constexpr TConstLanguageExtendedInfoTranlated ConstLanguageExtendedInfoTranlated3rdPartyRobot = 3;

// Where the texts come from.
constexpr uint32_t kLanguageWorkByPackages = 1;
constexpr uint32_t kLanguageWorkByResources = 2;

struct TLanguageInfo {
  uint32_t ID = 0;
  std::string NameOnEnglish;
  std::string NameOnLocal;
  std::string DLLName;
  std::string ResourceName;
  TConstLanguageExtendedInfoTranlated TranslatedBy = ConstLanguageExtendedInfoTranlatedByUnknown;
};

using TAvalibleLanguageArray = std::vector<TLanguageInfo>;

using TLanguageLoadedEvent = std::function<void()>;

// The drop-down list the language choice is shown in; the windows implement it on their toolkit.
class TLanguageComboBox {
 public:
  virtual ~TLanguageComboBox() = default;
  virtual void ItemsClear() = 0;
  virtual void ItemAdd(const std::string& Text) = 0;
  // -1 when nothing is selected.
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int Index) = 0;
};
