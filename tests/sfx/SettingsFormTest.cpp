// The restore program's settings dialog: what Apply, Cancel and Reset store, with the real options and the
// language tables the program carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Globals.h"
#include "language/LanguageClass.h"
#include "options/OptionsClass.h"
#include "sfx/Settings.h"
#include "support/LanguageBoxRecorder.h"

namespace {

// Stands in for the dialog's controls: each override only reads or writes a plain field, so tests
// set what a user would pick and read back what the form showed.
class SettingsViewRecorder : public TSettingsFormView {
 public:
  void TextsSet() override { title = LanguageText("Setup Dialog - Window title"); }
  TLanguageComboBox& LanguageList() override { return list; }
  bool LogsActive() const override { return logsActive; }
  void SetLogsActive(bool Value) override { logsActive = Value; }
  int DetailLevel() const override { return level; }
  void SetDetailLevel(int Value) override { level = Value; }
  void DetailLevelEnable(bool Enabled) override { levelEnabled = Enabled; }
  void Close() override { closed = true; }

  std::string title;
  testsupport::LanguageBoxRecorder list;
  bool logsActive = false;
  // Starting values that FormCreate must overwrite, so a form that left them alone fails the
  // checks on level and levelEnabled.
  int level = -1;
  bool levelEnabled = true;
  bool closed = false;
};

class SettingsForm : public ::testing::Test {
 protected:
  // Loads the language tables from the program's resources and makes them the global LanguageWorks
  // that LanguageText reads.
  SettingsForm() {
    languages.SetWorkBy(kLanguageWorkByResources);
    languages.LanguageFind();
    languages.LanguageLoad(1033);
    LanguageWorks = &languages;
  }
  // Clears the global so no later test reaches this destroyed member.
  ~SettingsForm() override { LanguageWorks = nullptr; }

  // The list entry of a language.
  int EntryOf(uint32_t ID) const {
    const TAvalibleLanguageArray& available = languages.AvalibleLanguageArray();
    for (size_t i = 0; i < available.size(); ++i) {
      if (available[i].ID == ID) return static_cast<int>(i);
    }
    // -1 when the language is not listed.
    return -1;
  }

  TLanguageWorks languages;
  TOptions options{TOptionsKind::RestoreModule};
  SettingsViewRecorder view;
  int mainRelabelled = 0;
  // Declared last because members are built in declaration order and the form gets references to
  // view, options and languages; the callback counts each re-labelling the form asks of the main
  // window.
  TSettingsForm form{view, options, languages, [this] { ++mainRelabelled; }};
};

TEST_F(SettingsForm, ShowsTheOptionsAndStoresOnlyOnApply) {
  options.Data.SetLogsActive(false);
  options.Data.SetLogsLavel(1);
  form.FormCreate();
  EXPECT_EQ(view.title, "Application options");
  EXPECT_EQ(view.list.items.size(), 2u);
  EXPECT_EQ(view.list.index, EntryOf(1033));
  EXPECT_FALSE(view.logsActive);
  EXPECT_EQ(view.level, 1);
  // Logs are off, so the detail level starts disabled.
  EXPECT_FALSE(view.levelEnabled);
  EXPECT_EQ(form.LastLanguage(), 1033u);

  view.logsActive = true;
  form.CheckBox4Click();
  EXPECT_TRUE(view.levelEnabled);
  view.level = 2;
  view.list.index = EntryOf(1049);
  // Cancel closes without storing: neither the ticked logs nor the picked language reach options.
  form.Button2Click();
  EXPECT_TRUE(view.closed);
  EXPECT_FALSE(options.Data.LogsActive());
  EXPECT_EQ(options.Data.LanguageID(), 1033u);

  view.closed = false;
  form.Button1Click();
  EXPECT_TRUE(view.closed);
  EXPECT_TRUE(options.Data.LogsActive());
  EXPECT_EQ(options.Data.LogsLavel(), 2);
  EXPECT_EQ(options.Data.LanguageID(), 1049u);
  // The language is switched by the main window once the dialog has closed.
  EXPECT_EQ(LanguageText("Main Wizard - Refresh"), "Refresh");
  EXPECT_EQ(mainRelabelled, 0);
}

// Starts in 1049 so that Reset has a language to go back from.
TEST_F(SettingsForm, ResetGoesBackToTheDefaultLanguageAndKeepsWhatItStoredAfterCancel) {
  languages.LanguageReload(1049);
  options.Data.SetLanguageID(1049);
  form.FormCreate();
  EXPECT_EQ(view.title, "Настройки приложения");
  view.logsActive = true;
  view.level = 1;
  // Reset stores the controls, then returns to 1033, reloads the texts, re-titles the dialog,
  // calls the main window once and points the list at 1033.
  form.BitBtn5Click();
  EXPECT_EQ(options.Data.LanguageID(), 1033u);
  EXPECT_EQ(LanguageText("Main Wizard - Refresh"), "Refresh");
  EXPECT_EQ(view.title, "Application options");
  EXPECT_EQ(mainRelabelled, 1);
  EXPECT_EQ(form.LastLanguage(), 1033u);
  EXPECT_EQ(view.list.index, EntryOf(1033));
  // Reset stored the other controls first.
  EXPECT_TRUE(options.Data.LogsActive());
  EXPECT_EQ(options.Data.LogsLavel(), 1);

  // A second Reset changes no language and re-labels nothing.
  form.BitBtn5Click();
  EXPECT_EQ(mainRelabelled, 1);
  // Cancel after Reset leaves what Reset stored.
  form.Button2Click();
  EXPECT_TRUE(view.closed);
  EXPECT_EQ(options.Data.LanguageID(), 1033u);
  EXPECT_TRUE(options.Data.LogsActive());
}

}  // namespace
