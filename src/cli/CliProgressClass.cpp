/*
 * Draws a transfer's progress from the label and bar callbacks of the transfer thread. The three
 * labels write straight into the phase, detail and percent strings. The bar's SetPosition stores
 * the position and calls Changed, which does one of three things: it hands the redraw to the row
 * owner, redraws the bar in place on a terminal, or prints one line for each new phase elsewhere.
 * Finish ends a bar line that was left open.
 */
#include "cli/CliProgressClass.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr size_t kBarWidth = 30;
// Redrawing more often only costs time; a change of phase is drawn at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

// Counts only bytes that do not match 10xxxxxx, the UTF-8 lead bytes, and cuts before the lead
// byte that would make code point Width+1; for "héllo" and Width 2 the cut falls before the first
// l, giving "hé".
std::string TCliProgress::Utf8Prefix(const std::string& Text, size_t Width) {
  size_t count = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80) continue;
    if (count++ == Width) return Text.substr(0, i);
  }
  return Text;
}

TCliProgress::TCliProgress(std::FILE* Stream, bool OnTerminal) : Out(Stream), Terminal(OnTerminal) {}

TCliProgress::TCliProgress(std::FILE* Stream, bool OnTerminal, std::string RowName,
                           std::function<void()> RowChanged)
    : Out(Stream), Terminal(OnTerminal), Name(std::move(RowName)), OnRowChanged(std::move(RowChanged)) {}

size_t TCliProgress::TerminalColumns(std::FILE* Out) {
  winsize size{};
  // A width of 20 columns or fewer falls back to 80, as a failed query does.
  if (ioctl(fileno(Out), TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

size_t TCliProgress::TerminalLines(std::FILE* Out) {
  winsize size{};
  if (ioctl(fileno(Out), TIOCGWINSZ, &size) == 0) return size.ws_row;
  return 0;
}

std::string TCliProgress::BarGraph(uint32_t Position) {
  // Position 500 fills 15 of the 30 cells; positions above 1000 stay at a full bar.
  const size_t filled = std::min<size_t>(kBarWidth, Position * kBarWidth / 1000);
  return std::string(1, '[').append(filled, '#').append(kBarWidth - filled, '.').append("]");
}

void TCliProgress::TCliLabel::SetCaption(const std::string& Value) { Caption = Value; }

// The transfer thread shows the labels first and the bar last, so the bar's turn shows them all at once.
void TCliProgress::TCliBar::SetPosition(uint32_t Value) {
  Owner.Position = Value;
  Owner.Changed();
}

void TCliProgress::Changed() {
  if (Terminal && OnRowChanged) {
    OnRowChanged();
  } else if (Terminal) {
    BarDraw();
  } else {
    PhaseLineWrite();
  }
}

void TCliProgress::BarDraw() {
  const auto now = std::chrono::steady_clock::now();
  // Within 100 ms of the last draw, only a new phase is drawn.
  if (FPhase == PhaseDrawn && now - DrawnAt < kRedrawInterval) return;
  PhaseDrawn = FPhase;
  DrawnAt = now;
  // The carriage return and erase-to-end rewrite the same line, one column short of the terminal
  // width.
  std::fprintf(Out, "\r%s\033[K", BarText(TerminalColumns(Out) - 1).c_str());
  std::fflush(Out);
  LineOpen = true;
}

std::string TCliProgress::BarText(size_t Width) const {
  std::string line = Name.empty() ? "" : Name + " ";
  line.append(BarGraph(Position)).append(" ");
  // The percentage is right-aligned in six columns, so "42%" gets three spaces before it.
  line.append(Percent.size() < 6 ? 6 - Percent.size() : 0, ' ').append(Percent).append(" ").append(FPhase);
  if (!Detail.empty()) line.append(": ").append(Detail);
  return Utf8Prefix(line, Width);
}

void TCliProgress::PhaseLineWrite() {
  // Each non-empty phase is printed once, the first time it is seen, with the percentage current
  // at that moment.
  if (FPhase.empty() || !PhasesShown.insert(FPhase).second) return;
  if (!Name.empty()) std::fprintf(Out, "%s: ", Name.c_str());
  std::fprintf(Out, "%6s %s\n", Percent.c_str(), FPhase.c_str());
  std::fflush(Out);
}

void TCliProgress::Finish() {
  if (!LineOpen) return;
  // Clearing the drawn phase lets the last draw get past the 100 ms throttle.
  PhaseDrawn.clear();
  BarDraw();
  std::fputc('\n', Out);
  std::fflush(Out);
  LineOpen = false;
}
