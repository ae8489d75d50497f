/*
 * Compares a text with its golden file in the source tree. On a mismatch it writes the text into
 * the build tree and returns the diff -u output, followed by where the new text went.
 */
#include "support/GoldenText.h"

#include <filesystem>

#include "support/FatImageBuilder.h"
#include "support/TempDir.h"

namespace testsupport {

std::string GoldenDifferences(const std::string& name, const std::string& text) {
  const std::string golden = VELLORAN_SOURCE_DIR "/tests/" + name;
  // A missing golden file counts as a difference.
  if (std::filesystem::exists(golden) && ReadFileBytes(golden) == text) return "";
  const std::string now = VELLORAN_BINARY_DIR "/tests/golden/" + name;
  std::filesystem::create_directories(std::filesystem::path(now).parent_path());
  WriteFileBytes(now, text);
  std::string differences;
  // Standard error is merged so that diff's complaint about a missing golden file shows in the
  // result; diff's exit status is not used.
  RunCommand("diff -u " + ShellQuote(golden) + " " + ShellQuote(now) + " 2>&1", &differences);
  return differences + "(the text now is in " + now + "; copy it over " + golden +
         " once the change is meant)\n";
}

}  // namespace testsupport
