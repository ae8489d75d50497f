// The command line of velloran-cli: one command with its paths and the options it accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TCliCommand { None, Help, Version, Backup, Restore, Info, Verify, Drives };

struct TCliArguments {
  TCliCommand Command = TCliCommand::None;
  std::vector<std::string> Paths;
  bool SelfExtracting = false;
  bool NoEncryption = false;
  int64_t FrameSize = 524288;
  bool Yes = false;
  // drives: every disk instead of the USB drives alone; the list as JSON.
  bool All = false;
  bool Json = false;
  uint32_t LogLevel = 0;
};

// Fills Arguments from argv; false with the reason in Error for a command line that cannot be run.
bool CliArgumentsParse(int argc, const char* const* argv, TCliArguments& Arguments, std::string& Error);

std::string CliUsageText();
