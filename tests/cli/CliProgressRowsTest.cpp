// The progress of a restore onto several targets: one bar per target on a terminal, the rows redrawn in
// place together; one line per target and phase otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliProgressRowsClass.h"
#include "common/TerminalTurnsClass.h"

namespace {

struct Shown {
  const char* Phase;
  const char* Percent;
  uint32_t Position;
};

// Shows each row's states in turn, as the transfer threads do (labels first, the bar last); what was written.
void Show(TCliProgressRows& Rows, size_t Row, const Shown& State) {
  Rows.Row(Row).LabelA().SetCaption(State.Phase);
  Rows.Row(Row).LabelP().SetCaption(State.Percent);
  Rows.Row(Row).Bar().SetPosition(State.Position);
}

std::string Written(std::FILE* Out) {
  std::string text(static_cast<size_t>(std::ftell(Out)), '\0');
  std::rewind(Out);
  text.resize(std::fread(text.data(), 1, text.size(), Out));
  std::fclose(Out);
  return text;
}

std::string Shows(bool Terminal, const std::vector<std::vector<Shown>>& States) {
  std::FILE* out = std::tmpfile();
  {
    TCliProgressRows rows(out, Terminal, {"/dev/sdb", "/dev/sdcc"});
    for (size_t i = 0; i < States.size(); ++i) {
      for (const Shown& shown : States[i]) Show(rows, i, shown);
    }
    rows.Finish();
  }
  return Written(out);
}

const std::vector<std::vector<Shown>> kStates = {
    {{"Partitioning drive", "1.0%", 10}, {"Restoring files", "50.0%", 500}},
    {{"Partitioning drive", "1.0%", 10}, {"Partitioning drive", "1.0%", 10}},
};

TEST(CliProgressRows, OnATerminalEveryTargetHasABarInItsOwnRow) {
  const std::string text = Shows(true, kStates);
  // The rows are drawn below each other, then redrawn in place: back up two rows each time.
  const size_t up = text.find("\033[2A");
  ASSERT_NE(up, std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(up), '\n'), 2) << text;
  const std::string last = text.substr(text.rfind("\033[2A"));
  EXPECT_EQ(last,
            "\033[2A"
            "\r/dev/sdb  [###############...............]  50.0% Restoring files\033[K\n"
            "\r/dev/sdcc [..............................]   1.0% Partitioning drive\033[K\n");
}

TEST(CliProgressRows, WithoutATerminalOneLinePerTargetAndPhase) {
  EXPECT_EQ(Shows(false, kStates),
            "/dev/sdb:   1.0% Partitioning drive\n"
            "/dev/sdb:  50.0% Restoring files\n"
            "/dev/sdcc:   1.0% Partitioning drive\n");
}

// A question asked on the terminal by another thread (the busy-drive prompt) stays whole: the rows keep off
// while it is on screen, and then come back below it, after what was said meanwhile.
TEST(CliProgressRows, RowsKeepOffAQuestionAndComeBackBelowIt) {
  std::FILE* out = std::tmpfile();
  {
    TCliProgressRows rows(out, true, {"/dev/sdb", "/dev/sdcc"});
    Show(rows, 0, {"Restoring files", "10.0%", 100});
    Show(rows, 1, {"Partitioning drive", "1.0%", 10});
    {
      const TTerminalTurns::TQuestion question;
      std::fputs("/dev/sdcc: The drive is in use\n[R] Retry  [G] Give up: r\n", out);
      Show(rows, 0, {"Finished", "100.0%", 1000});
      rows.Say("/dev/sdb: restored (1.0 s)");
    }
    Show(rows, 1, {"Restoring files", "60.0%", 600});
    rows.Finish();
  }
  const std::string text = Written(out);
  const std::string asked = "Give up: r\n";
  const size_t after = text.find(asked);
  ASSERT_NE(after, std::string::npos) << text;
  EXPECT_EQ(text.substr(after + asked.size(), text.find("\033[2A", after) - after - asked.size()),
            "\r/dev/sdb: restored (1.0 s)\033[K\n"
            "\r/dev/sdb  [##############################] 100.0% Finished\033[K\n"
            "\r/dev/sdcc [##################............]  60.0% Restoring files\033[K\n")
      << text;
}

}  // namespace
