// The terminal shared by progress redrawn in place and the questions other threads ask on it. While a
// question is on screen the progress keeps off the terminal, and after it the progress starts again below
// the question instead of over it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class TTerminalTurns {
 public:
  // The one terminal of the program.
  static TTerminalTurns& Instance();

  // Holds the terminal for a question from before its first line until its answer. Questions may overlap;
  // the progress waits for the last to end.
  class TQuestion {
   public:
    TQuestion();
    ~TQuestion();
    TQuestion(const TQuestion&) = delete;
    TQuestion& operator=(const TQuestion&) = delete;
  };

  // Runs Draw unless a question is on screen; AfterQuestion is true when one was asked since Draw last ran,
  // so that what was drawn before is above the question now. False when Draw did not run.
  bool DrawTurn(const std::function<void(bool AfterQuestion)>& Draw);

 private:
  struct TLocalVariables {
    std::mutex Lock;
    int Asking = 0;
    uint64_t Asked = 0;
    uint64_t AskedWhenDrawn = 0;
  };
  TLocalVariables LocalVariables;
};
