// velloran-cli restoring one image onto several targets at once: every target gets the whole drive whatever
// its size, targets that must not or cannot be written stop the run before anything is written, and the
// stop request stops every target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CliTestRun.h"
#include "TransferTestVolumes.h"
#include "cli/CliArgumentsClass.h"
#include "cli/CliCommandsClass.h"
#include "cli/CliServicesClass.h"
#include "platform/SystemDisk.h"
#include "support/FatImageBuilder.h"
#include "support/FaultyDisk.h"
#include "support/LoopDevice.h"
#include "support/TempDir.h"

using clitest::Cli;
using clitest::CliInterrupted;
using clitest::CliRun;
using clitest::CliTerminal;
using clitest::ManyFilesDrive;
using clitest::TerminalLines;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ReadFileBytes;
using testsupport::ReadRange;
using testsupport::ShellQuote;
using testsupport::TempDir;
using namespace transfertest;

namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool Untouched(const std::string& disk) { return ReadRange(disk, 0, 1 << 20) == std::string(1 << 20, '\0'); }

class CliTargetsRestore : public ::testing::Test {
 protected:
  // A filled FAT32 source behind a partition at sector 2048, and its image.
  std::string Image() {
    FatImageOptions o;
    o.VolumeBytes = 40ull << 20;
    FatImageBuilder drive(dir.File("source.img"), o);
    SourceFill(drive, 32);
    source = drive.ImagePath();
    const std::string image = dir.File("image.qimg");
    const CliRun backup = Cli("backup " + source + " " + image);
    EXPECT_EQ(backup.status, 0) << backup.err;
    return image;
  }

  std::string Target(const std::string& name, uint64_t bytes) {
    const std::string path = dir.File(name);
    BlankDisk(path, bytes);
    return path;
  }

  // The target holds the source's whole drive.
  void ExpectWholeDrive(const std::string& target) { transfertest::ExpectWholeDrive(source, target, 32); }

  TempDir dir;
  std::string source;
};

TEST_F(CliTargetsRestore, FourTargetsOfFourSizesEachGetTheWholeDrive) {
  const std::string image = Image();
  const uint64_t sourceBytes = std::filesystem::file_size(source);
  const std::vector<std::string> targets = {
      Target("smaller.img", 38ull << 20), Target("equal.img", sourceBytes), Target("larger.img", 64ull << 20),
      Target("largest.img", 200ull << 20)};
  std::string arguments = "restore " + image;
  for (const std::string& target : targets) arguments += " " + target;
  const CliRun restore = Cli(arguments);
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_NE(restore.err.find("velloran-cli: 4 of 4 targets restored\n"), std::string::npos) << restore.err;

  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // Not a terminal: one line per target and phase, then the target's summary line.
    EXPECT_NE(restore.err.find(target + ": 100.0% Finished\n"), std::string::npos) << restore.err;
    const size_t summary = restore.err.find("  " + target + " ");
    ASSERT_NE(summary, std::string::npos) << restore.err;
    EXPECT_NE(restore.err.find(" restored ", summary), std::string::npos) << restore.err;
    ExpectWholeDrive(target);
  }
  // The volumes follow the drives' sizes.
  EXPECT_LT(FirstPartition(targets[0]).Bytes, FirstPartition(source).Bytes);
  EXPECT_GT(FirstPartition(targets[3]).Bytes, FirstPartition(targets[2]).Bytes);
}

// In this process, through the command's own code, so that the fifth target's writes can fail.
TEST_F(CliTargetsRestore, ATargetFailingMidwayIsReportedWhileTheOthersSucceed) {
  const std::string image = Image();
  TCliArguments arguments;
  arguments.Command = TCliCommand::Restore;
  arguments.Paths = {image,
                     Target("smaller.img", 38ull << 20),
                     Target("equal.img", std::filesystem::file_size(source)),
                     Target("larger.img", 64ull << 20),
                     Target("largest.img", 200ull << 20),
                     Target("failing.img", 64ull << 20)};
  const std::string& failing = arguments.Paths[5];
  // A sector well inside the file data of a 64 MiB drive: behind the partition's reserved sectors and its
  // two tables of about 1,000 sectors each, after some 1.5 MiB of files.
  testsupport::FaultPlan plan;
  plan.WriteFailSector = 2048 + 32 + 2 * 1010 + 3000;
  testsupport::FaultyDisk faulty(failing, plan);
  int status = -1;
  std::string err;
  {
    TCliServices services(0);
    ::testing::internal::CaptureStderr();
    status = CliRestore(arguments);
    err = ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(status, 1) << err;
  EXPECT_NE(err.find("velloran-cli: 4 of 5 targets restored\n"), std::string::npos) << err;
  const size_t summary = err.find("  " + failing + " ");
  ASSERT_NE(summary, std::string::npos) << err;
  EXPECT_NE(err.find(" failed ", summary), std::string::npos) << err;
  EXPECT_NE(err.find("  " + failing + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
  for (size_t i = 1; i < 5; ++i) {
    SCOPED_TRACE(arguments.Paths[i]);
    EXPECT_NE(err.find(" restored ", err.find("  " + arguments.Paths[i] + " ")), std::string::npos) << err;
    ExpectWholeDrive(arguments.Paths[i]);
  }
  // The failing drive's write came midway: its table and folders were written, but not all its files.
  EXPECT_EQ(FirstPartition(failing).Bytes, FirstPartition(arguments.Paths[3]).Bytes);
  EXPECT_NE(TreeSnapshot(FirstPartition(failing)), TreeSnapshot(FirstPartition(source)));
}

// In this process too, so that one target's writes can stall as on a stick that stops answering: the others
// finish and are reported while it is still busy, the run says it waits for it, and ends once it answers.
TEST_F(CliTargetsRestore, ATargetThatStopsAnsweringHoldsNoneOfTheOthersBack) {
  const std::string image = Image();
  TCliArguments arguments;
  arguments.Command = TCliCommand::Restore;
  arguments.Paths = {image, Target("one.img", 64ull << 20), Target("two.img", 80ull << 20),
                     Target("stalled.img", 64ull << 20)};
  const std::string& stalled = arguments.Paths[3];
  testsupport::FaultPlan plan;
  plan.StallWriteSector = 2048 + 32 + 2 * 1010 + 3000;
  testsupport::FaultyDisk faulty(stalled, plan);
  ::testing::internal::CaptureStderr();
  auto run = std::async(std::launch::async, [&] {
    const TCliServices services(0);
    return CliRestore(arguments);
  });
  // What the run has said so far.
  const auto said = [] { return ReadFileBytes("/proc/self/fd/2"); };
  const std::string waiting = "velloran-cli: waiting for " + stalled + "; Ctrl-C stops it\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (said().find(waiting) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string before = said();
  const bool busy = run.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  faulty.SetPlan({});
  const int status = run.get();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(busy);
  const size_t waited = before.find(waiting);
  ASSERT_NE(waited, std::string::npos) << before;
  for (size_t i = 1; i < 3; ++i) {
    const size_t reported = before.find(arguments.Paths[i] + ": restored (");
    EXPECT_LT(reported, waited) << before;
  }
  EXPECT_EQ(before.find(stalled + ": restored ("), std::string::npos) << before;
  // The stick answered again: its restore went on and is whole.
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("velloran-cli: 3 of 3 targets restored\n"), std::string::npos) << err;
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(arguments.Paths[i]);
    ExpectWholeDrive(arguments.Paths[i]);
  }
}

// On a terminal, the busy-drive question of one target stays whole: the bars keep off it while it waits for
// the answer and come back below it.
TEST_F(CliTargetsRestore, OnATerminalTheBarsKeepOffABusyDriveQuestion) {
  const std::string image = Image();
  const std::string file = Target("file.img", 64ull << 20);
  const std::string held = Target("held.img", 64ull << 20);
  std::string loop;
  if (geteuid() != 0 || testsupport::RunCommand("losetup -f --show " + ShellQuote(held), &loop) != 0)
    GTEST_SKIP() << "needs a loop device";
  loop.erase(loop.find_last_not_of('\n') + 1);
  // Another program has the loop device to itself, so the restore asks.
  const int holder = open(loop.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  EXPECT_GE(holder, 0);
  constexpr size_t kLines = 40;
  CliTerminal terminal("restore " + image + " " + file + " " + loop + " --yes", 120, kLines);
  const bool asked = terminal.WaitFor("[R] ");
  const size_t shown = terminal.Shown().size();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(terminal.Shown().size(), shown) << "drawn while the question waits";
  close(holder);
  terminal.Type("r\r");
  const CliRun run = terminal.Finish();
  testsupport::RunCommand("losetup -d " + ShellQuote(loop));
  ASSERT_TRUE(asked) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = TerminalLines(run.err, kLines);
  std::string screen;
  for (const std::string& line : lines) screen += line + "\n";
  // The question, its two lines of text and its answer, one below the other; the bars, finished, below.
  const auto lineOf = [&](const std::string& start, size_t from) {
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind(start, 0) == 0) return i;
    }
    return lines.size();
  };
  const size_t question = lineOf(loop + ": ", 0);
  const size_t answer = lineOf("[R] ", 0);
  ASSERT_LT(answer, lines.size()) << screen;
  EXPECT_EQ(answer, question + 3) << screen;
  EXPECT_EQ(lines[answer].back(), 'r') << screen;
  for (const std::string& target : {file + " [", loop + " "}) {
    const size_t bar = lineOf(target, answer);
    ASSERT_LT(bar, lines.size()) << screen;
    EXPECT_NE(lines[bar].find("100.0% Finished"), std::string::npos) << screen;
  }
  EXPECT_NE(screen.find("velloran-cli: 2 of 2 targets restored\n"), std::string::npos) << screen;
  ExpectWholeDrive(file);
  ExpectWholeDrive(held);
}

// A terminal of fewer lines than targets cannot have the cursor go back over one bar per target: one row
// stands for them all, redrawn in place.
TEST_F(CliTargetsRestore, OnATerminalOfFewerLinesThanTargetsOneRowShowsThemAll) {
  const std::string image = Image();
  std::string arguments = "restore " + image;
  std::vector<std::string> targets;
  for (int i = 0; i < 5; ++i) {
    targets.push_back(Target("t" + std::to_string(i) + ".img", 64ull << 20));
    arguments += " " + targets.back();
  }
  constexpr size_t kLines = 4;
  CliTerminal terminal(arguments, 120, kLines);
  const CliRun run = terminal.Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = TerminalLines(run.err, kLines);
  std::string screen;
  size_t rows = 0;
  for (const std::string& line : lines) {
    screen += line + "\n";
    if (line.find("] ") != std::string::npos && line.find("[") != std::string::npos) ++rows;
  }
  EXPECT_EQ(rows, 1u) << screen;
  EXPECT_NE(screen.find(" 5 targets; furthest behind: "), std::string::npos) << screen;
  for (const std::string& target : targets) EXPECT_EQ(Count(screen, target + ": restored ("), 1u) << screen;
  EXPECT_NE(screen.find("velloran-cli: 5 of 5 targets restored\n"), std::string::npos) << screen;
}

TEST_F(CliTargetsRestore, TargetsThatMustNotBeWrittenStopTheRunBeforeAnyIsWritten) {
  const std::string image = Image();
  const std::string a = Target("a.img", 64ull << 20);
  const std::string b = Target("b.img", 64ull << 20);
  std::filesystem::create_directory(dir.File("sub"));
  std::filesystem::create_symlink(a, dir.File("link.img"));
  struct Case {
    const char* what;
    std::string targets;
    std::string message;
    // Another image than the one of the other cases.
    std::string image = "";
  };
  std::vector<Case> cases = {
      {"the same file twice", a + " " + b + " " + a, a + " and " + a + " are the same disk"},
      {"through another path", a + " " + dir.File("sub/../a.img"),
       a + " and " + dir.File("sub/../a.img") + " are"},
      {"through a symbolic link", dir.File("link.img") + " " + a, " and " + a + " are the same disk"},
      {"the image's own file", a + " " + image, image + ": the image cannot be restored over itself"},
      {"a folder", a + " " + dir.File("sub"), "neither a block device nor a disk image file"},
      {"a missing file", b + " " + dir.File("none.img"), "No such file or directory"},
  };
  std::string systemDisk, why;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
    const std::string node = "/dev/" + entry.path().filename().string();
    if (systemDisk.empty() && platform::DiskHoldsRunningSystem(node, why)) systemDisk = node;
  }
  if (!systemDisk.empty())
    cases.push_back({"the system disk", a + " " + systemDisk, "holds the running system"});
  {
    // A loop device over a target file is that target under another name, and so is its partition. The
    // loop devices are detached at the end of this block.
    const testsupport::LoopDevice loopOverB(b);
    const std::string& loop = loopOverB.Path();
    if (!loop.empty()) {
      cases.push_back(
          {"a loop device over a target", b + " " + loop, b + " and " + loop + " are the same disk"});
    }
    // A disk whose file system holds the image.
    const std::string holder = dir.File("holder");
    std::filesystem::create_directory(holder);
    BlankDisk(dir.File("holder.img"), 16ull << 20);
    const int formatted = testsupport::RunCommand("mkfs.ext2 -q " + ShellQuote(dir.File("holder.img")));
    const testsupport::LoopDevice holderDevice(dir.File("holder.img"));
    const std::string& holderLoop = holderDevice.Path();
    if (formatted == 0 && !holderLoop.empty()) {
      if (testsupport::RunCommand("mount " + holderLoop + " " + ShellQuote(holder) + " 2>/dev/null") == 0 &&
          testsupport::RunCommand("cp " + ShellQuote(image) + " " + ShellQuote(holder)) == 0) {
        cases.push_back({"the disk that holds the image", a + " " + holderLoop,
                         holderLoop + " holds the image", holder + "/image.qimg"});
      }
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const CliRun run = Cli("restore " + (c.image.empty() ? image : c.image) + " " + c.targets + " --yes");
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was written to any target"), std::string::npos) << run.err;
    }
    if (!holderLoop.empty()) testsupport::RunCommand("umount " + ShellQuote(holder) + " 2>/dev/null");
  }

  // Root may write any file, so the program runs as nobody; anyone else is refused a read-only file.
  using std::filesystem::perms;
  std::filesystem::permissions(dir.Path(), perms::owner_all | perms::group_read | perms::group_exec |
                                               perms::others_read | perms::others_exec);
  std::filesystem::permissions(
      a, perms::owner_all | perms::group_all | perms::others_read | perms::others_write);
  std::filesystem::permissions(b, perms::owner_read | perms::group_read | perms::others_read);
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  std::string err;
  const int status =
      testsupport::RunCommand(asUser + VELLORAN_BINARY_DIR "/velloran-cli restore " + ShellQuote(image) +
                                  " " + ShellQuote(a) + " " + ShellQuote(b) + " 2>&1 </dev/null",
                              &err);
  EXPECT_EQ(status, 2) << err;
  EXPECT_NE(err.find(b + ": permission denied"), std::string::npos) << err;
  for (const std::string& target : {a, b}) EXPECT_TRUE(Untouched(target)) << target;
}

TEST_F(CliTargetsRestore, ATargetTooSmallForTheImageRefusesTheWholeRun) {
  const std::string image = Image();
  const std::string fits = Target("fits.img", 64ull << 20);
  const std::string tiny = Target("tiny.img", 20ull << 20);
  const CliRun run = Cli("restore " + image + " " + fits + " " + tiny);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("  " + tiny + ": The drive " + tiny), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  " + fits + ": " + tiny + " cannot be restored, so no target is written"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("velloran-cli: 0 of 2 targets restored\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" not written "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" refused "), std::string::npos) << run.err;
  EXPECT_TRUE(Untouched(fits));
}

TEST_F(CliTargetsRestore, CtrlCStopsEveryTarget) {
  const std::string drive = ManyFilesDrive(dir, 12);
  // Small frames make the restore long enough to be stopped in the middle.
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + drive + " " + image + " --frame-size 4096").status, 0);
  const std::vector<std::string> targets = {Target("one.img", 64ull << 20), Target("two.img", 80ull << 20)};
  const CliRun run =
      CliInterrupted("restore " + image + " " + targets[0] + " " + targets[1], "Restoring files");
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    // Said when the target ended, and in its summary line.
    EXPECT_EQ(Count(run.err, target + ": stopped, incomplete ("), 1u) << run.err;
    const size_t summary = run.err.find("  " + target + " ");
    ASSERT_NE(summary, std::string::npos) << run.err;
    EXPECT_NE(run.err.substr(summary, run.err.find('\n', summary) - summary).find(" stopped, incomplete "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("  " + target + ": The restore was stopped: the drive is incomplete."),
              std::string::npos)
        << run.err;
    // What was written is on the drive and consistent.
    std::string report;
    EXPECT_EQ(Fsck(FirstPartition(target), &report), 0) << report;
  }
}

}  // namespace
