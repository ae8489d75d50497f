// The transfer's labels and bar on standard error: a redrawn bar with phase and percentage on a terminal,
// one line per phase otherwise (logs, pipes). What the labels hold is shown when the bar is set.
#pragma once

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "transfer/TransferClassThreadHeaders.h"

class TCliProgress {
 public:
  TCliProgress(std::FILE* Stream, bool OnTerminal);
  TCliProgress(const TCliProgress&) = delete;
  TCliProgress& operator=(const TCliProgress&) = delete;

  TTransferLabel& LabelA() { return FLabelA; }
  TTransferLabel& LabelB() { return FLabelB; }
  TTransferLabel& LabelP() { return FLabelP; }
  TTransferProgressBar& Bar() { return FBar; }
  // Ends the bar's line so that what follows starts on a fresh one.
  void Finish();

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
  std::string Phase, Detail, Percent;
  uint32_t Position = 0;
  std::set<std::string> PhasesShown;
  std::string PhaseDrawn;
  std::chrono::steady_clock::time_point DrawnAt;
  bool LineOpen = false;
  TCliLabel FLabelA{*this, Phase};
  TCliLabel FLabelB{*this, Detail};
  TCliLabel FLabelP{*this, Percent};
  TCliBar FBar{*this};
};
