// The prompt shown when the target drive stays busy: it asks the user to close the programs that use the
// drive and try again, or to give the restore up. The windowed programs show it as a form on the main
// thread; the command-line program asks on its terminal (TDiscFreeRequestTerminal).
#pragma once

#include <string>

class TDiscFreeRequestForm {
 public:
  // Takes the texts in the language in use.
  TDiscFreeRequestForm();
  virtual ~TDiscFreeRequestForm() = default;
  TDiscFreeRequestForm(const TDiscFreeRequestForm&) = delete;
  TDiscFreeRequestForm& operator=(const TDiscFreeRequestForm&) = delete;

  // Shows the prompt and waits for the answer: true to try again, false to give up.
  virtual bool ShowModal() = 0;

  const std::string& Caption() const { return LocalVariables.Caption; }
  // The application name, a space, then the first line of the request.
  const std::string& FirstLabel() const { return LocalVariables.FirstLabel; }
  const std::string& SecondLabel() const { return LocalVariables.SecondLabel; }
  const std::string& RetryButton() const { return LocalVariables.RetryButton; }
  const std::string& GiveUpButton() const { return LocalVariables.GiveUpButton; }

 private:
  struct TLocalVariables {
    std::string Caption;
    std::string FirstLabel;
    std::string SecondLabel;
    std::string RetryButton;
    std::string GiveUpButton;
  };
  TLocalVariables LocalVariables;
};
