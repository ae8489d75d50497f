/*
 * Asks the drive-busy question on the command line: it prints the prompt's texts and reads R or G
 * from the input until one of them arrives.
 */
#include "drive/DiscFreeRequestTerminal.h"

#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>

#include "common/TerminalTurnsClass.h"

TDiscFreeRequestTerminal::TDiscFreeRequestTerminal()
    : TDiscFreeRequestTerminal(std::cin, std::cerr, isatty(STDIN_FILENO) == 1) {}

TDiscFreeRequestTerminal::TDiscFreeRequestTerminal(std::istream& Input, std::ostream& Output,
                                                   bool Interactive) {
  LocalOptions.Input = &Input;
  LocalOptions.Output = &Output;
  LocalOptions.Interactive = Interactive;
}

bool TDiscFreeRequestTerminal::ShowModal() {
  // Restores onto several drives at once ask one at a time, each question with its own answer.
  static std::mutex asking;
  // The mutex is static, so every instance shares it and one question is printed and answered
  // before the next one starts.
  std::lock_guard lock(asking);
  const TTerminalTurns::TQuestion question;
  std::ostream& out = *LocalOptions.Output;
  if (!LocalOptions.Drive.empty()) out << LocalOptions.Drive << ": ";
  out << Caption() << "\n" << FirstLabel() << "\n" << SecondLabel() << "\n";
  if (!LocalOptions.Interactive) {
    out << "No terminal to answer on: " << GiveUpButton() << ".\n" << std::flush;
    return false;
  }
  // Rings the terminal bell, because the restore waits on this answer.
  out << '\a';
  for (;;) {
    out << "[R] " << RetryButton() << "  [G] " << GiveUpButton() << ": " << std::flush;
    std::string answer;
    // End of input or a read error gives up, because no answer can come.
    if (!std::getline(*LocalOptions.Input, answer)) return false;
    // A bare Enter retries. Any other text asks again.
    if (answer.empty() || answer == "r" || answer == "R") return true;
    if (answer == "g" || answer == "G") return false;
  }
}
