// velloran-cli as a user runs it: its command line, exit statuses, progress lines, reports, and whole
// transfers between disk image files, including self-extracting images.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "CliTestRun.h"
#include "cli/CliDiskClass.h"
#include "platform/LittleEndian.h"
#include "platform/SystemDisk.h"
#include "support/EnvScope.h"
#include "support/FatImageBuilder.h"
#include "support/ImageEditor.h"
#include "support/LittleEndianBytes.h"
#include "support/LoopDevice.h"
#include "support/TempDir.h"
#include "transfer/TransferClassHeaders.h"

using clitest::Cli;
using clitest::CliInterrupted;
using clitest::CliProcess;
using clitest::CliRun;
using clitest::ManyFilesDrive;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::ImageEditor;
using testsupport::Le32Bytes;
using testsupport::Le64Bytes;
using testsupport::Mtools;
using testsupport::PatternBytes;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using testsupport::WriteRange;

namespace {

// Each test of this fixture gets its own temporary folder, dir, holding the drives, images and
// program copies it makes.
class VelloranCli : public ::testing::Test {
 protected:
  // A FAT32 drive with a few folders and files, two of them equal.
  std::string Source() {
    FatImageOptions o;
    // A 40 MiB volume; Source's image starts it at byte 1048576, sector 2048, as info reports, so
    // the whole drive file is 42991616 bytes.
    o.VolumeBytes = 40ull << 20;
    FatImageBuilder source(dir.File("source.img"), o);
    source.MakeFolder("::/Папка");
    source.AddFile("::/Папка/big.bin", PatternBytes(1200000, 1), 1589000000);
    // The same pattern and seed as big.bin, so the two files hold equal contents, and the backup
    // stores that content once.
    source.AddFile("::/copy of big.bin", PatternBytes(1200000, 1), 1589000000);
    source.AddFile("::/note.txt", "note", 1589000000);
    return source.ImagePath();
  }

  // A copy of the program in a folder of its own, with the folder for its restore module beside it.
  std::string ProgramCopy() {
    const std::string program = dir.File("app/velloran-cli");
    // The module's folder is made empty so each test chooses whether a module is there; the path's
    // part before its last slash is the folder.
    std::filesystem::create_directories(ModulePath(program).substr(0, ModulePath(program).rfind('/')));
    std::filesystem::copy_file(VELLORAN_BINARY_DIR "/velloran-cli", program);
    return program;
  }
  // Where that copy takes the restore module of a self-extracting image from.
  static std::string ModulePath(const std::string& program) {
    // The module is looked for beside the program, so a copy of the program in dir lets a test add
    // or remove it without touching the built tree.
    return program.substr(0, program.rfind('/')) + "/RedarOvu/Kestrova/SFX/Vidodivi.exe";
  }

  TempDir dir;
};

TEST(VelloranCliUsage, BadCommandLinesEndWithStatus2) {
  // Each line must be refused as bad usage with status 2 and a message starting with the program's
  // name: missing or extra operands, unknown commands and options, frame sizes of 0, lots, 4095
  // and 16777152, and options given to a command that refuses them, such as --yes to backup or
  // --self-extracting with a .qimg image.
  const char* const lines[] = {
      "",
      "copy a b",
      "backup only-one.img",
      "restore a.qimg",
      "backup a.img b.qimg --frame-size 0",
      "backup a.img b.qimg --frame-size lots",
      "backup a.img b.qimg --frame-size 4095",
      "backup a.img b.qimg --frame-size 16777152",
      "info a.qimg --log-level 3",
      "backup a.img b.qimg --yes",
      "restore a.qimg b.img --no-encryption",
      "backup a.img b.qimg --self-extracting",
      "backup a.img b.exe",
      "verify a.qimg --unknown",
      "drives extra",
      "drives --yes",
      "info a.qimg --all",
      "verify a.qimg --json",
  };
  for (const char* line : lines) {
    const CliRun run = Cli(line);
    EXPECT_EQ(run.status, 2) << line;
    EXPECT_NE(run.err.find("velloran-cli: "), std::string::npos) << line;
  }
}

TEST(VelloranCliUsage, HelpAndVersion) {
  const CliRun help = Cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("velloran-cli restore IMAGE TARGET [TARGET...] [--yes]"), std::string::npos);
  const CliRun version = Cli("--version");
  EXPECT_EQ(version.status, 0);
  // rfind at position 0 checks that the version line starts with the program's name.
  EXPECT_EQ(version.out.rfind("velloran-cli ", 0), 0u);
}

TEST(VelloranCliUsage, MissingInputsEndWithStatus2) {
  TempDir dir;
  // A source that does not exist is bad usage, not a failed backup.
  EXPECT_EQ(Cli("backup " + dir.File("none.img") + " " + dir.File("x.qimg")).status, 2);
  for (const char* command : {"info ", "verify "}) {
    EXPECT_EQ(Cli(command + dir.File("none.qimg")).status, 2);
    // Reading a missing image must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("none.qimg")));
  }
  BlankDisk(dir.File("target.img"), 1 << 20);
  const CliRun restore = Cli("restore " + dir.File("none.qimg") + " " + dir.File("target.img"));
  EXPECT_EQ(restore.status, 2);
  EXPECT_NE(restore.err.find("does not exist"), std::string::npos) << restore.err;
  // A failed restore must not create the missing image either, and it names the condition on
  // standard error.
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.qimg")));
  WriteFileBytes(dir.File("junk.qimg"), PatternBytes(100000, 3));
  // A file of pattern bytes is no image at all, which counts as bad usage too.
  EXPECT_EQ(Cli("verify " + dir.File("junk.qimg")).status, 2);
}

TEST_F(VelloranCli, BackupInfoVerifyRestore) {
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  // Cli sends standard error to a file, so the program sees no terminal there.
  const CliRun backup = Cli("backup " + source + " " + image);
  ASSERT_EQ(backup.status, 0) << backup.err;
  // Not a terminal: one line per phase, no redrawn bar.
  EXPECT_EQ(backup.err.find('\r'), std::string::npos);
  EXPECT_NE(backup.err.find("Discovering files and folders\n"), std::string::npos) << backup.err;
  EXPECT_NE(backup.err.find("100.0% Finished\n"), std::string::npos) << backup.err;

  const CliRun info = Cli("info " + image);
  ASSERT_EQ(info.status, 0) << info.err;
  for (const char* line :
       {"Scrambled:    yes", "Partition:    type 0x0C, first sector 2048", "Folders:      1\n",
        "Files:        2 distinct contents", "Preferences:  3 paths", "Frames:       4\n",
        "File bytes:   2400004\n", "Stored bytes: 1200004 (deduplication saved 1200000)",
        "905 FramesCollection.bin", "1001 ShortNamesCollection.bin", "Short names:  4 kept\n",
        "1000 SealCollection.bin", "Seal:         holds\n",
        "Boot loader:  plain FAT boot sector\n", "Volume label: none\n", "Serial:       "}) {
    // The counts follow from Source: two 1,200,000 byte files plus the 4-byte note make 2,400,004
    // file bytes, and storing the equal contents once leaves 1,200,004 stored, a saving of
    // 1,200,000. "Preferences: 3 paths" counts the three files.
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
  const CliRun verify = Cli("verify " + image);
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_NE(verify.out.find("4 frames and 2 file contents checked, 0 problems"), std::string::npos)
      << verify.out;

  const std::string target = dir.File("target.img");
  // A 64 MiB blank target, larger than the 41 MiB source drive.
  BlankDisk(target, 64ull << 20);
  const CliRun restore = Cli("restore " + image + " " + target);
  ASSERT_EQ(restore.status, 0) << restore.err;
  // The file under the non-ASCII folder name comes back byte for byte from the volume at offset
  // 1048576.
  EXPECT_EQ(Mtools(target, 1048576, "mtype", "'::/Папка/big.bin'"), PatternBytes(1200000, 1));
}

TEST_F(VelloranCli, DrivesListsVirtualDrivesAndMarksTheSystemDisk) {
  const std::string source = Source();
  BlankDisk(dir.File("blank.img"), 8ull << 20);
  // Every drive file in dir is listed as a virtual USB drive: source.img and blank.img here.
  testsupport::EnvScope env({{"VELLORAN_VIRTUAL_DRIVES", dir.Path().c_str()}});
  const CliRun usb = Cli("drives");
  ASSERT_EQ(usb.status, 0) << usb.err;
  // The listing names each drive by its canonical path, so the expected lines use it too.
  const std::string sourcePath = std::filesystem::canonical(source).string();
  // 41.00 Mb is the whole source drive, the 40 MiB volume plus its first MiB; D: is the letter
  // given to that volume. The blank drive has no partition, so it shows no volumes.
  for (const std::string& line :
       {sourcePath + ": Virtual USB drive source.img\n",
        std::string("    interface USB, 41.00 Mb (42991616 bytes)\n"),
        std::string("    D:\\  no label, FAT32, 40.00 Mb (41943040 bytes)\n"),
        std::filesystem::canonical(dir.File("blank.img")).string() + ": Virtual USB drive blank.img\n",
        std::string("    no volumes\n")}) {
    EXPECT_NE(usb.out.find(line), std::string::npos) << line << "\n" << usb.out;
  }
  const CliRun json = Cli("drives --json");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"device\": \"" + sourcePath +
                          "\", \"caption\": \"Virtual USB drive source.img\", "
                          "\"interface\": \"USB\", \"mediaLoaded\": true, \"size\": 42991616"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"volumes\": [{\"letter\": \"D:\", \"label\": \"\", \"fileSystem\": \"FAT32\", "
                          "\"size\": 41943040"),
            std::string::npos)
      << json.out;

  std::string systemDisk, why;
  // Finds a block device holding the running system, if the machine has one, to check that --all
  // shows it and the plain listing does not.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block")) {
    const std::string node = "/dev/" + entry.path().filename().string();
    if (systemDisk.empty() && platform::DiskHoldsRunningSystem(node, why)) systemDisk = node;
  }
  const CliRun all = Cli("drives --all");
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find(sourcePath + ": Virtual USB drive source.img\n"), std::string::npos) << all.out;
  // Skipped only after the virtual drive has been checked in the --all listing.
  if (systemDisk.empty()) GTEST_SKIP() << "the running system is not on a disk of this machine's list";
  EXPECT_NE(all.out.find(systemDisk + ": "), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("    system disk, never a target: " + systemDisk + " holds the running system"),
            std::string::npos)
      << all.out;
  // The plain listing leaves the system disk out.
  EXPECT_EQ(usb.out.find(systemDisk + ": "), std::string::npos) << usb.out;
}

TEST_F(VelloranCli, BackupAndRestoreTakeTheLettersOfTheDriveList) {
  // Only the drive file matters here; in dir's listing it comes first and its volume gets D:, the
  // target's E:.
  Source();
  FatImageOptions o;
  o.VolumeBytes = 48ull << 20;
  o.Label = "OLDTARGET";
  FatImageBuilder target(dir.File("target.img"), o);
  testsupport::EnvScope env({{"VELLORAN_VIRTUAL_DRIVES", dir.Path().c_str()}});
  const std::string image = dir.File("image.qimg");

  // A letter that no listed drive's volume has is bad usage.
  const CliRun unknown = Cli("backup Q: " + image);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("Q: is not a drive letter of any listed drive"), std::string::npos)
      << unknown.err;

  // A lower-case letter names the same volume.
  const CliRun backup = Cli("backup d: " + image);
  ASSERT_EQ(backup.status, 0) << backup.err;
  const CliRun restore = Cli("restore " + image + " E:\\\\");
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(target.ReadFile("::/Папка/big.bin"), PatternBytes(1200000, 1));
  // The restored volume passes the builder's file system check.
  EXPECT_EQ(target.Check(), 0);
}

TEST_F(VelloranCli, ABackupOfAVolumeOtherThanTheFirstIsRefused) {
  // A drive with a second FAT volume behind the first, in the second partition entry.
  std::string drive = ReadFileBytes(Source());
  FatImageOptions o;
  o.VolumeBytes = 20ull << 20;
  o.FatBits = 16;
  // The second volume is built without a partition table, so its bytes can be appended to the
  // first drive as they are.
  o.PartitionOffsetSectors = 0;
  const std::string second = ReadFileBytes(FatImageBuilder(dir.File("second.vol"), o).ImagePath());
  const uint32_t first = static_cast<uint32_t>(drive.size() / 512);
  const uint32_t count = static_cast<uint32_t>(second.size() / 512);
  // Entry two of the partition table at byte 446 starts 16 bytes later; its type byte at +4 is
  // 0x0E, its first sector at +8 and its sector count at +12, all little-endian.
  drive[446 + 16 + 4] = 0x0E;
  platform::PutLe32(drive.data() + 446 + 16 + 8, first);
  platform::PutLe32(drive.data() + 446 + 16 + 12, count);
  WriteFileBytes(dir.File("source.img"), drive + second);
  // The variable names this one drive file, so the listing holds it alone and its second volume is
  // E:.
  testsupport::EnvScope env({{"VELLORAN_VIRTUAL_DRIVES", dir.File("source.img").c_str()}});
  const CliRun listed = Cli("drives");
  EXPECT_NE(listed.out.find("    E:\\  no label, FAT, 20.00 Mb"), std::string::npos) << listed.out;
  const CliRun backup = Cli("backup E: " + dir.File("image.qimg"));
  EXPECT_EQ(backup.status, 2);
  EXPECT_NE(backup.err.find("E: is not the first volume of "), std::string::npos) << backup.err;
  // Refused before any image is made.
  EXPECT_FALSE(std::filesystem::exists(dir.File("image.qimg")));
}

TEST_F(VelloranCli, CtrlCStopsATransferSafely) {
  // Twelve 3,000,000 byte files backed up in 4096-byte frames keep the program in its "Adding
  // files" phase long enough to be interrupted there.
  const std::string source = ManyFilesDrive(dir, 12);
  // Small frames make the transfers long enough to be stopped in the middle.
  const std::string image = dir.File("image.qimg");
  const CliRun stopped =
      CliInterrupted("backup " + source + " " + image + " --frame-size 4096", "Adding files");
  // A transfer stopped by SIGINT ends with status 1, not 130, and removes the unfinished image
  // file.
  EXPECT_EQ(stopped.status, 1) << stopped.err;
  EXPECT_NE(stopped.err.find("The backup was stopped."), std::string::npos) << stopped.err;
  EXPECT_NE(stopped.err.find("The unfinished image file was removed: " + image), std::string::npos)
      << stopped.err;
  EXPECT_FALSE(std::filesystem::exists(image));

  ASSERT_EQ(Cli("backup " + source + " " + image + " --frame-size 4096").status, 0);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 64ull << 20);
  // The restore is stopped in the middle of writing files, leaving a target that holds only part
  // of the image.
  const CliRun restore = CliInterrupted("restore " + image + " " + target, "Restoring files");
  EXPECT_EQ(restore.status, 1) << restore.err;
  EXPECT_NE(restore.err.find("the drive is incomplete"), std::string::npos) << restore.err;
  // What was written is on the drive and consistent: the volume checks clean, with fewer files than the
  // image.
  std::string report;
  // The check covers the volume alone: it starts at byte 1048576 and runs to the end of the 64 MiB
  // drive.
  EXPECT_EQ(testsupport::FsckVolume(target, 1048576, (64ull << 20) - 1048576, &report), 0) << report;
  const std::string listing = Mtools(target, 1048576, "mdir", "-b ::/");
  // mdir -b prints one line per entry, so fewer than 12 lines means that not all files were
  // restored.
  EXPECT_LT(std::count(listing.begin(), listing.end(), '\n'), 12) << listing;
}

TEST_F(VelloranCli, ASecondRestoreOntoTheSameDriveIsRefusedAtOnceWhileTheFirstGoesOn) {
  const std::string source = ManyFilesDrive(dir, 8);
  // Small frames make the first restore long enough to be caught while it writes the files.
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + source + " " + image + " --frame-size 4096").status, 0);
  // An image file is held by a lock of the first restore; a block device (a loop device over an image file,
  // where one can be attached) by its exclusive open, which the second waits for a moment before it gives up.
  struct Case {
    const char* what;
    bool loop;
    const char* refusal;
  };
  // Both kinds of target must give the same refusal.
  for (const Case& c : {Case{"image-file", false, "is in use by another program"},
                        Case{"loop-device", true, "is in use by another program"}}) {
    SCOPED_TRACE(c.what);
    const std::string target = dir.File(std::string(c.what) + ".img");
    BlankDisk(target, 64ull << 20);
    std::unique_ptr<testsupport::LoopDevice> loop;
    if (c.loop) {
      loop = std::make_unique<testsupport::LoopDevice>(target);
      // Where no loop device can be attached, that case is left out.
      if (loop->Path().empty()) continue;
    }
    const std::string drive = c.loop ? loop->Path() : target;
    // --yes lets the restore go on without asking, since its standard input is /dev/null.
    CliProcess first("restore " + image + " " + drive + " --yes");
    EXPECT_TRUE(first.WaitFor("Restoring files"));
    // The first stays in the middle of its files while the second tries.
    first.Pause();
    const auto started = std::chrono::steady_clock::now();
    const CliRun second = Cli("restore " + image + " " + drive + " --yes");
    // The second gives up within twenty seconds instead of waiting for the first to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    first.Resume();
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find(c.refusal), std::string::npos) << second.err;
    const CliRun done = first.Finish();
    EXPECT_EQ(done.status, 0) << done.err;
    // The loop device is detached before the image file under it is checked and read.
    loop.reset();
    std::string report;
    EXPECT_EQ(testsupport::FsckVolume(target, 1048576, (64ull << 20) - 1048576, &report), 0) << report;
    // The first restore, paused and resumed, still writes every file whole.
    for (char n = 'a'; n < 'a' + 8; ++n) {
      const std::string name = std::string(1, n) + ".bin";
      EXPECT_TRUE(Mtools(target, 1048576, "mtype", "::/" + name) == PatternBytes(3000000, n)) << name;
    }
  }
}

TEST_F(VelloranCli, ABackupAndARestoreOfOneDriveExcludeEachOtherWhileBackupsShareIt) {
  const std::string driveFile = ManyFilesDrive(dir, 8);
  const std::string image = dir.File("image.qimg");
  // A backup of the untouched drive, compared at the end with one made after all the cases.
  ASSERT_EQ(Cli("backup " + driveFile + " " + image).status, 0);
  // An image in small frames makes the later restore onto the stick long enough to be caught
  // writing files.
  ASSERT_EQ(Cli("backup " + driveFile + " " + dir.File("small.qimg") + " --frame-size 4096").status, 0);
  const std::string stickFile = dir.File("stick.img");
  BlankDisk(stickFile, 64ull << 20);
  // The drives as image files, and as block devices: loop devices over the same files, where they can be
  // attached.
  for (const bool overLoop : {false, true}) {
    SCOPED_TRACE(overLoop ? "loop devices" : "image files");
    std::unique_ptr<testsupport::LoopDevice> driveLoop;
    std::unique_ptr<testsupport::LoopDevice> stickLoop;
    if (overLoop) {
      driveLoop = std::make_unique<testsupport::LoopDevice>(driveFile);
      stickLoop = std::make_unique<testsupport::LoopDevice>(stickFile);
      // Loop devices are left out when either cannot be attached.
      if (driveLoop->Path().empty() || stickLoop->Path().empty()) continue;
    }
    const std::string drive = overLoop ? driveLoop->Path() : driveFile;
    const std::string stick = overLoop ? stickLoop->Path() : stickFile;
    struct Case {
      const char* what;
      std::string first;
      const char* firstBusy;
      std::string second;
      int secondStatus;
    };
    // Small frames make the first transfer long enough to be caught in the middle of its files.
    const Case cases[] = {
        {"restore onto a drive being backed up",
         "backup " + drive + " " + dir.File("a.qimg") + " --frame-size 4096", "Adding files",
         "restore " + image + " " + drive + " --yes", 1},
        {"backup of a drive being restored", "restore " + dir.File("small.qimg") + " " + stick + " --yes",
         "Restoring files", "backup " + stick + " " + dir.File("b.qimg"), 1},
        {"two backups of one drive", "backup " + drive + " " + dir.File("c.qimg") + " --frame-size 4096",
         "Adding files", "backup " + drive + " " + dir.File("d.qimg"), 0},
    };
    // In each case the first transfer is stopped in its busy phase while the second runs. A backup
    // and a restore of one drive refuse each other with status 1, while two backups of one drive
    // both succeed.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      CliProcess first(c.first);
      EXPECT_TRUE(first.WaitFor(c.firstBusy));
      first.Pause();
      const CliRun second = Cli(c.second);
      first.Resume();
      EXPECT_EQ(second.status, c.secondStatus) << second.err;
      if (c.secondStatus != 0) {
        EXPECT_NE(second.err.find("is in use by another program"), std::string::npos) << second.err;
      }
      const CliRun done = first.Finish();
      EXPECT_EQ(done.status, 0) << done.err;
    }
  }
  // The drive was never written by the refused restores: a new backup of it holds what the first one did.
  EXPECT_EQ(Cli("backup " + driveFile + " " + dir.File("after.qimg")).status, 0);
  // Drops everything before the first line feed, so the two reports are compared from their second
  // line on.
  const auto withoutName = [](std::string info) { return info.substr(info.find('\n')); };
  EXPECT_EQ(withoutName(Cli("info " + dir.File("after.qimg")).out), withoutName(Cli("info " + image).out));
}

TEST_F(VelloranCli, AWriteProtectedDriveIsRefusedBeforeAnythingIsWritten) {
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + ManyFilesDrive(dir, 1) + " " + image).status, 0);
  const std::string stick = dir.File("stick.img");
  BlankDisk(stick, 64ull << 20);
  // A loop device attached read-only, as a stick with its lock switch on.
  std::string device;
  // losetup prints the path of the device it attached, with a line feed after it.
  if (testsupport::RunCommand("losetup -r -f --show " + ShellQuote(stick), &device) != 0 || device.empty()) {
    GTEST_SKIP() << "no loop device could be attached";
  }
  device.erase(device.find_last_not_of('\n') + 1);
  // Detaches the loop device when the test ends, whichever path it ends by, the skip excepted
  // since that comes before.
  struct Detach {
    std::string device;
    ~Detach() { testsupport::RunCommand("losetup -d " + device); }
  } detach{device};
  const CliRun restore = Cli("restore " + image + " " + device + " --yes");
  EXPECT_EQ(restore.status, 1) << restore.err;
  EXPECT_NE(restore.err.find("is write-protected"), std::string::npos) << restore.err;
  // The refusal comes before writing begins, so the target is never reported as incomplete.
  EXPECT_EQ(restore.err.find("incomplete"), std::string::npos) << restore.err;
  std::string bytes = testsupport::ReadFileBytes(stick);
  // Every byte of the blank stick is still zero.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'), static_cast<std::ptrdiff_t>(bytes.size()));
}

TEST_F(VelloranCli, ASecondBackupToTheSameImageIsRefusedAndAnOlderImageStaysUntilTheNewOneIsComplete) {
  const std::string source = ManyFilesDrive(dir, 8);
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + source + " " + image).status, 0);
  const std::string older = testsupport::ReadFileBytes(image);

  // The second backup of the same source to the same image; its small frames keep it in "Adding
  // files" long enough to be caught.
  CliProcess first("backup " + source + " " + image + " --frame-size 4096");
  EXPECT_TRUE(first.WaitFor("Adding files"));
  // The first stays in the middle of its files while the second tries.
  first.Pause();
  const CliRun second = Cli("backup " + source + " " + image);
  // Meanwhile the older image is whole: a restore from it would read what it always held.
  const std::string meanwhile = testsupport::ReadFileBytes(image);
  first.Resume();
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find("being written by another program"), std::string::npos) << second.err;
  EXPECT_TRUE(meanwhile == older);
  const CliRun done = first.Finish();
  EXPECT_EQ(done.status, 0) << done.err;
  // After the first backup ends no file with the .partial suffix is left, and the image holds new
  // bytes.
  EXPECT_FALSE(std::filesystem::exists(image + ".partial"));
  EXPECT_FALSE(testsupport::ReadFileBytes(image) == older);
  const CliRun verified = Cli("verify " + image);
  EXPECT_EQ(verified.status, 0) << verified.err;
}

TEST_F(VelloranCli, AnImagePathThatIsNoFileIsRefusedAndLeftAlone) {
  const std::string source = ManyFilesDrive(dir, 1);
  std::filesystem::create_directory(dir.File("folder.qimg"));
  struct Case {
    std::string image;
    const char* says;
  };
  // A folder and a character device stand where the image file would go; both must be refused and
  // stay as they were.
  for (const Case& c : {Case{dir.File("folder.qimg"), "is a folder"},
                        Case{"/dev/null", "it is a device or another special file"}}) {
    SCOPED_TRACE(c.image);
    const CliRun backup = Cli("backup " + source + " " + c.image);
    EXPECT_NE(backup.status, 0);
    EXPECT_NE(backup.err.find(c.says), std::string::npos) << backup.err;
    // No partial file is made beside either path.
    EXPECT_FALSE(std::filesystem::exists(c.image + ".partial"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.qimg")));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(VelloranCli, SourcesThatCannotBeKeptWholeAreRefusedAndLeaveNoImage) {
  struct Case {
    const char* what;
    int fatBits;
    char partitionType;
    const char* says;
  };
  const Case cases[] = {
      {"FAT12 typed FAT16", 12, '\x06', "is FAT12, which is not supported"},
      {"FAT12 typed FAT32", 12, '\x0c', "is FAT12, which is not supported"},
      {"FAT12 typed FAT16 (LBA)", 12, '\x0e', "is FAT12, which is not supported"},
      {"FAT32 typed Linux", 32, '\x83', "the first partition is of type 0x83 (Linux)"},
      {"FAT16 typed EFI system", 16, '\xef', "the first partition is of type 0xEF (EFI system)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FatImageOptions o;
    o.FatBits = c.fatBits;
    // The volume size fits each FAT kind: 40 MiB for FAT32, 24 MiB for FAT16, 8 MiB for FAT12.
    o.VolumeBytes = (c.fatBits == 32 ? 40ull : c.fatBits == 16 ? 24ull : 8ull) << 20;
    FatImageBuilder source(dir.File("source.img"), o);
    source.AddFile("::/note.txt", "note");
    // Byte 446 + 4 is the type of the first partition entry, overwritten with the case's type
    // whatever the volume holds.
    WriteRange(source.ImagePath(), 446 + 4, std::string(1, c.partitionType));
    const std::string image = dir.File("image.qimg");
    const CliRun backup = Cli("backup " + source.ImagePath() + " " + image);
    EXPECT_EQ(backup.status, 1) << backup.err;
    EXPECT_NE(backup.err.find(c.says), std::string::npos) << backup.err;
    // The refusal is a plain message, with no exception's text in it.
    EXPECT_EQ(backup.err.find("Exception"), std::string::npos) << backup.err;
    EXPECT_FALSE(std::filesystem::exists(image));
  }
}

TEST_F(VelloranCli, UnreadableBootDataFailsTheBackupNamingTheSector) {
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  source.AddFile("::/note.txt", "note");
  // The disk ends inside the partition's reserved sectors: its boot sector is there, the next ones are not.
  std::filesystem::resize_file(source.ImagePath(), source.VolumeOffset() + 4 * 512);
  const std::string image = dir.File("image.qimg");
  const CliRun backup = Cli("backup " + source.ImagePath() + " " + image);
  EXPECT_EQ(backup.status, 1) << backup.err;
  EXPECT_NE(backup.err.find("Cannot read sector 2052 of " + source.ImagePath()), std::string::npos)
      << backup.err;
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(VelloranCli, NamesThatDifferOnlyInCaseAreReported) {
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  source.AddFile("::/Readme.txt", "first");
  source.AddFile("::/Xeadme.txt", "second");
  // mtools refuses a second name that differs only in case; its long-name entry is patched instead.
  const std::string bytes = ReadFileBytes(source.ImagePath());
  // Long file names are stored as UTF-16LE, so "Xeadm" appears with a zero byte after each letter;
  // the search starts at the first letter of the second name.
  const size_t at = bytes.find(std::string("X\0e\0a\0d\0m\0", 10));
  ASSERT_NE(at, std::string::npos);
  // Changing X to r makes the second long name readme.txt, differing from Readme.txt only in case.
  WriteRange(source.ImagePath(), at, "r");
  const std::string image = dir.File("image.qimg");
  const CliRun backup = Cli("backup " + source.ImagePath() + " " + image);
  EXPECT_EQ(backup.status, 1) << backup.err;
  EXPECT_NE(backup.err.find("Not backed up, another name in its folder differs from it only in case: "),
            std::string::npos)
      << backup.err;
  // Named where the user named the drive, not by the letter the program gave its volume.
  EXPECT_NE(backup.err.find("in case: \\readme.txt on " + source.ImagePath() + "\n"), std::string::npos)
      << backup.err;
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(VelloranCli, AFullDiskUnderTheImageStopsTheBackupAtOnce) {
  // A 3 MiB file system for the image; mounting needs rights this machine may not give.
  const std::string small = dir.File("small");
  std::filesystem::create_directory(small);
  // The mount's standard error is discarded, since a failed mount only skips the test.
  if (testsupport::RunCommand("mount -t tmpfs -o size=3m tmpfs " + ShellQuote(small) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  std::map<std::string, std::string> files;
  // Eight 1,000,000 byte files, more than the 3 MiB file system can hold.
  for (char n = 'a'; n < 'a' + 8; ++n) files[std::string(1, n) + ".bin"] = PatternBytes(1000000, n);
  source.AddFiles("::/", files);
  const std::string image = small + "/image.qimg";
  const CliRun backup = Cli("backup " + source.ImagePath() + " " + image);
  // Unmounted right after the run, before any expectation is checked.
  testsupport::RunCommand("umount " + ShellQuote(small));
  EXPECT_EQ(backup.status, 1) << backup.err;
  EXPECT_NE(backup.err.find("Writing the image file failed.\n  no space left on the disk of the image\n"),
            std::string::npos)
      << backup.err;
  EXPECT_EQ(backup.err.find("MBR"), std::string::npos) << backup.err;
  // The failure report stays short: at most 14 lines of standard error.
  EXPECT_LE(std::count(backup.err.begin(), backup.err.end(), '\n'), 14) << backup.err;
  EXPECT_NE(backup.err.find("The unfinished image file was removed: " + image), std::string::npos)
      << backup.err;
}

TEST_F(VelloranCli, ATargetTheUserMayNotWriteIsRefusedAsSuch) {
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + Source() + " " + image).status, 0);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 64ull << 20);
  // Root may write any file, so the program runs as nobody; anyone else is refused a read-only file.
  std::filesystem::permissions(dir.Path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  // setpriv runs the program as user and group 65534 only when the test runs as root; other users
  // are refused a read-only file anyway.
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  TempDir scratch;
  CliRun restore;
  // Cli cannot put setpriv before the program, so the command is built here the same way.
  restore.status = testsupport::RunCommand(
      "LC_ALL=C.UTF-8 " + asUser + VELLORAN_BINARY_DIR "/velloran-cli restore " + ShellQuote(image) + " " +
          ShellQuote(target) + " --yes 2>" + ShellQuote(scratch.File("err")) + " </dev/null",
      &restore.out);
  restore.err = ReadFileBytes(scratch.File("err"));
  EXPECT_EQ(restore.status, 1) << restore.err;
  EXPECT_NE(restore.err.find("Permission denied: you may not write to this drive."), std::string::npos)
      << restore.err;
  // A permission problem must not be reported as the drive being in use.
  EXPECT_EQ(restore.err.find("in use"), std::string::npos) << restore.err;
  // The refusal leaves the target all zero bytes.
  EXPECT_EQ(ReadFileBytes(target), std::string(64ull << 20, '\0'));
}

TEST_F(VelloranCli, PartitionsBeyondTheFirstAreNamed) {
  const std::string source = Source();
  // A second partition, an EFI system partition with a labelled FAT16 volume, behind the first.
  const uint64_t second = 2048 + (40ull << 20) / 512;
  // The drive file grows by 32768 sectors, 16 MiB, for the new partition.
  std::filesystem::resize_file(source, (second + (16ull << 20) / 512) * 512);
  // Entry two: status and start CHS (four zero bytes), type 0xEF, end CHS (three zero bytes), then
  // first sector and count.
  const std::string entry = std::string(4, '\0') + '\xef' + std::string(3, '\0') +
                            Le32Bytes(static_cast<uint32_t>(second)) + Le32Bytes((16u << 20) / 512);
  WriteRange(source, 446 + 16, entry);
  // mkfs.fat makes a 16384 KiB FAT16 volume labelled PERSIST at that sector offset.
  ASSERT_EQ(testsupport::RunCommand("mkfs.fat -F 16 -n PERSIST --offset=" + std::to_string(second) + " " +
                                    ShellQuote(source) + " 16384 >/dev/null 2>&1"),
            0);
  const std::string image = dir.File("image.qimg");
  const CliRun backup = Cli("backup " + source + " " + image);
  EXPECT_EQ(backup.status, 0) << backup.err;
  // The backup succeeds, saying what is left out: 16777216 bytes here, 32768 sectors in info's
  // report.
  EXPECT_NE(
      backup.err.find("note: Only the first partition is kept in the image. Not kept: partition 2, type 0xEF "
                      "(EFI system), 16777216 bytes, label \"PERSIST\""),
      std::string::npos)
      << backup.err;
  const CliRun info = Cli("info " + image);
  EXPECT_NE(info.out.find("Not kept:     partition 2, type 0xEF (EFI system), 32768 sectors"),
            std::string::npos)
      << info.out;
}

TEST_F(VelloranCli, BackupIntoAFolderIsBadUsage) {
  // dir.Path() names an existing folder given as the image path.
  const CliRun run = Cli("backup " + Source() + " " + dir.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is a folder"), std::string::npos) << run.err;
}

TEST_F(VelloranCli, DamagedImagesAreRefusedOrReported) {
  const std::string image = dir.File("image.qimg");
  // Made unencrypted so that edits of its streams can find the plain bytes they look for.
  ASSERT_EQ(Cli("backup " + Source() + " " + image + " --no-encryption").status, 0);
  // The checks of the catalogues and frames themselves, met by an image made before images were sealed (a
  // seal refuses each of these images first).
  ImageEditor unsealed(image);
  // With the seal stream removed, the checks of the catalogues and frames themselves are reached
  // rather than the seal's check.
  unsealed.StreamRemove(kSealStream.ID);
  WriteFileBytes(image, unsealed.Bytes());
  const std::string target = dir.File("target.img");
  BlankDisk(target, 64ull << 20);
  const std::string good = ReadFileBytes(image);

  // A catalogue that cannot be read: refused before the target is touched.
  WriteFileBytes(dir.File("cut.qimg"), good.substr(0, good.size() - 3000));
  const CliRun restore = Cli("restore " + dir.File("cut.qimg") + " " + target);
  EXPECT_EQ(restore.status, 2) << restore.err;
  EXPECT_EQ(ReadFileBytes(target).find_first_not_of('\0'), std::string::npos);

  // A damaged frame: verify finds it and ends with status 1.
  ImageEditor frame(image);
  // "note" must appear once in the frames stream, so the edit hits the note file's content and
  // nothing else.
  const size_t at = frame.Find(kFramesStream.ID, "note");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(frame.Find(kFramesStream.ID, "note", at + 1), std::string::npos);
  frame.Write(kFramesStream.ID, at, "N");
  WriteFileBytes(dir.File("frame.qimg"), frame.Bytes());
  const CliRun verify = Cli("verify " + dir.File("frame.qimg"));
  EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
  EXPECT_NE(verify.err.find("cannot be read back intact"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("note.txt: frame 0 is missing"), std::string::npos) << verify.err;

  // Intact frames that do not make up the content's stored digest (its MD5 is stored once, in the files
  // catalogue): a restore would fail its check of the written file, so verify reports it.
  unsigned char md5[EVP_MAX_MD_SIZE];
  unsigned md5Length = 0;
  const std::string big = PatternBytes(1200000, 1);
  EVP_Digest(big.data(), big.size(), md5, &md5Length, EVP_md5(), nullptr);
  const std::string digest(reinterpret_cast<const char*>(md5), md5Length);
  ImageEditor files(image);
  const size_t stored = files.Find(kFilesStream.ID, digest);
  ASSERT_NE(stored, std::string::npos);
  ASSERT_EQ(files.Find(kFilesStream.ID, digest, stored + 1), std::string::npos);
  // One bit of the stored MD5's sixth byte is flipped, so the frames stay intact but no longer
  // match the digest.
  files.Write(kFilesStream.ID, stored + 5, std::string(1, static_cast<char>(digest[5] ^ 0x10)));
  WriteFileBytes(dir.File("digest.qimg"), files.Bytes());
  const CliRun digestVerify = Cli("verify " + dir.File("digest.qimg"));
  EXPECT_EQ(digestVerify.status, 1) << digestVerify.out << digestVerify.err;
  EXPECT_NE(digestVerify.err.find("big.bin: its frames do not make up its stored digests"), std::string::npos)
      << digestVerify.err;

  // Short names counted beyond what their stream holds: the image cannot be read.
  ImageEditor names(image);
  // A count of 0xFFFFFFFF at offset 76 of the short names stream, far more names than the stream
  // holds.
  names.Write(kShortNamesStream.ID, 76, Le32Bytes(0xFFFFFFFF));
  WriteFileBytes(dir.File("names.qimg"), names.Bytes());
  const CliRun namesVerify = Cli("verify " + dir.File("names.qimg"));
  EXPECT_EQ(namesVerify.status, 2) << namesVerify.out << namesVerify.err;
  EXPECT_NE(namesVerify.err.find("Short names Collection open error"), std::string::npos) << namesVerify.err;

  // Boot data whose master boot record is cut short (its stored length and its trunk made 446 bytes): info
  // and verify say so and end with status 1 instead of showing a partition of type 0x00, and a restore
  // refuses the image before it touches the target.
  const CliRun goodInfo = Cli("info " + image);
  const std::string before = "before the partition ";
  const size_t extendedText = goodInfo.out.find(before);
  ASSERT_NE(extendedText, std::string::npos) << goodInfo.out;
  const std::string lengths =
      Le64Bytes(512) + Le64Bytes(std::stoull(goodInfo.out.substr(extendedText + before.size())));
  ImageEditor boot(image);
  const size_t lengthsAt = boot.Find(kPartitioningStream.ID, lengths);
  ASSERT_NE(lengthsAt, std::string::npos);
  ASSERT_EQ(boot.Find(kPartitioningStream.ID, lengths, lengthsAt + 1), std::string::npos);
  // The first stored length becomes 446, the size of a master boot record without its partition
  // table and signature.
  boot.Write(kPartitioningStream.ID, lengthsAt, Le64Bytes(446));
  // The four lengths are one trunk of their own, and the master boot record the next one.
  const size_t record = lengthsAt + 32;
  ASSERT_EQ(boot.TrunkAt(kPartitioningStream.ID, record).StreamAt, record);
  ASSERT_EQ(boot.TrunkAt(kPartitioningStream.ID, record).Size, 512u);
  boot.TrunkSizeWrite(kPartitioningStream.ID, record, 446);
  const std::string cutBootRecord = dir.File("mbr.qimg");
  WriteFileBytes(cutBootRecord, boot.Bytes());
  const CliRun mbrInfo = Cli("info " + cutBootRecord);
  EXPECT_EQ(mbrInfo.status, 1) << mbrInfo.out << mbrInfo.err;
  EXPECT_NE(mbrInfo.out.find("Partition:    unknown, the master boot record is incomplete"),
            std::string::npos)
      << mbrInfo.out;
  EXPECT_NE(mbrInfo.err.find("the master boot record is incomplete"), std::string::npos) << mbrInfo.err;
  const CliRun mbrVerify = Cli("verify " + cutBootRecord);
  EXPECT_EQ(mbrVerify.status, 1) << mbrVerify.out << mbrVerify.err;
  EXPECT_NE(mbrVerify.err.find("the boot data is damaged"), std::string::npos) << mbrVerify.err;
  const CliRun mbrRestore = Cli("restore " + cutBootRecord + " " + target);
  EXPECT_NE(mbrRestore.status, 0) << mbrRestore.err;
  EXPECT_NE(mbrRestore.err.find("the image's master boot record is incomplete"), std::string::npos)
      << mbrRestore.err;
  // The restore refused the image before writing anything: the target is still all zeros.
  EXPECT_EQ(ReadFileBytes(target).find_first_not_of('\0'), std::string::npos);

  // A stored length that runs past the partitioning stream: the stream does not open, with code 0 as
  // every such failure, and the message says where the stream is damaged.
  ImageEditor longer(image);
  // 1 << 30 is the 1073741824 bytes the message reports, far past the stream's end.
  longer.Write(kPartitioningStream.ID, lengthsAt, Le64Bytes(1 << 30));
  WriteFileBytes(dir.File("lengths.qimg"), longer.Bytes());
  const CliRun lengthsInfo = Cli("info " + dir.File("lengths.qimg"));
  EXPECT_EQ(lengthsInfo.status, 2) << lengthsInfo.out << lengthsInfo.err;
  EXPECT_NE(
      lengthsInfo.err.find("MBR Collection open error, code 0x00000000: Partitioning collection: array 1 "
                           "of 4 claims 1073741824 bytes"),
      std::string::npos)
      << lengthsInfo.err;
}

// A flipped bit in the boot data or in the restore program in front of a self-extracting image: info and
// verify name it and end with status 1, a restore onto one or several targets refuses the image before any
// target is touched. An image made before images were sealed is read and restored, with a line saying so.
TEST_F(VelloranCli, InfoVerifyAndRestoreCheckTheImageAgainstItsSeal) {
  const std::string program = ProgramCopy();
  // A 300,000 byte module beside the program copy, needed for the self-extracting backup.
  WriteFileBytes(ModulePath(program), PatternBytes(300000, 5));
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  const std::string selfExtracting = dir.File("image.exe");
  // Both backups use the program copy, which takes its module from its own folder.
  ASSERT_EQ(Cli("backup " + source + " " + image + " --no-encryption", program).status, 0);
  ASSERT_EQ(Cli("backup " + source + " " + selfExtracting + " --self-extracting", program).status, 0);
  // Most of the boot data is the sectors before the partition: a bit in the middle is one of theirs.
  ImageEditor boot(image);
  // The bit flipped is in the middle of the boot data stream.
  const size_t middle = boot.StreamBytes(kPartitioningStream.ID).size() / 2;
  boot.Write(kPartitioningStream.ID, middle,
             std::string(1, static_cast<char>(boot.StreamBytes(kPartitioningStream.ID)[middle] ^ 0x01)));
  WriteFileBytes(dir.File("boot.qimg"), boot.Bytes());
  std::string damagedProgram = ReadFileBytes(selfExtracting);
  // Byte 1000 lies inside the restore program at the front of the self-extracting image.
  damagedProgram[1000] = static_cast<char>(damagedProgram[1000] ^ 0x01);
  WriteFileBytes(dir.File("program.exe"), damagedProgram);
  ImageEditor unsealed(image);
  unsealed.StreamRemove(kSealStream.ID);
  // The unsealed copy is read and restored with status 0, its reports saying it carries no seal.
  WriteFileBytes(dir.File("old.qimg"), unsealed.Bytes());

  const std::string noSeal = "carries no seal";
  struct Case {
    const char* image;
    int status;
    std::string seal;
    std::string says;
  };
  const Case cases[] = {
      {"boot.qimg", 1, "broken, the image is damaged: its boot data (stream 213) does not match its seal",
       "the image is damaged: its boot data (stream 213) does not match its seal"},
      {"program.exe", 1, "broken, the image is damaged: its restore program does not match its seal",
       "the image is damaged: its restore program does not match its seal"},
      {"old.qimg", 0, "none, the image was made before images were sealed", noSeal},
  };
  const std::string target = dir.File("target.img");
  const std::string second = dir.File("second.img");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const std::string path = dir.File(c.image);
    const CliRun info = Cli("info " + path);
    EXPECT_EQ(info.status, c.status) << info.err;
    EXPECT_NE(info.out.find("Seal:         " + c.seal + "\n"), std::string::npos) << info.out;
    const CliRun verify = Cli("verify " + path);
    EXPECT_EQ(verify.status, c.status) << verify.out << verify.err;
    EXPECT_NE(verify.err.find(c.says), std::string::npos) << verify.err;

    // Both targets are blanked again in each case, so a write by an earlier case cannot hide a
    // write by this one.
    BlankDisk(target, 64ull << 20);
    BlankDisk(second, 64ull << 20);
    const CliRun restore = Cli("restore " + path + " " + target);
    EXPECT_EQ(restore.status, c.status) << restore.err;
    EXPECT_NE(restore.err.find(c.says), std::string::npos) << restore.err;
    const CliRun several = Cli("restore " + path + " " + target + " " + second);
    EXPECT_NE(several.err.find(c.says), std::string::npos) << several.err;
    if (c.status == 0) {
      EXPECT_EQ(several.status, 0) << several.err;
      // find equal to rfind means the no-seal line appears once, not once per target.
      EXPECT_EQ(several.err.find(noSeal), several.err.rfind(noSeal)) << several.err;
      EXPECT_EQ(Mtools(second, 1048576, "mtype", "::/note.txt"), "note");
      continue;
    }
    // Refusing a damaged image with several targets ends with status 2, and every target stays all
    // zero bytes.
    EXPECT_EQ(several.status, 2) << several.err;
    EXPECT_NE(several.err.find("nothing was written to any target"), std::string::npos) << several.err;
    for (const std::string& disk : {target, second}) {
      EXPECT_EQ(ReadFileBytes(disk).find_first_not_of('\0'), std::string::npos) << disk << " was written";
    }
  }
}

// Conditions a user meets are errors that say what happened, in terms of what the user named: never the
// unexpected-problem question, nor the drive letters the program gives volumes inside.
TEST_F(VelloranCli, ExpectedConditionsAreClearErrors) {
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + source + " " + image).status, 0);
  const std::string target = dir.File("target.img");
  BlankDisk(target, 64ull << 20);
  // The entry of big.bin in its folder, and the FAT entry of a cluster.
  const std::string bytes = ReadFileBytes(source);
  // The 8.3 directory entry of big.bin, located by its padded short name.
  const size_t entry = bytes.find("BIG     BIN");
  ASSERT_NE(entry, std::string::npos);
  const uint64_t volume = 1048576;
  // The FAT begins after the reserved sectors, whose count is the 16-bit field at byte 14 of the
  // boot sector.
  const uint64_t fat = volume + testsupport::LeField(bytes, volume + 14, 2) * 512;
  // The first cluster's high 16 bits are at +20 of the entry and its low 16 bits at +26; shifting
  // binds tighter than |, so the high half is shifted before the two are joined.
  const uint64_t first =
      testsupport::LeField(bytes, entry + 20, 2) << 16 | testsupport::LeField(bytes, entry + 26, 2);
  const std::string cut = dir.File("cut.qimg");
  const std::string whole = ReadFileBytes(image);
  WriteFileBytes(cut, whole.substr(0, whole.size() - 3000));
  const std::string truncated =
      "The image is incomplete (truncated at " + std::to_string(whole.size() - 3000) + " bytes)";

  struct Case {
    const char* what;
    // Each case's damage is undone by writing back the source's saved bytes right after its
    // command.
    std::function<void()> damage;  // done to the source before the command, undone after
    std::string command;
    int status;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"a bad-cluster mark in a file's chain",
       [&] { WriteRange(source, fat + first * 4, Le32Bytes(0x0FFFFFF7)); },
       "backup " + source + " " + image,
       1,
       {"File system configuration of the drive is damaged.\n",
        "The volume on " + source + " is damaged: the cluster chain from " + std::to_string(first) +
            " reaches a bad-cluster mark"}},
      {"a file larger than its clusters",
       [&] { WriteRange(source, entry + 28, Le32Bytes(50000000)); },
       "backup " + source + " " + image,
       1,
       {"File system configuration of the drive is damaged.\n",
        " on " + source + " is damaged: its clusters hold fewer bytes than its size"}},
      {"an image cut short, shown", [] {}, "info " + cut, 2, {truncated}},
      {"an image cut short, restored", [] {}, "restore " + cut + " " + target, 2, {truncated}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const CliRun run = Cli(c.command);
    WriteFileBytes(source, bytes);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& text : c.says)
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    // None of the messages may fall back to the unexpected-problem text, a program-given drive
    // letter, the system's raw no-space text, or a bare error code.
    for (const char* never : {"unexpected problem", " D:", "No space left", "code 0x00000000"})
      EXPECT_EQ(run.err.find(never), std::string::npos) << never << "\n" << run.err;
  }
  // The help text lists status 130 for a second Ctrl-C.
  EXPECT_NE(Cli("--help").out.find("130 ended at once by a second Ctrl-C"), std::string::npos);
  // Neither the refused restore of the cut image nor anything else wrote to the target.
  EXPECT_EQ(ReadFileBytes(target).find_first_not_of('\0'), std::string::npos);
}

TEST_F(VelloranCli, SelfExtractingImagesTakeTheModuleFromTheProgramFolder) {
  const std::string program = ProgramCopy();
  const std::string source = Source();

  // Without the module beside the program copy, the self-extracting backup fails with status 1 and
  // names the module's file.
  const CliRun missing =
      Cli("backup " + source + " " + dir.File("missing.exe") + " --self-extracting", program);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Vidodivi.exe"), std::string::npos) << missing.err;

  const std::string module = PatternBytes(300000, 5);
  WriteFileBytes(ModulePath(program), module);
  const std::string image = dir.File("image.exe");
  const CliRun backup = Cli("backup " + source + " " + image + " --self-extracting", program);
  ASSERT_EQ(backup.status, 0) << backup.err;
  const std::string bytes = ReadFileBytes(image);
  // The self-extracting image starts with the module's bytes, followed by zeros up to byte
  // 1666666, where the container begins, as info reports.
  EXPECT_EQ(bytes.substr(0, module.size()), module);
  EXPECT_EQ(bytes.substr(module.size(), 1666666 - module.size()), std::string(1666666 - module.size(), '\0'));
  EXPECT_EQ(bytes.substr(1666666, 8), "Kestrova");
  // The image is made executable by its owner.
  EXPECT_NE(std::filesystem::status(image).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  EXPECT_NE(Cli("info " + image).out.find("self-extracting"), std::string::npos);

  const std::string target = dir.File("target.img");
  BlankDisk(target, 48ull << 20);
  const CliRun restore = Cli("restore " + image + " " + target);
  EXPECT_EQ(restore.status, 0) << restore.err;

  // The content tells the kind, not the name: a self-extracting image without ".exe" and a regular one
  // named ".exe" are both read.
  const std::string renamed = dir.File("stick image");
  std::filesystem::rename(image, renamed);
  const std::string regular = dir.File("regular.exe");
  ASSERT_EQ(Cli("backup " + source + " " + dir.File("regular.qimg")).status, 0);
  std::filesystem::rename(dir.File("regular.qimg"), regular);
  for (const auto& [path, kind] :
       {std::pair{renamed, "Kind:         self-extracting (container at byte 1666666)\n"},
        std::pair{regular, "Kind:         regular\n"}}) {
    SCOPED_TRACE(path);
    const CliRun info = Cli("info " + ShellQuote(path));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(kind), std::string::npos) << info.out;
    const CliRun verify = Cli("verify " + ShellQuote(path));
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_NE(verify.out.find(", 0 problems"), std::string::npos) << verify.out;
    BlankDisk(target, 48ull << 20);
    const CliRun again = Cli("restore " + ShellQuote(path) + " " + target);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Mtools(target, 1048576, "mtype", "::/note.txt"), "note");
  }
  // A program that holds no image is refused as such.
  const CliRun notImage = Cli("info " + program);
  EXPECT_EQ(notImage.status, 2);
  EXPECT_NE(notImage.err.find("neither a regular nor a self-extracting image"), std::string::npos)
      << notImage.err;
}

TEST(VelloranCliDisks, TheDiskOfTheRunningSystemIsRecognised) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string root;
  // /proc/self/mountinfo gives the mount ID, parent ID, major:minor device number, root and mount
  // point as its first five fields; the device number of the mount at "/" is kept.
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, number, path, point;
    fields >> id >> parent >> number >> path >> point;
    if (point == "/") root = number;
  }
  TCliDisk disk;
  // The block device in /dev whose device number matches the root mount's is the disk looked for.
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) != root) continue;
    disk.Path = entry.path();
    disk.BlockDevice = true;
    disk.Device = st.st_rdev;
  }
  if (disk.Path.empty()) GTEST_SKIP() << "the root file system is not on a block device here";
  std::string why;
  EXPECT_TRUE(platform::DiskHoldsRunningSystem(disk.Path, why));
  EXPECT_NE(why.find("mounted at /"), std::string::npos) << why;
  // A root file system with a device number of its own (btrfs) is found by its source.
  dev_t device = 0;
  std::string use;
  // The root's device number 0:33 here is no disk's, so the disk is found by the source named
  // after "- btrfs".
  ASSERT_TRUE(platform::MountSystemDevice("28 1 0:33 /@ / rw,relatime shared:1 - btrfs " + disk.Path + " rw",
                                          device, use));
  EXPECT_EQ(device, disk.Device);
  EXPECT_EQ(use, "mounted at /");
  // The same source mounted at /home is not the running system's root.
  EXPECT_FALSE(
      platform::MountSystemDevice("29 28 0:34 / /home rw - btrfs " + disk.Path + " rw", device, use));

  TempDir dir;
  BlankDisk(dir.File("disk.img"), 1 << 20);
  std::string error;
  // disk is described again from a blank image file, and that path is not taken for the running
  // system's disk.
  ASSERT_TRUE(CliDiskDescribe(dir.File("disk.img"), disk, error)) << error;
  EXPECT_FALSE(platform::DiskHoldsRunningSystem(disk.Path, why));
}

TEST(VelloranCliDisk, APartitionIsRefusedInFavourOfItsDisk) {
  std::string partition;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/block")) {
    // In sysfs a block device with a "partition" file is a partition; the last one found that also
    // has a node in /dev is used.
    if (std::filesystem::exists(entry.path() / "partition") &&
        std::filesystem::exists("/dev/" + entry.path().filename().string())) {
      partition = "/dev/" + entry.path().filename().string();
    }
  }
  if (partition.empty()) GTEST_SKIP() << "this machine has no partition block device";
  TCliDisk disk;
  std::string error;
  EXPECT_FALSE(CliDiskDescribe(partition, disk, error));
  // The refusal names the partition and asks for the whole disk.
  EXPECT_EQ(error, partition + " is a partition; name the whole disk it belongs to");
}

}  // namespace
