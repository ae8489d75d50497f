// Vidodivi end to end under a virtual display, through its real event loop with real input (xdotool): a
// self-extracting image made by velloran-cli and renamed restores onto a virtual drive, the bare module
// ends in the error dialog, and unplugging a virtual drive refreshes the list. Screenshots of the window in
// English and Russian go to build/screenshots/.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "RestoreOptionsFile.h"
#include "TransferTestVolumes.h"
#include "support/TempDir.h"
#include "support/VirtualDisplay.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using testsupport::BlankDisk;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using namespace transfertest;

const std::string kModule = VELLORAN_BINARY_DIR "/app/RedarOvu/Kestrova/SFX/Vidodivi.exe";
const std::string kScreenshots = VELLORAN_BINARY_DIR "/screenshots";

pid_t Spawn(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment) {
  std::vector<std::string> env(Environment);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> argv;
  for (const std::string& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
  return pid;
}

// True once the process has ended within the time given.
bool Ended(pid_t Pid, std::chrono::seconds Limit) {
  for (auto end = std::chrono::steady_clock::now() + Limit; std::chrono::steady_clock::now() < end;) {
    int status = 0;
    if (waitpid(Pid, &status, WNOHANG) == Pid) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

class VidodiviWindow : public ::testing::Test {
 protected:
  VidodiviWindow() {
    std::filesystem::create_directories(dir.File("drives"));
    std::filesystem::create_directories(dir.File("sysfs"));
    std::filesystem::create_directories(kScreenshots);
  }
  ~VidodiviWindow() override {
    if (program != 0) {
      kill(program, SIGKILL);
      Ended(program, 5s);
    }
  }

  int X(const std::string& Command, std::string* Output = nullptr) {
    return RunCommand("DISPLAY=" + display.Name() + " " + Command + " 2>/dev/null", Output);
  }
  // The id of a window shown besides the restore window (a dialog), waiting up to Limit; empty when none
  // came.
  std::string DialogWait(std::chrono::seconds Limit) {
    for (auto end = std::chrono::steady_clock::now() + Limit; std::chrono::steady_clock::now() < end;) {
      std::string ids;
      X("xdotool search --onlyvisible --name .", &ids);
      for (size_t at = 0; at < ids.size();) {
        const size_t line = ids.find('\n', at);
        const std::string id = ids.substr(at, line - at);
        if (!id.empty() && id != window) return id;
        at = line == std::string::npos ? ids.size() : line + 1;
      }
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }
  // The id of the first window whose title contains Title, waiting up to Limit; empty when none came.
  std::string WindowWait(const std::string& Title, std::chrono::seconds Limit = 30s) {
    for (auto end = std::chrono::steady_clock::now() + Limit; std::chrono::steady_clock::now() < end;) {
      std::string id;
      if (X("xdotool search --name " + ShellQuote(Title), &id) == 0 && !id.empty())
        return id.substr(0, id.find('\n'));
      std::this_thread::sleep_for(200ms);
    }
    return {};
  }
  void Click(const std::string& Window, int Left, int Top) {
    X("xdotool mousemove --window " + Window + " " + std::to_string(Left) + " " + std::to_string(Top) +
      " click 1");
  }
  void Key(const std::string& Window, const std::string& Name) {
    X("xdotool windowfocus --sync " + Window + " key " + Name);
  }
  void Screenshot(const std::string& Name) {
    X("import -window root " + ShellQuote(kScreenshots + "/" + Name));
  }

  void Start(const std::string& Program, const std::vector<std::string>& Environment = {}) {
    // An empty stand-in for sysfs: the window lists the virtual drives alone and hears no kernel events, so
    // that loop devices which other tests attach meanwhile cannot join a burst of its own device changes.
    std::vector<std::string> env{"DISPLAY=" + display.Name(), "VELLORAN_VIRTUAL_DRIVES=" + dir.File("drives"),
                                 "VELLORAN_SYSFS_ROOT=" + dir.File("sysfs"), "TMPDIR=" + dir.Path()};
    env.insert(env.end(), Environment.begin(), Environment.end());
    program = Spawn({Program}, env);
    ASSERT_NE(program, 0);
    window = WindowWait("Self Extracting Image", 120s);
    ASSERT_FALSE(window.empty());
  }
  // Burn, pressed until the search has ended and a dialog answers.
  std::string Burn() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Click(window, kBurnLeft, kBurnTop);
      const std::string answer = DialogWait(2s);
      if (!answer.empty()) return answer;
    }
    return {};
  }
  void Exit() {
    Click(window, kExitLeft, kExitTop);
    EXPECT_TRUE(Ended(program, 60s));
    program = 0;
  }

  static constexpr int kBurnLeft = 340;
  static constexpr int kBurnTop = 299;
  static constexpr int kExitLeft = 452;
  static constexpr int kExitTop = 299;
  testsupport::TempDir dir;
  testsupport::VirtualDisplay display;
  pid_t program = 0;
  std::string window;
};

TEST_F(VidodiviWindow, ARenamedSelfExtractingImageRestoresOntoTheDriveChosen) {
  testsupport::FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  testsupport::FatImageBuilder source(dir.File("source.img"), o);
  SourceFill(source, 32);
  ASSERT_EQ(RunCommand(VELLORAN_BINARY_DIR "/velloran-cli backup " + ShellQuote(source.ImagePath()) + " " +
                       ShellQuote(dir.File("stick.exe")) + " --self-extracting 2>/dev/null"),
            0);
  const std::string image = dir.File("Restore my stick");
  std::filesystem::rename(dir.File("stick.exe"), image);
  // A stick that holds a volume already, so the window asks before it erases it.
  testsupport::FatImageOptions t;
  t.FatBits = 16;
  t.VolumeBytes = 30ull << 20;
  testsupport::FatImageBuilder target(dir.File("drives/target.img"), t);
  target.AddFile("::/old.txt", "what the stick held before");
  std::filesystem::resize_file(target.ImagePath(), 64ull << 20);

  Start(image);
  std::this_thread::sleep_for(1s);
  Screenshot("vidodivi-en.png");
  const std::string question = Burn();
  ASSERT_FALSE(question.empty());
  ASSERT_FALSE(WindowWait("Replace everything on the drive?", 1s).empty());
  Key(question, "Return");
  const std::string done = WindowWait("All operations completed OK", 300s);
  ASSERT_FALSE(done.empty());
  // Its only button, OK, answers Escape.
  Key(done, "Escape");
  EXPECT_TRUE(WindowWait("All operations completed OK", 1s).empty());
  Screenshot("vidodivi-done.png");
  Exit();

  // The stick's old volume gave way to a sound one with the source's files; that it holds all of the source
  // is for the engine's round-trip tests to tell.
  const DiskVolume restored = FirstPartition(target.ImagePath());
  std::string report;
  EXPECT_EQ(Fsck(restored, &report), 0) << report;
  EXPECT_EQ(restored.Type, FirstPartition(source.ImagePath()).Type);
  EXPECT_EQ(Mtools(restored, "mtype", "::/readme.txt"), "Velloran test volume\r\n");
  int status = -1;
  testsupport::Mtools(restored.Image, restored.Offset, "mtype", "::/old.txt", &status);
  EXPECT_NE(status, 0);
}

TEST_F(VidodiviWindow, TheBareModuleRefreshesItsListAndEndsBurnInTheErrorDialog) {
  const std::string module = dir.File("Vidodivi.exe");
  std::filesystem::copy_file(kModule, module);
  // The log on at its most detailed, so that the device change shows in it; Russian.
  ASSERT_TRUE(RestoreOptionsWrite(module, true, 2, 1049));
  BlankDisk(dir.File("drives/a.img"), 64ull << 20);
  BlankDisk(dir.File("drives/b.img"), 32ull << 20);
  Start(module);
  std::this_thread::sleep_for(1s);
  Screenshot("vidodivi-ru.png");
  // Unplugged while idle: the window hears of it and searches again.
  std::filesystem::remove(dir.File("drives/b.img"));
  std::string log;
  for (int i = 0; i < 50 && log.find("0x00008004") == std::string::npos; ++i) {
    std::this_thread::sleep_for(200ms);
    RunCommand("cat " + ShellQuote(dir.Path()) + "/Vidodivi.exe\\ * | iconv -f UTF-16LE -t UTF-8", &log);
  }
  EXPECT_NE(log.find("0x00008004"), std::string::npos) << log;
  const std::string error = Burn();
  ASSERT_FALSE(error.empty());
  std::this_thread::sleep_for(500ms);
  Screenshot("vidodivi-error-ru.png");
  Key(error, "Return");
  Exit();
}

}  // namespace
