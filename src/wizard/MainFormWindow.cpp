/*
 * Builds the wizard's FLTK window and implements TMainFormView over its widgets: a white header
 * with title, subtitle and about link, eleven hidden page groups stacked in the band between the
 * header and the button row, and the Back, Next and Exit buttons. Each widget's event is routed
 * through OnClick to a TMainForm handler, and the form answers by calling the view methods here
 * (PageShow, HeaderSet, CaptionSet and the rest). Small adapters wrap an Fl_Box, the Fl_Progress
 * and each drive page's list and memo in the label, bar and drive-list interfaces the form hands
 * on. FormCreate must follow construction: it runs the loading thread behind a splash and only
 * then shows the first page.
 */
#include "wizard/MainFormWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include "common/Globals.h"
#include "common/MainThreadDispatcherClass.h"
#include "common/ProgramInfoClass.h"
#include "common/TempVariablesClass.h"
#include "gui/FltkMenuText.h"
#include "gui/GuiApplicationClass.h"
#include "language/LanguageClass.h"
#include "log/LogClass.h"
#include "platform/SystemInfo.h"
#include "wizard/ApplicationLoadTreadClass.h"
#include "wizard/Options.h"
#include "wizard/Splash.h"
#include "wizard/WizardBuild.h"

namespace {

constexpr int kWidth = 551;
constexpr int kHeight = 384;
// Pages start below the header band, so page-relative y values are shifted by this; for example a
// label at page y 13 sits at window y 78.
constexpr int kPageTop = 65;
// 65 + 272 = 337, the y of the separator above the button row, so a page never overlaps the
// buttons.
constexpr int kPageHeight = 272;
constexpr int kSize = TGuiApplication::FontSize;

}  // namespace

// Adapts an Fl_Box to the transfer's label interface; copy_label gives the box its own copy of the
// text, so the caller's string may go away at once.
class TFltkLabel : public TTransferLabel {
 public:
  explicit TFltkLabel(Fl_Box* Box) : box_(Box) {}
  void SetCaption(const std::string& Caption) override {
    box_->copy_label(Caption.c_str());
    box_->redraw();
  }

 private:
  Fl_Box* box_;
};

class TFltkProgressBar : public TTransferProgressBar {
 public:
  explicit TFltkProgressBar(Fl_Progress* Bar) : bar_(Bar) {}
  // The bar's range is set to 0..1000 in Build, so a Position of 500 fills half of it.
  void SetPosition(uint32_t Position) override { bar_->value(static_cast<float>(Position)); }

 private:
  Fl_Progress* bar_;
};

// One drive page's list, its details memo, and every control that must be switched on and off
// together while that page is busy.
class TFltkDriveListView : public TDriveListView {
 public:
  TFltkDriveListView(Fl_Choice* List, Fl_Text_Display* Memo, std::vector<Fl_Widget*> Controls)
      : list_(List), memo_(Memo), controls_(std::move(Controls)) {}
  void ListClear() override { list_->clear(); }
  void ListAdd(const std::string& Text) override { list_->add(FltkMenuText(Text).c_str()); }
  // Fl_Choice counts the terminating empty menu item in size(), so three entries give 4 and this
  // returns 3; an empty menu returns 0.
  int ListCount() const override { return list_->size() > 0 ? list_->size() - 1 : 0; }
  void ListSelect(int Index) override {
    list_->value(Index);
    list_->redraw();
  }
  // Fl_Choice::value() returns -1 when no entry is chosen.
  int ListSelected() const override { return list_->value(); }
  void MemoClear() override { memo_->buffer()->text(""); }
  void MemoAdd(const std::string& Line) override {
    Fl_Text_Buffer* buffer = memo_->buffer();
    // The newline goes between lines only, so the memo never starts with an empty line.
    if (buffer->length() > 0) buffer->append("\n");
    buffer->append(Line.c_str());
  }
  // The list includes the shared Back, Next and Exit buttons, so disabling a drive page also
  // blocks navigation and closing through Exit.
  void ControlsEnable(bool Enable) override {
    for (Fl_Widget* widget : controls_) Enable ? widget->activate() : widget->deactivate();
  }

 private:
  Fl_Choice* list_;
  Fl_Text_Display* memo_;
  std::vector<Fl_Widget*> controls_;
};

// TMainForm is constructed with this view before Build runs, so at that point none of the widgets
// exist and the form may not reach them yet.
TMainFormWindow::TMainFormWindow() : Fl_Double_Window(kWidth, kHeight) {
  FForm = std::make_unique<TMainForm>(*this, FExceptionForm);
  FForm->SetAgreement(platform::ApplicationFolder() + "EULA EnUS.rtf", kAgreementSha1);
  Build();
  // FLTK calls a window's callback both for the close box and for Escape, so the lambda filters
  // the Escape case out.
  callback(
      [](Fl_Widget*, void* data) {
        // Escape does not close the wizard; the close box and Exit do.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        static_cast<TMainFormWindow*>(data)->CloseRequest();
      },
      this);
}

// The widgets go first: a text display lets go of its buffer as it goes, and no handler is called after.
TMainFormWindow::~TMainFormWindow() { clear(); }

void TMainFormWindow::OnClick(Fl_Widget* Widget, std::function<void()> Handler) {
  // Each handler is boxed on the heap so the pointer given to FLTK stays valid when FHandlers
  // grows and reallocates; the handlers live until the window is destroyed.
  FHandlers.push_back(std::make_unique<std::function<void()>>(std::move(Handler)));
  Widget->callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
                   FHandlers.back().get());
}

void TMainFormWindow::CloseRequest() {
  // CloseQuery returns false while the form is waiting for a running transfer to stop; the window
  // then closes later through WindowClose.
  if (FForm->CloseQuery()) hide();
}

// Hiding rather than deleting the window lets FLTK's run loop end once no window is shown.
void TMainFormWindow::WindowClose() { hide(); }

// With page set, y is relative to the top of the page band; every call here uses the default, so
// each label is page-relative.
Fl_Box* TMainFormWindow::Label(int x, int y, int w, int h, bool page) {
  auto* label = new Fl_Box(x, y + (page ? kPageTop : 0), w, h);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_WRAP);
  label->labelsize(kSize);
  return label;
}

// Buttons made by this helper always take page-relative y; the header link and the bottom row are
// created directly instead.
Fl_Button* TMainFormWindow::Button(int x, int y, int w, int h) {
  auto* button = new Fl_Button(x, y + kPageTop, w, h);
  button->labelsize(kSize);
  return button;
}

// Fl_Text_Display does not own its buffer, so the buffer is kept in FBuffers and outlives the
// display, which the destructor's clear() removes first.
Fl_Text_Display* TMainFormWindow::Memo(int x, int y, int w, int h) {
  FBuffers.push_back(std::make_unique<Fl_Text_Buffer>());
  auto* memo = new Fl_Text_Display(x, y + kPageTop, w, h);
  memo->buffer(FBuffers.back().get());
  memo->textsize(kSize);
  memo->textfont(FL_HELVETICA);
  memo->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  return memo;
}

void TMainFormWindow::MemoLinesSet(Fl_Text_Buffer* buffer, const std::vector<std::string>& lines) {
  std::string text;
  // Lines are joined with newlines between them and none at the end; an empty vector clears the
  // buffer.
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  buffer->text(text.c_str());
}

Fl_Group* TMainFormWindow::PageGroup() {
  // An Fl_Group's constructor makes it the current group, so every widget created until its end()
  // becomes one of its children; it stays hidden until PageShow.
  auto* group = new Fl_Group(0, kPageTop, kWidth, kPageHeight);
  group->hide();
  return group;
}

void TMainFormWindow::Build() {
  // The window becomes the current parent, so the header widgets and the button row below go
  // straight into it.
  begin();
  auto* header = new Fl_Box(0, 0, kWidth, kPageTop);
  header->box(FL_FLAT_BOX);
  header->color(FL_WHITE);
  FTitleLabel = new Fl_Box(16, 14, kWidth - 100, 18);
  FTitleLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  FTitleLabel->labelfont(FL_HELVETICA_BOLD);
  FTitleLabel->labelsize(kSize + 1);
  FSubtitleLabel = new Fl_Box(20, 33, kWidth - 40, 18);
  FSubtitleLabel->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  FSubtitleLabel->labelsize(kSize);
  FAboutLink = new Fl_Button(kWidth - 75, 14, 50, 18);
  FAboutLink->box(FL_NO_BOX);
  FAboutLink->labelcolor(FL_BLUE);
  FAboutLink->labelsize(kSize);
  FAboutLink->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  FAboutLink->visible_focus(0);
  OnClick(FAboutLink, [this] { FForm->AboutClick(); });
  // Every captioned control is registered in FControls, which CaptionSet looks up by enum value.
  FControls[TWizardControl::AboutLink] = FAboutLink;

  // Page 1: welcome.
  FPages[kPageWelcome] = PageGroup();
  FControls[TWizardControl::WelcomeMemo] = Label(16, 32, 505, 161);
  FControls[TWizardControl::WelcomeLabel] = Label(16, 234, 505, 18);
  FPages[kPageWelcome]->end();

  // Page 2: the operation.
  FPages[kPageOperation] = PageGroup();
  auto* create = Button(31, 88, 482, 25);
  OnClick(create, [this] { FForm->CreateClick(); });
  FControls[TWizardControl::CreateButton] = create;
  auto* restore = Button(31, 128, 482, 25);
  OnClick(restore, [this] { FForm->RestoreClick(); });
  FControls[TWizardControl::RestoreButton] = restore;
  auto* settings = Button(408, 224, 121, 25);
  OnClick(settings, [this] { FForm->SettingsClick(); });
  FControls[TWizardControl::SettingsButton] = settings;
  FPages[kPageOperation]->end();

  // Page 3: the image type.
  FPages[kPageImageType] = PageGroup();
  auto* selfExtracting = Button(31, 88, 482, 25);
  OnClick(selfExtracting, [this] { FForm->SelfExtractingClick(); });
  FControls[TWizardControl::SelfExtractingButton] = selfExtracting;
  auto* regular = Button(31, 128, 482, 25);
  OnClick(regular, [this] { FForm->RegularClick(); });
  FControls[TWizardControl::RegularButton] = regular;
  FPages[kPageImageType]->end();

  // Page 4: source drive and image file of a backup.
  FPages[kPageBackupSource] = PageGroup();
  FControls[TWizardControl::BackupDriveLabel] = Label(13, 64, 84, 18);
  // Drop-down lists are created directly, so the page offset is added by hand here.
  auto* backupList = new Fl_Choice(98, 61 + kPageTop, 343, 23);
  backupList->textsize(kSize);
  // The callback fires as soon as the chosen entry changes, not only on release.
  backupList->when(FL_WHEN_CHANGED);
  // Both drive lists call the same DriveChosen handler.
  OnClick(backupList, [this] { FForm->DriveChosen(); });
  auto* backupRefresh = Button(454, 59, 75, 25);
  OnClick(backupRefresh, [this] { FForm->RefreshClick(); });
  FControls[TWizardControl::BackupRefreshButton] = backupRefresh;
  FControls[TWizardControl::BackupPathLabel] = Label(13, 104, 84, 18);
  FBackupPath = new Fl_Input(98, 101 + kPageTop, 343, 23);
  FBackupPath->textsize(kSize);
  auto* backupSelect = Button(454, 99, 75, 25);
  OnClick(backupSelect, [this] { FForm->BackupSelectClick(); });
  FControls[TWizardControl::BackupSelectButton] = backupSelect;
  // This memo becomes the details part of the backup page's drive view created after end().
  Fl_Text_Display* backupDetails = Memo(13, 157, 516, 92);
  FPages[kPageBackupSource]->end();

  // Page 5: image file and target drive of a restore.
  FPages[kPageRestoreTarget] = PageGroup();
  FControls[TWizardControl::RestorePathLabel] = Label(12, 64, 82, 18);
  FRestorePath = new Fl_Input(96, 61 + kPageTop, 345, 23);
  FRestorePath->textsize(kSize);
  auto* restoreSelect = Button(454, 59, 75, 25);
  OnClick(restoreSelect, [this] { FForm->RestoreSelectClick(); });
  FControls[TWizardControl::RestoreSelectButton] = restoreSelect;
  FControls[TWizardControl::RestoreDriveLabel] = Label(12, 105, 82, 18);
  auto* restoreList = new Fl_Choice(96, 101 + kPageTop, 345, 23);
  restoreList->textsize(kSize);
  restoreList->when(FL_WHEN_CHANGED);
  OnClick(restoreList, [this] { FForm->DriveChosen(); });
  auto* restoreRefresh = Button(454, 99, 75, 25);
  OnClick(restoreRefresh, [this] { FForm->RefreshClick(); });
  FControls[TWizardControl::RestoreRefreshButton] = restoreRefresh;
  Fl_Text_Display* restoreDetails = Memo(12, 159, 517, 92);
  FPages[kPageRestoreTarget]->end();

  // Page 6: the job's details.
  FPages[kPageSummary] = PageGroup();
  // Only the buffer is kept, since the form only ever replaces the whole text.
  FJobDetails = Memo(12, 24, 517, 217)->buffer();
  FPages[kPageSummary]->end();

  // Page 7: working.
  FPages[kPageWorking] = PageGroup();
  FControls[TWizardControl::WorkingLabel] = Label(16, 13, 505, 18);
  FProgress = new Fl_Progress(23, 93 + kPageTop, 497, 17);
  FProgress->minimum(0);
  // Progress runs from 0 to 1000, which TFltkProgressBar passes positions into unchanged.
  FProgress->maximum(1000);
  FProgress->selection_color(fl_rgb_color(0x3A, 0x8E, 0x3A));
  auto* percent = Label(23, 112, 497, 18);
  percent->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  // The percent, times, status and description boxes are wrapped as transfer labels for the form
  // to hand on.
  FPercent = std::make_unique<TFltkLabel>(percent);
  FTimes = std::make_unique<TFltkLabel>(Label(23, 140, 497, 18));
  FStatus = std::make_unique<TFltkLabel>(Label(16, 215, 513, 18));
  FDescription = std::make_unique<TFltkLabel>(Label(16, 234, 513, 32));
  FBar = std::make_unique<TFltkProgressBar>(FProgress);
  FPages[kPageWorking]->end();

  // Page 8: finished.
  FPages[kPageFinished] = PageGroup();
  FControls[TWizardControl::FinishedLabel] = Label(16, 13, 505, 18);
  FControls[TWizardControl::CompletedLabel] = Label(16, 64, 505, 18);
  FPages[kPageFinished]->end();

  // Page 9: finished with errors.
  FPages[kPageFailed] = PageGroup();
  FControls[TWizardControl::ErrorLabel] = Label(16, 13, 505, 18);
  FErrorLines = Memo(16, 48, 513, 169)->buffer();
  FPages[kPageFailed]->end();

  // Page 10: good-bye.
  FPages[kPageGoodBye] = PageGroup();
  FControls[TWizardControl::GoodByeLabel] = Label(16, 13, 505, 18);
  FPages[kPageGoodBye]->end();

  // Page 11: the agreement.
  FPages[kPageAgreement] = PageGroup();
  FControls[TWizardControl::AgreementUpperLabel] = Label(12, 6, 517, 30);
  // Fl_Help_View renders the agreement as HTML, given through AgreementTextSet.
  FAgreement = new Fl_Help_View(12, 38 + kPageTop, 517, 162);
  FAgreement->textfont(FL_HELVETICA);
  FAgreement->textsize(kSize + 1);
  FAccept = new Fl_Check_Button(12, 206 + kPageTop, 400, 20);
  FAccept->labelsize(kSize);
  OnClick(FAccept, [this] { FForm->AcceptClick(); });
  FControls[TWizardControl::AcceptCheck] = FAccept;
  FStatistics = new Fl_Check_Button(12, 229 + kPageTop, 400, 20);
  FStatistics->labelsize(kSize);
  OnClick(FStatistics, [this] { FForm->StatisticsClick(); });
  FControls[TWizardControl::StatisticsCheck] = FStatistics;
  // Styled as a text link like the about link in the header.
  auto* details = Button(432, 229, 97, 20);
  details->box(FL_NO_BOX);
  details->labelcolor(FL_BLUE);
  details->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  details->visible_focus(0);
  OnClick(details, [this] { FForm->DetailsClick(); });
  FControls[TWizardControl::DetailsLink] = details;
  FPages[kPageAgreement]->end();

  // The separator sits at y 337, exactly where the page band ends.
  auto* separator = new Fl_Box(8, 337, kWidth - 16, 2);
  separator->box(FL_THIN_DOWN_BOX);
  FBack = new Fl_Button(296, 347, 75, 25);
  FNext = new Fl_Button(377, 347, 75, 25);
  FExit = new Fl_Button(458, 347, 75, 25);
  for (Fl_Button* button : {FBack, FNext, FExit}) button->labelsize(kSize);
  OnClick(FBack, [this] { FForm->OnWizardPrevious(); });
  OnClick(FNext, [this] { FForm->OnWizardNext(); });
  // Exit goes through the same CloseRequest as the close box, so a running transfer is handled the
  // same way.
  OnClick(FExit, [this] { CloseRequest(); });
  FControls[TWizardControl::BackButton] = FBack;
  FControls[TWizardControl::NextButton] = FNext;
  FControls[TWizardControl::ExitButton] = FExit;
  end();

  // The drive views are built after end() because their control lists need FBack, FNext and FExit,
  // which exist only from here on.
  FBackupDrives = std::make_unique<TFltkDriveListView>(
      backupList, backupDetails,
      std::vector<Fl_Widget*>{backupList, FBackupPath, backupSelect, backupRefresh, FBack, FNext, FExit});
  FRestoreDrives = std::make_unique<TFltkDriveListView>(
      restoreList, restoreDetails,
      std::vector<Fl_Widget*>{restoreList, FRestorePath, restoreSelect, restoreRefresh, FBack, FNext, FExit});
  // Centred on the screen.
  position((Fl::w() - w()) / 2, (Fl::h() - h()) / 2);
}

void TMainFormWindow::FormCreate() {
  // The splash lives on this frame and is hidden only after loading has finished.
  TSplashForm splash(platform::ApplicationFolder() + "Skins/Default/images/splash screen.bmp");
  splash.Show();
  TMainForm& form = *FForm;
  // The form is told loading is under way before the thread starts, and the flag is cleared by
  // LocalVariablesReset afterwards.
  form.LocalVariables.ApplicationLoading = true;
  bool loaded = false;
  auto* thread = new TApplicationLoadTread(form.Services);
  // The thread deletes itself when done, so no pointer to it is kept after Start.
  thread->SetFreeOnTerminate(true);
  // This and the info-label lambda capture loaded and splash by reference; RunUntil keeps this
  // frame alive, pumping the main-thread dispatcher, until this callback sets loaded.
  thread->SetOnTerminate([&](TThread*) { loaded = true; });
  thread->SetInfoLabel([&](const std::string& Text) { splash.InfoLabelSet(Text); });
  thread->SetMainExceptionAction(
      [this](TThread* Sender, const std::exception& E) { FForm->ExceptionAction(Sender, E); });
  // Captions and the window title are set as soon as the loading thread has the interface ready,
  // before loading ends.
  thread->SetOnInterfaceInitialize([this] {
    FForm->LanguageSet();
    WindowCaptionSet(ProgramInfo->Header());
  });
  thread->SetOnLanguageLoaded([this] { FForm->LanguageLoadedFor3rdClasses(); });
  thread->SetPriority(TThreadPriority::tpHigher);
  thread->Start();
  MainThreadDispatcherGet()->RunUntil([&] { return loaded; });
  // ApplicationLoaded.
  form.LocalVariablesReset();
  form.AgreementAcceptanceLoad();
  form.OnWizardPageShow();
  splash.Hide();
}

void TMainFormWindow::FormDestroy() { FForm->FormDestroy(); }

void TMainFormWindow::WindowCaptionSet(const std::string& Caption) {
  // Fl_Widget::label keeps only the pointer, so the caption is stored in FCaption; MessageShow and
  // the about box also reuse it.
  FCaption = Caption;
  label(FCaption.c_str());
}

void TMainFormWindow::CaptionSet(TWizardControl Control, const std::string& Caption) {
  // at() throws for a control missing from FControls; every TWizardControl value is registered in
  // Build, so a new one must be added there too.
  Fl_Widget* widget = FControls.at(Control);
  widget->copy_label(Caption.c_str());
  // The about link is sized to its text and kept 25 pixels from the right edge; a 40-pixel label
  // lands at x 551 - 40 - 25 = 486.
  if (Control == TWizardControl::AboutLink) {
    int w = 0, h = 0;
    widget->measure_label(w, h);
    widget->resize(kWidth - w - 25, widget->y(), w, widget->h());
  }
  redraw();
}

void TMainFormWindow::PageShow(uint32_t Page) {
  // Index 0 is unused; a page outside 1..11 hides every page.
  for (size_t n = 1; n < FPages.size(); ++n) Page == n ? FPages[n]->show() : FPages[n]->hide();
  redraw();
}

void TMainFormWindow::HeaderSet(const std::string& Title, const std::string& Subtitle) {
  // Stored because label() keeps only the pointer, unlike copy_label.
  FTitle = Title;
  FSubtitle = Subtitle;
  FTitleLabel->label(FTitle.c_str());
  FSubtitleLabel->label(FSubtitle.c_str());
  redraw();
}

void TMainFormWindow::ButtonsSet(bool Back, bool Next, bool Exit) {
  Back ? FBack->activate() : FBack->deactivate();
  Next ? FNext->activate() : FNext->deactivate();
  Exit ? FExit->activate() : FExit->deactivate();
}

void TMainFormWindow::NextFocus() { FNext->take_focus(); }

std::string TMainFormWindow::PathText(uint32_t Page) const {
  // Any page other than the backup page reads the restore page's path box.
  return (Page == kPageBackupSource ? FBackupPath : FRestorePath)->value();
}

void TMainFormWindow::PathTextSet(uint32_t Page, const std::string& Text) {
  (Page == kPageBackupSource ? FBackupPath : FRestorePath)->value(Text.c_str());
}

TDriveListView& TMainFormWindow::DriveList(uint32_t Page) {
  // As with PathText, any page other than the backup page gives the restore page's view.
  return Page == kPageBackupSource ? *FBackupDrives : *FRestoreDrives;
}

void TMainFormWindow::JobDetailsSet(const std::vector<std::string>& Lines) {
  MemoLinesSet(FJobDetails, Lines);
}
// These return the adapters created in Build, which live as long as the window.
TTransferLabel& TMainFormWindow::StatusLabel() { return *FStatus; }
TTransferLabel& TMainFormWindow::DescriptionLabel() { return *FDescription; }
TTransferLabel& TMainFormWindow::PercentLabel() { return *FPercent; }
TTransferProgressBar& TMainFormWindow::ProgressBar() { return *FBar; }
// The times box has no enum entry; it is set only through this method.
void TMainFormWindow::TimesSet(const std::string& Text) { FTimes->SetCaption(Text); }
void TMainFormWindow::ErrorLinesSet(const std::vector<std::string>& Lines) {
  MemoLinesSet(FErrorLines, Lines);
}

void TMainFormWindow::AgreementTextSet(const std::string& Html) { FAgreement->value(Html.c_str()); }

// Values and enabled states are set together, so an inactive box can still show a check.
void TMainFormWindow::AgreementChecksSet(bool AcceptChecked, bool AcceptEnabled, bool StatisticsChecked,
                                         bool StatisticsEnabled) {
  FAccept->value(AcceptChecked);
  AcceptEnabled ? FAccept->activate() : FAccept->deactivate();
  FStatistics->value(StatisticsChecked);
  StatisticsEnabled ? FStatistics->activate() : FStatistics->deactivate();
}

bool TMainFormWindow::AcceptChecked() const { return FAccept->value() != 0; }
bool TMainFormWindow::StatisticsChecked() const { return FStatistics->value() != 0; }
void TMainFormWindow::NextEnable(bool Enable) { Enable ? FNext->activate() : FNext->deactivate(); }

TMessageBoxResult TMainFormWindow::MessageShow(const std::string& Caption, const std::string& Text,
                                               TMessageBoxKind Kind, TMessageBoxButtons Buttons) {
  // An empty caption falls back to the window's caption.
  return TMessageBoxWorks::Show(Caption.empty() ? FCaption : Caption, Text, Kind, Buttons);
}

std::optional<std::string> TMainFormWindow::SaveDialog(const TFileDialogRequest& Request) {
  return TFileDialogWorks::SaveFileName(Request);
}

std::optional<std::string> TMainFormWindow::OpenDialog(const TFileDialogRequest& Request) {
  return TFileDialogWorks::OpenFileName(Request);
}

// The options dialog is given the form itself, so it can act on it while open.
void TMainFormWindow::OptionsDialogRun() { TOptionsFormWindow::Run(*FForm); }

void TMainFormWindow::DetailsDialogRun() { TOptionsFormWindow::DetailsRun(); }

// The about box shows name, version and program date from ProgramInfo.
void TMainFormWindow::AboutDialogRun() {
  TMessageBoxWorks::Show(
      FCaption, ProgramInfo->Name() + " " + ProgramInfo->Version() + "\n" + ProgramInfo->Data().ProgramDate,
      TMessageBoxKind::Information, TMessageBoxButtons::Ok);
}
