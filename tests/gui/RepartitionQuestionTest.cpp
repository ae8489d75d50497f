// The question both windows ask before a restore repartitions a drive names what the kernel has mounted from
// it. Skipped where the machine gives no loop devices or mounts.
#include <gtest/gtest.h>

#include <string>

#include "common/Globals.h"
#include "gui/RepartitionQuestion.h"
#include "language/LanguageClass.h"
#include "support/MountedDisk.h"
#include "support/TempDir.h"

namespace {

TEST(RepartitionQuestion, NamesTheFileSystemsMountedFromTheDrive) {
  TLanguageWorks languages;
  languages.SetWorkBy(kLanguageWorkByResources);
  languages.LanguageFind();
  languages.LanguageLoad(1033);
  LanguageWorks = &languages;
  testsupport::TempDir dir;
  testsupport::MountedDisk disk(dir, 16ull << 20);
  if (!disk.Reason().empty()) {
    LanguageWorks = nullptr;
    GTEST_SKIP() << disk.Reason();
  }
  TFullDriveinformation drive;
  drive.PhisicalDrive.FCaption = "Loop stick";
  drive.PhisicalDrive.FSize = 16ull << 20;
  drive.PhisicalDrive.FDeviceID = disk.Device();
  const std::string question =
      "Every partition and file on this drive will be replaced by the image. Go on?\n\nLoop stick (16.00 Mb)";
  EXPECT_EQ(RepartitionQuestionText(drive),
            question + "\n\nThese file systems are mounted from the drive now and will be unmounted:\n" +
                disk.Text());
  // A virtual drive, an image file, has nothing mounted by the kernel.
  drive.PhisicalDrive.FDeviceID = disk.Image();
  EXPECT_EQ(RepartitionQuestionText(drive), question);
  LanguageWorks = nullptr;
}

}  // namespace
