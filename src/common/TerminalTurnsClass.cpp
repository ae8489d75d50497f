/*
 * Counts open questions and questions ever asked under one mutex. DrawTurn compares the asked
 * count with the count it saw at its last run, to tell the progress it must start again below.
 */
#include "common/TerminalTurnsClass.h"

TTerminalTurns& TTerminalTurns::Instance() {
  static TTerminalTurns turns;
  return turns;
}

TTerminalTurns::TQuestion::TQuestion() {
  TLocalVariables& v = Instance().LocalVariables;
  std::lock_guard lock(v.Lock);
  ++v.Asking;
  ++v.Asked;
}

TTerminalTurns::TQuestion::~TQuestion() {
  TLocalVariables& v = Instance().LocalVariables;
  std::lock_guard lock(v.Lock);
  --v.Asking;
}

bool TTerminalTurns::DrawTurn(const std::function<void(bool AfterQuestion)>& Draw) {
  TLocalVariables& v = LocalVariables;
  std::lock_guard lock(v.Lock);
  if (v.Asking > 0) return false;
  // Draw runs under the same lock, so a question cannot begin while the progress is drawing.
  const bool after = v.Asked != v.AskedWhenDrawn;
  v.AskedWhenDrawn = v.Asked;
  Draw(after);
  return true;
}
