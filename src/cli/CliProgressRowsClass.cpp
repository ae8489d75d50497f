#include "cli/CliProgressRowsClass.h"

#include <algorithm>

namespace {

// Redrawing more often only costs time; a change of phase is drawn at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

TCliProgressRows::TCliProgressRows(std::FILE* Stream, bool OnTerminal, const std::vector<std::string>& Names)
    : Out(Stream), Terminal(OnTerminal) {
  size_t width = 0;
  for (const std::string& name : Names) width = std::max(width, name.size());
  // The bars of a terminal start in one column.
  for (const std::string& name : Names) {
    const std::string shown = Terminal ? name + std::string(width - name.size(), ' ') : name;
    Rows.push_back(std::make_unique<TCliProgress>(Out, Terminal, shown, [this] { Draw(false); }));
  }
}

void TCliProgressRows::Draw(bool Now) {
  std::string phases;
  for (const auto& row : Rows) phases += row->Phase() + '\n';
  const auto now = std::chrono::steady_clock::now();
  if (!Now && phases == PhasesDrawn && now - DrawnAt < kRedrawInterval) return;
  PhasesDrawn = phases;
  DrawnAt = now;
  // Back to the first row, then every row over what it showed.
  if (Drawn) std::fprintf(Out, "\033[%zuA", Rows.size());
  const size_t width = TCliProgress::TerminalColumns(Out) - 1;
  for (const auto& row : Rows) std::fprintf(Out, "\r%s\033[K\n", row->BarText(width).c_str());
  std::fflush(Out);
  Drawn = true;
}

void TCliProgressRows::Finish() {
  if (Terminal && Drawn) Draw(true);
}
