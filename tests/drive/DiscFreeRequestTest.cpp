// The command-line retry prompt: it answers for the user only where there is a terminal to ask on.
#include <gtest/gtest.h>

#include <sstream>

#include "drive/DiscFreeRequestTerminal.h"

namespace {

struct Answer {
  const char* typed;
  bool retry;
};

TEST(DiscFreeRequestTerminalTest, AnswersTypedOnTheTerminal) {
  for (const Answer& answer : {Answer{"R\n", true}, Answer{"\n", true}, Answer{"what\nr\n", true},
                               Answer{"G\n", false}, Answer{"maybe\ng\n", false}, Answer{"", false}}) {
    std::istringstream input(answer.typed);
    std::ostringstream output;
    TDiscFreeRequestTerminal prompt(input, output, true);
    EXPECT_EQ(prompt.ShowModal(), answer.retry) << answer.typed;
    EXPECT_NE(output.str().find(prompt.SecondLabel()), std::string::npos);
  }
}

TEST(DiscFreeRequestTerminalTest, WithoutATerminalItGivesUpAfterShowingTheTexts) {
  std::istringstream input("R\n");
  std::ostringstream output;
  TDiscFreeRequestTerminal prompt(input, output, false);
  EXPECT_FALSE(prompt.ShowModal());
  EXPECT_EQ(
      output.str().rfind(prompt.Caption() + "\n" + prompt.FirstLabel() + "\n" + prompt.SecondLabel(), 0), 0u)
      << output.str();
  EXPECT_EQ(input.tellg(), 0);
}

// Several drives restored at once ask one after another; each question says which drive it is about.
TEST(DiscFreeRequestTerminalTest, TheDriveAskedAboutHeadsTheQuestion) {
  for (const bool interactive : {false, true}) {
    std::istringstream input("G\n");
    std::ostringstream output;
    TDiscFreeRequestTerminal prompt(input, output, interactive);
    prompt.SetDrive("/dev/sdc");
    EXPECT_FALSE(prompt.ShowModal());
    EXPECT_EQ(output.str().rfind("/dev/sdc: " + prompt.Caption() + "\n" + prompt.FirstLabel() + "\n", 0), 0u)
        << output.str();
  }
}

}  // namespace
