/*
 * Gives one test a private desktop. A temporary folder holds a copy of the application folder with
 * the chosen binary, plus home, drive and sysfs folders, and options set to detailed logging.
 * Start runs the program on the virtual display with those folders in its environment. Input goes
 * through xdotool, and a short sleep follows each action. Windows are found by polling their
 * titles. Ended reaps the child without blocking and keeps its exit status; WaitForLog decodes the
 * UTF-16LE files in Logs and counts matches.
 */
#include "WizardDesktop.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "options/OptionsClass.h"
#include "platform/Strings.h"
#include "support/ChildProcess.h"
#include "support/FatImageBuilder.h"

namespace fs = std::filesystem;
using testsupport::ShellQuote;

WizardDesktop::WizardDesktop(const std::string& Program) {
  app_ = dir_.File("app");
  drives_ = dir_.File("drives");
  home_ = dir_.File("home");
  sysfs_ = dir_.File("sysfs");
  // Logs and Options are removed after the copy, so each test starts without earlier logs or saved
  // options and WaitForLog counts only this run's records.
  fs::copy(VELLORAN_BINARY_DIR "/app", app_, fs::copy_options::recursive);
  fs::copy_file(Program, app_ + "/Velloran", fs::copy_options::overwrite_existing);
  fs::remove_all(app_ + "/Logs");
  fs::remove_all(app_ + "/Options");
  for (const auto& folder : {drives_, home_, sysfs_}) fs::create_directories(folder);
  // A user who keeps detailed logs: the log tells the tests when a transfer has ended.
  TOptions options;
  options.SetFolderPath(app_ + "/Options/");
  options.Data.SetLogsLavel(2);
  // Throws when the options cannot be written, so no test runs with options other than these.
  if (!options.Save()) throw std::runtime_error("cannot write the options into " + app_);
}

WizardDesktop::~WizardDesktop() { testsupport::ChildStop(program_); }

void WizardDesktop::Start() {
  // Shell-quotes the paths; output and errors go to program.out, which Output and the start
  // failure message read.
  program_ = testsupport::ChildStart(
      "env DISPLAY=" + display_.Name() + " HOME=" + ShellQuote(home_) + " LC_ALL=C.UTF-8 LANG=en_US.UTF-8" +
      " VELLORAN_VIRTUAL_DRIVES=" + ShellQuote(drives_) + " VELLORAN_SYSFS_ROOT=" + ShellQuote(sysfs_) + " " +
      ShellQuote(app_ + "/Velloran") + " >" + ShellQuote(dir_.File("program.out")) + " 2>&1");
  // The id found here is the default target of Click, so Start must come before any click without
  // a window.
  wizard_ = Window("Kestrova Velloran", 30);
  if (wizard_.empty()) {
    throw std::runtime_error("the wizard's window did not show on " + display_.Name() + ": " +
                             testsupport::ReadFileBytes(dir_.File("program.out")) + Log());
  }
}

bool WizardDesktop::Ended(int* status) {
  if (program_ > 0) {
    int raw = 0;
    if (waitpid(program_, &raw, WNOHANG) == program_) {
      // A normal exit keeps its code, and a death by signal becomes 128 plus the signal (signal 9
      // gives 137). Setting program_ to -1 means later calls return the kept status without
      // calling waitpid again.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      program_ = -1;
    }
  }
  if (status != nullptr) *status = status_;
  return program_ <= 0;
}

bool WizardDesktop::WaitEnded(int seconds) {
  // 50 polls of 20 ms per second, so WaitEnded(20) checks up to 1000 times and then once more.
  for (int i = 0; i < seconds * 50; ++i) {
    if (Ended()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Ended();
}

std::string WizardDesktop::Window(const std::string& Title, int Seconds) {
  for (int i = 0; i < Seconds * 10; ++i) {
    std::string found;
    // The ^ and $ anchors make only a whole-title match count, and head keeps the first id.
    testsupport::RunCommand("LC_ALL=C.UTF-8 DISPLAY=" + display_.Name() + " xdotool search --name " +
                                ShellQuote("^" + Title + "$") + " 2>/dev/null | head -1",
                            &found);
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    if (!found.empty()) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

std::string WizardDesktop::WindowName(const std::string& window) {
  std::string name;
  testsupport::RunCommand("LC_ALL=C.UTF-8 DISPLAY=" + display_.Name() + " xdotool getwindowname " + window,
                          &name);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

void WizardDesktop::Click(int x, int y, const std::string& window) {
  testsupport::RunCommand("DISPLAY=" + display_.Name() + " xdotool mousemove --window " +
                          (window.empty() ? wizard_ : window) + " " + std::to_string(x) + " " +
                          std::to_string(y) + " click 1");
  Settle(150);
}

void WizardDesktop::ClickFromCorner(int left, int up, const std::string& window) {
  std::string geometry;
  testsupport::RunCommand("DISPLAY=" + display_.Name() + " xdotool getwindowgeometry --shell " + window,
                          &geometry);
  const auto field = [&](const std::string& name) {
    const size_t at = geometry.find(name + "=");
    // Reads NAME=value from the --shell output, and 0 when the name is missing. With WIDTH=400,
    // HEIGHT=150, left 28 and up 23, the click lands at 372, 127.
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + name.size() + 1);
  };
  Click(field("WIDTH") - left, field("HEIGHT") - up, window);
}

void WizardDesktop::Type(const std::string& text) {
  testsupport::RunCommand("DISPLAY=" + display_.Name() + " xdotool type --delay 2 " + ShellQuote(text));
  Settle(100);
}

void WizardDesktop::Key(const std::string& keys) {
  testsupport::RunCommand("DISPLAY=" + display_.Name() + " xdotool key " + keys);
  Settle(150);
}

void WizardDesktop::Settle(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WizardDesktop::Screenshot(const std::string& path) {
  testsupport::RunCommand("DISPLAY=" + display_.Name() + " import -window root " + ShellQuote(path));
}

std::string WizardDesktop::Log() {
  std::string text;
  std::error_code error;
  if (!fs::is_directory(app_ + "/Logs", error)) return text;
  for (const auto& entry :
       fs::directory_iterator(app_ + "/Logs", std::filesystem::directory_options::skip_permission_denied)) {
    const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
    // Drops the first two bytes of each file and decodes the rest as UTF-16LE; files shorter than
    // two bytes add nothing.
    if (bytes.size() >= 2) text += platform::Utf16LEBytesToUtf8(bytes.data() + 2, bytes.size() - 2);
  }
  return text;
}

bool WizardDesktop::WaitForLog(const std::string& text, int seconds, int count) {
  for (int i = 0; i < seconds * 10; ++i) {
    std::error_code error;
    int found = 0;
    if (fs::exists(app_ + "/Logs", error)) {
      const std::string log = Log();
      // Restarts one byte after each hit, so a count of 2 waits for a second record, such as the
      // one after a backup and then a restore.
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    }
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}
