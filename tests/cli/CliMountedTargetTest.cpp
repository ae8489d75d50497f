// velloran-cli restoring onto a disk that the kernel has mounted, as a desktop mounts a stick: every refusal
// comes before the mount is let go, the question names the mount, and a mount a program uses is never
// pulled from under it. Skipped where the machine gives no loop devices or mounts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliTestRun.h"
#include "support/FatImageBuilder.h"
#include "support/MountedDisk.h"
#include "support/TempDir.h"

using clitest::Cli;
using clitest::CliRun;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::MountedDisk;
using testsupport::ReadFileBytes;
using testsupport::ReadRange;
using testsupport::TempDir;

namespace {

// Nothing was written: no partition table in the first sector, the ext4 superblock's magic number in place.
bool Untouched(const MountedDisk& Disk) {
  return ReadRange(Disk.Image(), 0, 512) == std::string(512, '\0') &&
         ReadRange(Disk.Image(), 1080, 2) == "\x53\xEF";
}

TEST(CliMountedTarget, RefusalsComeBeforeTheMountIsLetGoAndTheQuestionNamesIt) {
  TempDir dir;
  FatImageOptions o;
  o.VolumeBytes = 40ull << 20;
  FatImageBuilder source(dir.File("source.img"), o);
  source.AddFile("::/note.txt", "note");
  const std::string image = dir.File("image.qimg");
  ASSERT_EQ(Cli("backup " + source.ImagePath() + " " + image).status, 0);

  struct Case {
    const char* what;
    uint64_t bytes;
    std::string options;  // after the target
    bool fileOpen;        // this test holds a file of the mount open meanwhile
    bool imageOnTarget;   // the image is copied into the mounted file system first
    bool another;         // a blank image file is a second target
    int status;
    // Texts the run says; "%m" stands for the mount's text, "%d" for the disk.
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"asked, not confirmed",
       64ull << 20,
       "",
       false,
       false,
       false,
       2,
       {"velloran-cli: every partition and file on %d (67108864 bytes) will be replaced; %m will be "
        "unmounted. "
        "Go on? [y/N] \n",
        "nothing was changed"}},
      {"a file open on it",
       64ull << 20,
       " --yes",
       true,
       false,
       false,
       2,
       {"velloran-cli: %m is in use by a program; close it and try again\n"}},
      {"a file open on it, one of two targets",
       64ull << 20,
       " --yes",
       true,
       false,
       true,
       2,
       {"velloran-cli: %m is in use by a program; close it and try again; nothing was written to any "
        "target"}},
      {"the image on it",
       64ull << 20,
       " --yes",
       false,
       true,
       false,
       2,
       {"velloran-cli: %d holds the image; it cannot be restored over it\n"}},
      {"too small for the image",
       16ull << 20,
       " --yes",
       false,
       false,
       false,
       1,
       {"cannot hold a valid FAT32 volume"}},
      {"free to be let go",
       64ull << 20,
       " --yes",
       false,
       false,
       false,
       0,
       {"velloran-cli: %m will be unmounted\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir place;
    MountedDisk disk(place, c.bytes);
    if (!disk.Reason().empty()) GTEST_SKIP() << disk.Reason();
    std::string from = image;
    if (c.imageOnTarget) {
      from = disk.MountPoint() + "/image.qimg";
      std::filesystem::copy_file(image, from);
    }
    const std::string blank = place.File("blank.img");
    BlankDisk(blank, 64ull << 20);
    testsupport::WriteFileBytes(disk.MountPoint() + "/held.txt", "held");
    CliRun run;
    {
      std::ifstream held(disk.MountPoint() + "/held.txt");
      if (!c.fileOpen) held.close();
      run = Cli("restore " + from + " " + disk.Device() + (c.another ? " " + blank : "") + c.options);
    }
    EXPECT_EQ(run.status, c.status) << run.err;
    for (std::string text : c.says) {
      for (const auto& [mark, value] : {std::pair{std::string("%m"), disk.Text()}, {"%d", disk.Device()}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
          text.replace(at, mark.size(), value);
      }
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\nin\n" << run.err;
    }
    EXPECT_EQ(ReadFileBytes(blank), std::string(64ull << 20, '\0'));
    if (c.status == 0) {
      EXPECT_FALSE(disk.Mounted());
      EXPECT_EQ(testsupport::Mtools(disk.Image(), 1048576, "mtype", "::/note.txt"), "note");
      continue;
    }
    EXPECT_TRUE(disk.Mounted());
    EXPECT_TRUE(Untouched(disk));
  }
}

}  // namespace
