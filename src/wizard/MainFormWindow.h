// The wizard's FLTK window: the widgets of every page at their places, forwarding their events to the
// wizard's logic (TMainForm) and showing what it asks for.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/ExceptionActionForm.h"
#include "wizard/Main.h"
#include "wizard/MainFormHeaders.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Group;
class Fl_Help_View;
class Fl_Input;
class Fl_Progress;
class Fl_Text_Buffer;
class Fl_Text_Display;
class TGuiApplication;
class TFltkDriveListView;
class TFltkLabel;
class TFltkProgressBar;

class TMainFormWindow : public Fl_Double_Window, public TMainFormView {
 public:
  TMainFormWindow();
  ~TMainFormWindow() override;

  // Shows the splash and runs the loading sequence, pumping the loop until it has ended; then page 1.
  void FormCreate();
  // The normal shutdown: services saved and freed in their order.
  void FormDestroy();
  // The wizard's logic, for callers that need it after FormCreate.
  TMainForm& Form() { return *FForm; }

  // TMainFormView
  void WindowCaptionSet(const std::string& Caption) override;
  void CaptionSet(TWizardControl Control, const std::string& Caption) override;
  void PageShow(uint32_t Page) override;
  void HeaderSet(const std::string& Title, const std::string& Subtitle) override;
  void ButtonsSet(bool Back, bool Next, bool Exit) override;
  void NextFocus() override;
  std::string PathText(uint32_t Page) const override;
  void PathTextSet(uint32_t Page, const std::string& Text) override;
  TDriveListView& DriveList(uint32_t Page) override;
  void JobDetailsSet(const std::vector<std::string>& Lines) override;
  TTransferLabel& StatusLabel() override;
  TTransferLabel& DescriptionLabel() override;
  TTransferLabel& PercentLabel() override;
  TTransferProgressBar& ProgressBar() override;
  void TimesSet(const std::string& Text) override;
  void ErrorLinesSet(const std::vector<std::string>& Lines) override;
  void AgreementTextSet(const std::string& Html) override;
  void AgreementChecksSet(bool AcceptChecked, bool AcceptEnabled, bool StatisticsChecked,
                          bool StatisticsEnabled) override;
  bool AcceptChecked() const override;
  bool StatisticsChecked() const override;
  void NextEnable(bool Enable) override;
  TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                TMessageBoxButtons Buttons) override;
  std::optional<std::string> SaveDialog(const TFileDialogRequest& Request) override;
  std::optional<std::string> OpenDialog(const TFileDialogRequest& Request) override;
  void OptionsDialogRun() override;
  void DetailsDialogRun() override;
  void AboutDialogRun() override;
  void WindowClose() override;

 private:
  void Build();
  Fl_Group* PageGroup();
  // page shifts y below the header by kPageTop.
  Fl_Box* Label(int x, int y, int w, int h, bool page = true);
  Fl_Button* Button(int x, int y, int w, int h);
  // A read-only text box with a buffer of its own.
  Fl_Text_Display* Memo(int x, int y, int w, int h);
  void MemoLinesSet(Fl_Text_Buffer* buffer, const std::vector<std::string>& lines);
  // Calls Handler when Widget is clicked, for as long as the window lives.
  void OnClick(Fl_Widget* Widget, std::function<void()> Handler);
  // Asks the form through CloseQuery and hides the window only when it agrees.
  void CloseRequest();

  // Declared before FForm because FForm is given a reference to it, and members are constructed in
  // declaration order.
  TExceptionActionForm FExceptionForm;
  std::unique_ptr<TMainForm> FForm;
  // Indexed by the kPage constants 1 to 11; slot 0 stays null.
  std::array<Fl_Group*, 12> FPages{};
  // Every control whose caption comes from the language service, filled in Build.
  std::map<TWizardControl, Fl_Widget*> FControls;
  // Back the header labels and the window title, since label() keeps only the pointer.
  std::string FTitle, FSubtitle, FCaption;
  Fl_Box* FTitleLabel = nullptr;
  Fl_Box* FSubtitleLabel = nullptr;
  Fl_Button* FAboutLink = nullptr;
  Fl_Button* FBack = nullptr;
  Fl_Button* FNext = nullptr;
  Fl_Button* FExit = nullptr;
  Fl_Input* FBackupPath = nullptr;
  Fl_Input* FRestorePath = nullptr;
  std::unique_ptr<TFltkDriveListView> FBackupDrives;
  std::unique_ptr<TFltkDriveListView> FRestoreDrives;
  // Plain pointers into buffers owned by FBuffers.
  Fl_Text_Buffer* FJobDetails = nullptr;
  Fl_Text_Buffer* FErrorLines = nullptr;
  // Also wrapped by FBar; kept to set its range and colour in Build.
  Fl_Progress* FProgress = nullptr;
  std::unique_ptr<TFltkLabel> FStatus;
  std::unique_ptr<TFltkLabel> FDescription;
  std::unique_ptr<TFltkLabel> FPercent;
  std::unique_ptr<TFltkLabel> FTimes;
  std::unique_ptr<TFltkProgressBar> FBar;
  Fl_Help_View* FAgreement = nullptr;
  Fl_Check_Button* FAccept = nullptr;
  Fl_Check_Button* FStatistics = nullptr;
  // Owns every memo's buffer, since the text displays do not.
  std::vector<std::unique_ptr<Fl_Text_Buffer>> FBuffers;
  // Each handler is boxed so its address stays fixed as the vector grows.
  std::vector<std::unique_ptr<std::function<void()>>> FHandlers;
};
