// The device half of the drive preparation on image files: waiting for a busy drive, giving up, zero
// fills with progress, and writes that fail loudly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "drive/DiscFreeRequest.h"
#include "drive/DiscFreeRequestTerminal.h"
#include "drive/DriveTestSupport.h"
#include "platform/SystemDisk.h"
#include "support/TempDir.h"

using namespace drivetest;

namespace {

// A form for the busy-drive question whose answer comes from a function the test supplies, and
// which counts how often it was shown, so tests can check whether the question was asked and how
// many times.
class ScriptedPrompt : public TDiscFreeRequestForm {
 public:
  explicit ScriptedPrompt(std::function<bool()> answer) : answer_(std::move(answer)) {}
  // The showing is counted before the answer is asked for, so a showing whose answer frees the
  // drive is counted too.
  bool ShowModal() override {
    ++shown;
    return answer_();
  }
  int shown = 0;

 private:
  std::function<bool()> answer_;
};

// Another program holding the image file exclusively.
class ImageHolder {
 public:
  // Opens the image read-write and takes a non-blocking exclusive flock; if either fails it
  // throws, so no test goes on with a drive that is not actually held.
  explicit ImageHolder(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot hold " + path);
  }
  ~ImageHolder() { Release(); }
  // Closing the descriptor drops the lock; setting fd_ to -1 keeps the destructor from closing it
  // a second time after an earlier Release.
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The lock is held throughout and the prompt always gives up, so HandleOpen must throw the busy
// exception naming the image, only after at least a second of attempts and only after asking
// exactly once.
TEST(DiskFormatWorksTest, BusyDrivePromptsAfterTenAttemptsAndMayBeGivenUp) {
  testsupport::TempDir dir;
  const std::string image = dir.File("busy.img");
  SparseImageCreate(image, 64 * MiB);
  ImageHolder holder(image);
  ScriptedPrompt prompt([] { return false; });
  TDiskFormatWorks works;
  works.SetDiscFreeRequestForm(&prompt);

  // Taken before HandleOpen so the measured time covers every attempt made before the question.
  const auto start = std::chrono::steady_clock::now();
  try {
    works.HandleOpen(image);
    FAIL() << "a busy drive opened";
  } catch (const TDiskFormatBusyException& error) {
    EXPECT_NE(error.Message().find(image), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("busy"), std::string::npos) << error.Message();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(prompt.shown, 1);
}

// Without a form of its own the question goes to the terminal; when several drives are restored at once it
// says which drive it is about.
TEST(DiskFormatWorksTest, TheBusyDriveQuestionNamesTheDriveWhenSeveralAreRestored) {
  // No form is set, so the question goes to the terminal prompt, which writes to stderr; standard
  // input is swapped for /dev/null so no answer is read and the attempt gives up.
  testsupport::TempDir dir;
  const std::string image = dir.File("busy.img");
  SparseImageCreate(image, 64 * MiB);
  ImageHolder holder(image);
  std::istringstream none;
  std::ostringstream unused;
  // Built over empty streams only to read its caption and first label, from which the expected
  // start of stderr is assembled.
  const TDiscFreeRequestTerminal texts(none, unused, false);
  const std::string head = texts.Caption() + "\n" + texts.FirstLabel() + "\n";
  // Nobody answers: standard input is not a terminal, whatever the test runs from.
  const int input = dup(STDIN_FILENO);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Replaces standard input; the copy saved just above restores it once the loop is done.
  dup2(nothing, STDIN_FILENO);
  // With several drives the question must start with "<image>: ", and without them it must start
  // with the caption itself.
  for (const bool several : {false, true}) {
    TTargetPreparation target;
    target.PhysicalDrivePath = image;
    target.DriveLetter = 'e';
    target.PartitionType = 0x0E;
    // FAT16 boot data of a source whose partition starts at sector 63.
    target.BootCodes = SyntheticBootData(63, false);
    target.OneOfSeveral = several;
    TDiskFormatWorks works;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(works.TargetPrepare(target), TDiskFormatBusyException);
    const std::string question = ::testing::internal::GetCapturedStderr();
    // An rfind from position 0 that returns 0 means the captured text starts with the expected
    // head.
    EXPECT_EQ(question.rfind(several ? image + ": " + head : head, 0), 0u) << question;
  }
  // Standard input is restored before the saved copy and /dev/null are closed, since the copy is
  // the only way back.
  dup2(input, STDIN_FILENO);
  close(input);
  close(nothing);
}

// The first /dev entry that DiskHoldsRunningSystem reports is taken as the system disk; the test
// is skipped where there is none. The refusal must name that disk and come without the busy
// question ever being shown.
TEST(DiskFormatWorksTest, TheDiskOfTheRunningSystemIsRefusedBeforeItIsOpened) {
  std::string systemDisk;
  std::string why;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    // Once a disk is found, the empty() check short-circuits, so later entries are not examined
    // again.
    if (systemDisk.empty() && platform::DiskHoldsRunningSystem(entry.path().string(), why))
      systemDisk = entry.path();
  }
  if (systemDisk.empty()) GTEST_SKIP() << "the running system is not on a block device here";
  ScriptedPrompt prompt([] { return false; });
  TDiskFormatWorks works;
  works.SetDiscFreeRequestForm(&prompt);
  try {
    works.HandleOpen(systemDisk);
    FAIL() << "the system disk " << systemDisk << " was opened for writing";
  } catch (const TDiskFormatRefusedException& error) {
    EXPECT_NE(error.Message().find(systemDisk + " holds the running system"), std::string::npos)
        << error.Message();
  }
  EXPECT_EQ(prompt.shown, 0);
}

// The prompt's answer releases the lock before it returns true, so the retry that follows succeeds
// after exactly one showing and the drive's full 64 MiB is read.
TEST(DiskFormatWorksTest, RetryAfterTheDriveIsFreedOpensIt) {
  testsupport::TempDir dir;
  const std::string image = dir.File("busy.img");
  SparseImageCreate(image, 64 * MiB);
  ImageHolder holder(image);
  // Captured by reference so the answer releases the holder declared in this test.
  ScriptedPrompt prompt([&] {
    holder.Release();
    return true;
  });
  TDiskFormatWorks works;
  works.SetDiscFreeRequestForm(&prompt);
  works.HandleOpen(image);
  works.DriveLock();
  works.DriveDataCollect();
  EXPECT_EQ(prompt.shown, 1);
  EXPECT_EQ(works.PhisicalDiskInfoGet().TotalLength, 64 * MiB);
  works.HandleClose();
}

// 16065 is 255 heads times 63 sectors, so the image holds 300 full cylinders plus 8 sectors. The
// geometry counts only the 300 full cylinders, while TotalLength keeps the exact byte count.
TEST(DiskFormatWorksTest, DriveDataOfAnImageFile) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  SparseImageCreate(image, 300 * 16065 * 512LL + 4096);
  TDiskFormatWorks works;
  works.HandleOpen(image);
  works.DriveDataCollect();
  works.HandleClose();
  EXPECT_EQ(works.PhisicalDiskInfoGet().Number, 0xFFFFFFFFu);
  EXPECT_EQ(works.PhisicalDiskInfoGet().TotalLength, 300 * 16065 * 512LL + 4096);
  EXPECT_EQ(works.PhisicalDiskInfoGet().Geometry.Cylinders, 300);
  EXPECT_EQ(works.PhisicalDiskInfoGet().Geometry.Heads, 255u);
  EXPECT_EQ(works.PhisicalDiskInfoGet().Geometry.SectorsPerCylinder, 63u);
  EXPECT_EQ(works.PhisicalDiskInfoGet().Geometry.BytesPerSector, 512u);
}

// The first object is destroyed without HandleClose; the second one opens with no busy question,
// which shows the first object's destructor let go of the drive.
TEST(DiskFormatWorksTest, HandlesLeftOpenAreClosedWithTheObject) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  SparseImageCreate(image, 64 * MiB);
  {
    TDiskFormatWorks failed;
    failed.HandleOpen(image);
  }
  ScriptedPrompt prompt([] { return false; });
  TDiskFormatWorks works;
  works.SetDiscFreeRequestForm(&prompt);
  EXPECT_NO_THROW(works.HandleOpen(image));
  EXPECT_EQ(prompt.shown, 0);
  works.HandleClose();
}

// The image is first filled with 0xEE. Erasing with the second argument false zeroes only sector 0
// (bytes 512 to 1023 stay 0xEE) and reports no progress. Erasing up to sector 200 zeroes 201
// sectors, 0 through 200, with reports at 128 and at 201 of 201; sector 201 keeps 0xEE.
TEST(DiskFormatWorksTest, ZeroFillReportsProgressPerChunk) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  SparseImageCreate(image, 1 * MiB);
  FileRangeWrite(image, 0, Bytes(1 * MiB, 0xEE));
  TDiskFormatWorks works;
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  works.SetOnEraseActionEvent([&](uint32_t erased, uint32_t total) { progress.emplace_back(erased, total); });
  works.HandleOpen(image);
  works.DriveDataCollect();

  works.SectorsErase(works.PhisicalDiskInfoGet().Handle, false, 0);
  EXPECT_EQ(FileRangeRead(image, 0, 1024), [] {
    Bytes expected(1024, 0xEE);
    std::fill(expected.begin(), expected.begin() + 512, 0);
    return expected;
  }());
  EXPECT_TRUE(progress.empty());

  works.SectorsErase(works.PhisicalDiskInfoGet().Handle, true, 200);
  works.HandleClose();
  EXPECT_EQ(progress, (std::vector<std::pair<uint32_t, uint32_t>>{{128, 201}, {201, 201}}));
  EXPECT_EQ(FileRangeRead(image, 0, 201 * 512), Bytes(201 * 512, 0));
  EXPECT_EQ(FileRangeRead(image, 201 * 512, 512), Bytes(512, 0xEE));
}

// 12 MiB is 24576 sectors, so 20480 of them are cleared; 4 MiB is 8192 sectors, so the whole disk
// is cleared. The sector after the cleared range is checked only when one exists.
TEST(DiskFormatWorksTest, FastClearErasesTheFirst20480SectorsOrTheWholeSmallerDisk) {
  for (const int64_t size : {12 * MiB, 4 * MiB}) {
    testsupport::TempDir dir;
    const std::string image = dir.File("disk.img");
    SparseImageCreate(image, size);
    FileRangeWrite(image, 0, Bytes(size, 0xEE));
    TDiskFormatWorks works;
    std::pair<uint32_t, uint32_t> last;
    works.SetOnEraseActionEvent([&](uint32_t erased, uint32_t total) { last = {erased, total}; });
    works.HandleOpen(image);
    works.DriveDataCollect();
    works.PhisicalDriveClearFast();
    works.HandleClose();
    const uint32_t erased = static_cast<uint32_t>(std::min<int64_t>(20480, size / 512));
    EXPECT_EQ(last, std::make_pair(erased, erased));
    EXPECT_EQ(FileRangeRead(image, 0, erased * 512), Bytes(erased * 512, 0));
    if (erased * 512 < size) {
      EXPECT_EQ(FileRangeRead(image, erased * 512, 512), Bytes(512, 0xEE));
    }
  }
}

// Sector 5 GiB / 512 + 3 starts 1536 bytes past 5 GiB, beyond 4 GiB, so the data lands there only
// if the offset is computed in 64 bits; the sparse 6 GiB image takes no real space.
TEST(DiskFormatWorksTest, WritesReachBeyondFourGiB) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  SparseImageCreate(image, 6 * GiB);
  const Bytes data = PatternBytes(1024, 5);
  const int64_t sector = 5 * GiB / 512 + 3;
  TDiskFormatWorks works;
  works.HandleOpen(image);
  works.DriveDataCollect();
  works.SectorsWrite(works.PhisicalDiskInfoGet().Handle, data, sector);
  works.HandleClose();
  EXPECT_EQ(FileRangeRead(image, sector * 512, data.size()), data);
}

// A 1 MiB image has sectors 0 through 2047, so two sectors written at 2047 run past the end. The
// exception must name the image and the sector, and sector 2047 must still hold zeros afterwards.
TEST(DiskFormatWorksTest, AFailedWriteNamesTheDrive) {
  testsupport::TempDir dir;
  const std::string image = dir.File("disk.img");
  SparseImageCreate(image, 1 * MiB);
  TDiskFormatWorks works;
  works.HandleOpen(image);
  works.DriveDataCollect();
  try {
    works.SectorsWrite(works.PhisicalDiskInfoGet().Handle, Bytes(1024, 1), 2047);
    FAIL() << "a write past the end of the drive succeeded";
  } catch (const TDiskFormatWriteException& error) {
    EXPECT_NE(error.Message().find(image), std::string::npos) << error.Message();
    EXPECT_NE(error.Message().find("2047"), std::string::npos) << error.Message();
  }
  works.HandleClose();
  EXPECT_EQ(FileRangeRead(image, 2047 * 512, 512), Bytes(512, 0));
}

}  // namespace
