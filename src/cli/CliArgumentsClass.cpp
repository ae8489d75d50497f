/*
 * Parses the command line into TCliArguments in a single pass. Flags and valued options may appear
 * anywhere and set fields directly; an unknown dash-word fails at once, and every other word is
 * collected. The first collected word picks a command from kCommands, and the remaining words
 * become paths whose count is checked against it. OptionsCheck then rejects options that belong to
 * another command. --help and --version override any command, and on every failure Error holds a
 * one-line message.
 */
#include "cli/CliArgumentsClass.h"

#include <charconv>

#include "collections/FramesCollectionClass.h"

namespace {

constexpr int64_t kCliFrameSizeMin = 4096;

// PathCount is the exact number of paths, or the minimum when MorePaths is set.
struct TCommandSpec {
  const char* Name;
  TCliCommand Command;
  size_t PathCount;
  // The last path may be followed by more of its kind (a restore's targets).
  bool MorePaths;
};

const TCommandSpec kCommands[] = {
    {"backup", TCliCommand::Backup, 2, false}, {"restore", TCliCommand::Restore, 2, true},
    {"info", TCliCommand::Info, 1, false},     {"verify", TCliCommand::Verify, 1, false},
    {"drives", TCliCommand::Drives, 0, false},
};

// The whole text must be a number. "12x" fails because last stops before end, while empty text or
// an overflowing value fails through the error code. A leading '-' parses, so "-5" reaches the
// range checks and fails there.
bool NumberParse(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && last == end;
}

// The value of an option that takes one: "--name N" or "--name=N".
bool OptionValue(int argc, const char* const* argv, int& i, const std::string& arg, const std::string& name,
                 std::string& value, std::string& Error) {
  // "--frame-size=" with nothing after it passes this test with an empty value, which NumberParse
  // then rejects.
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (i + 1 >= argc) {
    Error = name + " needs a value";
    return false;
  }
  // The separate form takes the next word whatever it is, so "--frame-size --yes" uses "--yes" as
  // the value and fails as not a number.
  value = argv[++i];
  return true;
}

bool IsOption(const std::string& arg, const std::string& name) {
  // Only the exact name or the name followed by '=' matches. "--frame-sizes" therefore falls
  // through to the unknown-option branch.
  return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

// frameSizeGiven is passed in because A.FrameSize alone cannot show whether the option appeared.
// For example, "info x --yes" fails here with "--yes belongs to restore".
bool OptionsCheck(const TCliArguments& A, bool frameSizeGiven, std::string& Error) {
  const bool backup = A.Command == TCliCommand::Backup;
  if (!backup && (A.SelfExtracting || A.NoEncryption || frameSizeGiven)) {
    Error = "--self-extracting, --no-encryption and --frame-size belong to backup";
    return false;
  }
  if (A.Yes && A.Command != TCliCommand::Restore) {
    Error = "--yes belongs to restore";
    return false;
  }
  if ((A.All || A.Json) && A.Command != TCliCommand::Drives) {
    Error = "--all and --json belong to drives";
    return false;
  }
  return true;
}

}  // namespace

bool CliArgumentsParse(int argc, const char* const* argv, TCliArguments& A, std::string& Error) {
  // Resetting first keeps values from an earlier call out of this result.
  A = TCliArguments();
  bool help = false, version = false, frameSizeGiven = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--self-extracting") {
      A.SelfExtracting = true;
    } else if (arg == "--no-encryption") {
      A.NoEncryption = true;
    } else if (arg == "--yes" || arg == "-y") {
      A.Yes = true;
    } else if (arg == "--all") {
      A.All = true;
    } else if (arg == "--json") {
      A.Json = true;
    } else if (IsOption(arg, "--frame-size")) {
      if (!OptionValue(argc, argv, i, arg, "--frame-size", value, Error)) return false;
      // Smaller frames make an image of mostly headers; larger ones do not fit the image's frames stream.
      if (!NumberParse(value, A.FrameSize) || A.FrameSize < kCliFrameSizeMin ||
          A.FrameSize > TFramesCollection::FrameSizeMax) {
        Error = "--frame-size must be a number of bytes from " + std::to_string(kCliFrameSizeMin) + " to " +
                std::to_string(TFramesCollection::FrameSizeMax);
        return false;
      }
      frameSizeGiven = true;
    } else if (IsOption(arg, "--log-level")) {
      int64_t level = 0;
      if (!OptionValue(argc, argv, i, arg, "--log-level", value, Error)) return false;
      if (!NumberParse(value, level) || level < 0 || level > 2) {
        Error = "--log-level must be 0, 1 or 2";
        return false;
      }
      A.LogLevel = static_cast<uint32_t>(level);
    } else if (arg.size() > 1 && arg[0] == '-') {
      Error = "unknown option " + arg;
      return false;
    } else {
      words.push_back(arg);
    }
  }
  // Help and version succeed even without a command or with stray words, but only if no option
  // failed earlier in the loop.
  if (help || version) {
    A.Command = help ? TCliCommand::Help : TCliCommand::Version;
    return true;
  }
  if (words.empty()) {
    Error = "no command given";
    return false;
  }
  // Options are already removed from words, so the command may come after them. "restore img t1
  // t2" gives three paths, which MorePaths allows. "drives x" fails with "drives takes no paths",
  // and "info a b" fails with "info takes 1 path".
  for (const TCommandSpec& spec : kCommands) {
    if (words[0] != spec.Name) continue;
    A.Command = spec.Command;
    A.Paths.assign(words.begin() + 1, words.end());
    if (A.Paths.size() < spec.PathCount || (A.Paths.size() > spec.PathCount && !spec.MorePaths)) {
      const std::string count = spec.PathCount == 0 ? "no" : std::to_string(spec.PathCount);
      Error = std::string(spec.Name) + " takes " + (spec.MorePaths ? "at least " : "") + count +
              (spec.PathCount == 1 ? " path" : " paths");
      return false;
    }
    return OptionsCheck(A, frameSizeGiven, Error);
  }
  Error = "unknown command " + words[0];
  return false;
}

std::string CliUsageText() {
  return "Usage:\n"
         "  velloran-cli backup SOURCE IMAGE [--self-extracting] [--no-encryption] [--frame-size N]\n"
         "  velloran-cli restore IMAGE TARGET [TARGET...] [--yes]\n"
         "  velloran-cli info IMAGE\n"
         "  velloran-cli verify IMAGE\n"
         "  velloran-cli drives [--all] [--json]\n"
         "  velloran-cli --help | --version\n"
         "\n"
         "SOURCE and TARGET are a block device (/dev/sdb), a raw disk image file or a drive letter that\n"
         "'drives' lists (E:); the first partition must hold FAT16 or FAT32. IMAGE is a regular image\n"
         "(.qimg) or a self-extracting one (.exe). 'drives' lists the USB drives with their volumes and\n"
         "letters; VELLORAN_VIRTUAL_DRIVES names disk image files and folders of *.img files that count\n"
         "as USB drives. A restore onto several targets writes them all at once, reading the image once.\n"
         "\n"
         "  --self-extracting  put the restore program in front of the image (name it .exe)\n"
         "  --no-encryption    store the image unscrambled\n"
         "  --frame-size N     cut files into frames of N bytes (default 524288)\n"
         "  --yes              repartition a block device without asking (its mounted file systems are\n"
         "                     unmounted; one a program uses refuses the restore)\n"
         "  --all              drives: list every disk, not only USB drives\n"
         "  --json             drives: print the list as JSON\n"
         "  --log-level N      write the daily log with detail 0, 1 or 2 (default 0)\n"
         "\n"
         "Exit status: 0 success, 1 the transfer ended with errors, 2 bad usage or unreadable input,\n"
         "130 ended at once by a second Ctrl-C (143 by a second SIGTERM; the transfer is incomplete).\n";
}
