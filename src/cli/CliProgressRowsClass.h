// The progress of several transfers at once on standard error: on a terminal one bar per target, the rows
// redrawn together (one row for them all when the terminal has fewer lines than targets), kept off the
// terminal while a question is on it; otherwise one line per target and phase, each beginning with the
// target.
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
  // A line of its own: on a terminal above the bars (once no question is on screen), otherwise among the
  // phase lines.
  void Say(const std::string& Line);
  // Draws the rows as they ended, so that what follows starts below them.
  void Finish();

 private:
  void Draw(bool Now);
  // The rows drawn from where the cursor is; the count of lines drawn.
  size_t RowsDraw(size_t Width);
  // One row for every target: the mean bar, and the target furthest behind.
  std::string SummaryText(size_t Width) const;

  std::FILE* Out;
  bool Terminal;
  std::vector<std::string> Names;
  std::vector<std::unique_ptr<TCliProgress>> Rows;
  std::vector<std::string> Said;
  // The lines the rows took when last drawn.
  size_t LinesDrawn = 0;
  std::string PhasesDrawn;
  std::chrono::steady_clock::time_point DrawnAt;
};
