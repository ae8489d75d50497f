/*
 * Builds the texts of the drive-busy prompt once, in the language in use when the prompt is
 * constructed. Subclasses show the texts through ShowModal.
 */
#include "drive/DiscFreeRequest.h"

#include "common/ProgramInfoClass.h"
#include "language/LanguageClass.h"

TDiscFreeRequestForm::TDiscFreeRequestForm() {
  LocalVariables.Caption = LanguageText("Disc Free Request Form - Caption");
  // The program's name leads the first line, separated from it by a space.
  LocalVariables.FirstLabel =
      ProgramInfoInUse().Name() + " " + LanguageText("Disc Free Request Form - String 1");
  LocalVariables.SecondLabel = LanguageText("Disc Free Request Form - String 2");
  LocalVariables.RetryButton = LanguageText("Disc Free Request Form - Retry button");
  LocalVariables.GiveUpButton = LanguageText("Disc Free Request Form - Give up button");
}
