// The transfer's labels and bar on standard error: a redrawn bar with phase and percentage on a terminal,
// one line per phase otherwise (logs, pipes). What the labels hold is shown when the bar is set.
//
// As one row of several transfers at once it carries the name of its target: its phase lines begin with
// it, and on a terminal the owner of the rows draws the bars, told of every change.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "transfer/TransferClassThreadHeaders.h"

class TCliProgress {
 public:
  TCliProgress(std::FILE* Stream, bool OnTerminal);
  TCliProgress(std::FILE* Stream, bool OnTerminal, std::string RowName, std::function<void()> RowChanged);
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  TTransferLabel& LabelA() { return FLabelA; }
  TTransferLabel& LabelB() { return FLabelB; }
  TTransferLabel& LabelP() { return FLabelP; }
  TTransferProgressBar& Bar() { return FBar; }
  // Ends the bar's line so that what follows starts on a fresh one.
  void Finish();
  // The bar, percentage and phase as one line of at most Width code points.
  std::string BarText(size_t Width) const;
  const std::string& Phase() const { return FPhase; }
  const std::string& PercentText() const { return Percent; }
  uint32_t BarPosition() const { return Position; }
  // The bar of a position of 0 to 1000, with its brackets.
  static std::string BarGraph(uint32_t Position);
  // The first Width code points of a UTF-8 text.
  static std::string Utf8Prefix(const std::string& Text, size_t Width);
  // The width of the terminal Out shows on (80 when it cannot be known).
  static size_t TerminalColumns(std::FILE* Out);
  // Its height in lines (0 when it cannot be known).
  static size_t TerminalLines(std::FILE* Out);

 private:
  class TCliLabel : public TTransferLabel {
   public:
    TCliLabel(TCliProgress& Progress, std::string& Text) : Owner(Progress), Caption(Text) {}
    void SetCaption(const std::string& Value) override;

   private:
    TCliProgress& Owner;
    std::string& Caption;
  };
  class TCliBar : public TTransferProgressBar {
   public:
    explicit TCliBar(TCliProgress& Progress) : Owner(Progress) {}
    void SetPosition(uint32_t Value) override;

   private:
    TCliProgress& Owner;
  };

  void Changed();
  void BarDraw();
  void PhaseLineWrite();

  std::FILE* Out;
  bool Terminal;
  std::string Name;
  std::function<void()> OnRowChanged;
  std::string FPhase, Detail, Percent;
  uint32_t Position = 0;
  std::set<std::string> PhasesShown;
  std::string PhaseDrawn;
  std::chrono::steady_clock::time_point DrawnAt;
  bool LineOpen = false;
  TCliLabel FLabelA{*this, FPhase};
  TCliLabel FLabelB{*this, Detail};
  TCliLabel FLabelP{*this, Percent};
  TCliBar FBar{*this};
};
