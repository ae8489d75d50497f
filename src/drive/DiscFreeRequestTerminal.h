// The retry prompt of the command-line program: prints the texts of the prompt and reads the answer from
// its terminal. Without a terminal nobody can answer, so it gives up at once.
#pragma once

#include <iosfwd>
#include <string>

#include "drive/DiscFreeRequest.h"

class TDiscFreeRequestTerminal : public TDiscFreeRequestForm {
 public:
  // Asks on standard input when that is a terminal, writing to standard error.
  TDiscFreeRequestTerminal();
  TDiscFreeRequestTerminal(std::istream& Input, std::ostream& Output, bool Interactive);

  // When several drives are restored at once, the drive the question is about; it then heads the question.
  void SetDrive(const std::string& Drive) { LocalOptions.Drive = Drive; }

  bool ShowModal() override;

 private:
  struct TLocalOptions {
    std::istream* Input = nullptr;
    std::ostream* Output = nullptr;
    bool Interactive = false;
    std::string Drive;
  };
  TLocalOptions LocalOptions;
};
