// The progress of several transfers at once on standard error: on a terminal one bar per target, the rows
// redrawn together; otherwise one line per target and phase, each beginning with the target.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliProgressClass.h"

class TCliProgressRows {
 public:
  TCliProgressRows(std::FILE* Stream, bool OnTerminal, const std::vector<std::string>& Names);
  TCliProgressRows(const TCliProgressRows&) = delete;
  TCliProgressRows& operator=(const TCliProgressRows&) = delete;

  TCliProgress& Row(size_t Index) { return *Rows[Index]; }
  // Draws the rows as they ended, so that what follows starts below them.
  void Finish();

 private:
  void Draw(bool Now);

  std::FILE* Out;
  bool Terminal;
  std::vector<std::unique_ptr<TCliProgress>> Rows;
  bool Drawn = false;
  std::string PhasesDrawn;
  std::chrono::steady_clock::time_point DrawnAt;
};
