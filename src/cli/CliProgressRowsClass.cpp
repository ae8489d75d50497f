#include "cli/CliProgressRowsClass.h"

#include <algorithm>

#include "common/TerminalTurnsClass.h"

namespace {

// Redrawing more often only costs time; a change of phase is drawn at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

TCliProgressRows::TCliProgressRows(std::FILE* Stream, bool OnTerminal,
                                   const std::vector<std::string>& Targets)
    : Out(Stream), Terminal(OnTerminal), Names(Targets) {
  size_t width = 0;
  for (const std::string& name : Names) width = std::max(width, name.size());
  // The bars of a terminal start in one column.
  for (const std::string& name : Names) {
    const std::string shown = Terminal ? name + std::string(width - name.size(), ' ') : name;
    Rows.push_back(std::make_unique<TCliProgress>(Out, Terminal, shown, [this] { Draw(false); }));
  }
}

void TCliProgressRows::Say(const std::string& Line) {
  if (!Terminal) {
    std::fprintf(Out, "%s\n", Line.c_str());
    std::fflush(Out);
    return;
  }
  Said.push_back(Line);
  Draw(true);
}

void TCliProgressRows::Draw(bool Now) {
  std::string phases;
  for (const auto& row : Rows) phases += row->Phase() + '\n';
  const auto now = std::chrono::steady_clock::now();
  if (!Now && phases == PhasesDrawn && now - DrawnAt < kRedrawInterval) return;
  TTerminalTurns::Instance().DrawTurn([&](bool AfterQuestion) {
    PhasesDrawn = phases;
    DrawnAt = now;
    // Back to the first row, unless a question now stands below it; then the lines said meanwhile over the
    // rows and the rows below them.
    if (LinesDrawn > 0 && !AfterQuestion) std::fprintf(Out, "\033[%zuA", LinesDrawn);
    for (const std::string& line : Said) std::fprintf(Out, "\r%s\033[K\n", line.c_str());
    Said.clear();
    LinesDrawn = RowsDraw(TCliProgress::TerminalColumns(Out) - 1);
    std::fflush(Out);
  });
}

size_t TCliProgressRows::RowsDraw(size_t Width) {
  // A terminal of fewer lines than rows could not take the cursor back to the first row.
  const size_t lines = TCliProgress::TerminalLines(Out);
  if (lines != 0 && Rows.size() >= lines) {
    std::fprintf(Out, "\r%s\033[K\n", SummaryText(Width).c_str());
    return 1;
  }
  for (const auto& row : Rows) std::fprintf(Out, "\r%s\033[K\n", row->BarText(Width).c_str());
  return Rows.size();
}

std::string TCliProgressRows::SummaryText(size_t Width) const {
  uint64_t sum = 0;
  size_t behind = 0;
  for (size_t i = 0; i < Rows.size(); ++i) {
    sum += Rows[i]->BarPosition();
    if (Rows[i]->BarPosition() < Rows[behind]->BarPosition()) behind = i;
  }
  const TCliProgress& last = *Rows[behind];
  std::string line = TCliProgress::BarGraph(static_cast<uint32_t>(sum / Rows.size()));
  line.append(" ").append(std::to_string(Rows.size())).append(" targets; furthest behind: ");
  line.append(Names[behind]).append(" ").append(last.PercentText()).append(" ").append(last.Phase());
  return TCliProgress::Utf8Prefix(line, Width);
}

void TCliProgressRows::Finish() {
  if (Terminal && (LinesDrawn > 0 || !Said.empty())) Draw(true);
}
