// The restore window on FLTK: 521 x 322, the drive list with its details, the progress of a restore, Burn
// and Exit, and the Settings and About links. It shows what its logic (TMainForm) asks and forwards the
// user's actions to it.
#pragma once

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <memory>
#include <string>

#include "gui/ExceptionActionForm.h"
#include "sfx/LinkLabel.h"
#include "sfx/Main.h"

// Both the FLTK widget tree and the view its TMainForm talks to; it owns that logic and hands it
// out through Logic().
class TMainWindow : public Fl_Double_Window, public TMainFormView {
 public:
  explicit TMainWindow(const std::string& ProgramFile);
  ~TMainWindow() override;

  // Form is set by the end of the constructor, so the reference is valid for the window's whole
  // life.
  TMainForm& Logic() { return *Form; }
  // Shows the window and starts loading, as its first showing does.
  void FormShow();

  void LanguageSet() override;
  void CaptionSet(const std::string& Caption) override;
  void ListClear() override;
  void ListAdd(const std::string& Text) override;
  int ListCount() const override;
  void ListSelect(int Index) override;
  int ListSelected() const override;
  void MemoClear() override;
  void MemoAdd(const std::string& Line) override;
  void ControlsEnable(bool Enable) override;
  TTransferLabel& Label3() override { return Label3Caption; }
  TTransferLabel& Label4() override { return Label4Caption; }
  TTransferProgressBar& ProgressBar1() override { return ProgressBarPosition; }
  TMessageBoxResult MessageShow(const std::string& Caption, const std::string& Text, TMessageBoxKind Kind,
                                TMessageBoxButtons Buttons) override;
  void ErrorDialogShow(const std::string& Lines) override;
  uint32_t SettingsRun(const std::function<void()>& OnLanguageChanged) override;
  void WebPageOpen(const std::string& Address) override;
  TExceptionActionRequester& ExceptionRequester() override;
  void Close() override;

 private:
  // Lets the restore thread set a caption without knowing FLTK; it holds the box by reference, and
  // the box, declared earlier, outlives it.
  class TLabelCaption : public TTransferLabel {
   public:
    explicit TLabelCaption(Fl_Box& Box) : FBox(Box) {}
    void SetCaption(const std::string& Caption) override;

   private:
    Fl_Box& FBox;
  };
  class TBarPosition : public TTransferProgressBar {
   public:
    explicit TBarPosition(Fl_Progress& Bar) : FBar(Bar) {}
    void SetPosition(uint32_t Position) override;

   private:
    Fl_Progress& FBar;
  };

  // Static so it fits FLTK's callback signature; the window arrives as the user data.
  static void CloseRequested(Fl_Widget* Widget, void* Data);

  Fl_Box Label2;
  TLinkLabel Label6;
  Fl_Box Label11;
  Fl_Choice ComboBox1;
  Fl_Button RefreshButton;
  // Declared before Memo1, so the buffer is built before the display that shows it and destroyed
  // after it.
  Fl_Text_Buffer Memo1Text;
  Fl_Text_Display Memo1;
  Fl_Box Label1;
  Fl_Progress ProgressBar1Bar;
  Fl_Box Label3Box;
  Fl_Box Label4Box;
  Fl_Box Separator;
  TLinkLabel Label5;
  Fl_Button BitBtn1;
  Fl_Button BitBtn2;
  TLabelCaption Label3Caption;
  TLabelCaption Label4Caption;
  TBarPosition ProgressBarPosition;
  std::string CaptionText;
  TExceptionActionForm Requester;
  // Declared last and built last in the constructor body, so it can use every widget above; the
  // destructor resets it before any widget goes.
  std::unique_ptr<TMainForm> Form;
};
