// The progress of a restore onto several targets: one bar per target on a terminal, the rows redrawn in
// place together; one line per target and phase otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliProgressRowsClass.h"

namespace {

struct Shown {
  const char* Phase;
  const char* Percent;
  uint32_t Position;
};

// Shows each row's states in turn, as the transfer threads do (labels first, the bar last); what was written.
std::string Shows(bool Terminal, const std::vector<std::vector<Shown>>& States) {
  std::FILE* out = std::tmpfile();
  {
    TCliProgressRows rows(out, Terminal, {"/dev/sdb", "/dev/sdcc"});
    for (size_t i = 0; i < States.size(); ++i) {
      for (const Shown& shown : States[i]) {
        rows.Row(i).LabelA().SetCaption(shown.Phase);
        rows.Row(i).LabelP().SetCaption(shown.Percent);
        rows.Row(i).Bar().SetPosition(shown.Position);
      }
    }
    rows.Finish();
  }
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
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

}  // namespace
