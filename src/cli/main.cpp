// velloran-cli: backs up a USB drive (or a disk image file) into an image, restores an image onto a drive,
// and reports on or checks an image, on the same engine and settings as the wizard.
#include <cstdio>
#include <exception>
#include <string>

#include "cli/CliArgumentsClass.h"
#include "cli/CliCommandsClass.h"
#include "cli/CliDrivesClass.h"
#include "cli/CliServicesClass.h"
#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "platform/Heap.h"

namespace {

int Run(int argc, char** argv) {
  TCliArguments arguments;
  std::string error;
  if (!CliArgumentsParse(argc, argv, arguments, error)) {
    std::fprintf(stderr, "velloran-cli: %s\nTry 'velloran-cli --help'.\n", error.c_str());
    return kCliExitUnusable;
  }
  if (arguments.Command == TCliCommand::Help) {
    std::fputs(CliUsageText().c_str(), stdout);
    return kCliExitSuccess;
  }
  TCliServices services(arguments.LogLevel);
  switch (arguments.Command) {
    case TCliCommand::Version:
      std::printf("velloran-cli %s\n", ProgramInfo->Version().c_str());
      return kCliExitSuccess;
    case TCliCommand::Backup:
      return CliBackup(arguments);
    case TCliCommand::Restore:
      return CliRestore(arguments);
    case TCliCommand::Info:
      return CliInfo(arguments);
    case TCliCommand::Verify:
      return CliVerify(arguments);
    case TCliCommand::Drives:
      return CliDrives(arguments);
    default:
      return kCliExitUnusable;
  }
}

}  // namespace

// Whatever escapes ends the program with a message and the status of a failed run, not an abort.
int main(int argc, char** argv) {
  platform::HeapsShare();
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velloran-cli: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velloran-cli: an unexpected problem ended the program\n");
  }
  return kCliExitErrors;
}
