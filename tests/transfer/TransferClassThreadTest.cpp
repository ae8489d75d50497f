// The transfer thread driven by scripted job events: what reaches the labels, the bar, the log, the error
// lines and the result.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TransferTestServices.h"
#include "container/StreamIOContainerClassHeaders.h"
#include "drive/DiskFormatClassHeaders.h"
#include "log/ExceptionActionClass.h"
#include "support/TransferControlsRecorder.h"
#include "transfer/TransferClassThread.h"

using transfertest::TransferServices;

namespace {

// A thread whose job is a script of events instead of a real backup or restore.
class ScriptedThread : public TTransferClassThread {
 public:
  // The script stands in for the whole job, so a test decides exactly which events fire and in
  // what order, and what TransferStart returns.
  explicit ScriptedThread(std::function<bool(TTransfer&)> Script) : script(std::move(Script)) {}

 protected:
  // The script gets the thread's own TTransfer, so its calls go through the event handlers the
  // thread installed there. The returned value is not the final result on its own: an error
  // reported by an event still turns OperationResult false.
  bool TransferStart() override { return script(TransferObj()); }

 private:
  std::function<bool(TTransfer&)> script;
};

// The fixture's recorders and services are shared by every Run in one test, so tests that loop
// compare against a count taken before each run or clear what they read.
class TransferThread : public ::testing::Test {
 protected:
  // Runs the script on a thread wired like the wizard's and returns the thread, ended.
  std::unique_ptr<ScriptedThread> Run(std::function<bool(TTransfer&)> Script) {
    auto thread = std::make_unique<ScriptedThread>(std::move(Script));
    // The log and the recorders are handed over before Start, so every event the script fires has
    // somewhere to land.
    thread->SetLog(&services.Log());
    thread->SetLabelA(&labelA);
    thread->SetLabelB(&labelB);
    thread->SetLabelP(&labelP);
    thread->SetProgressBar(&bar);
    // This catches only exceptions the thread has no reason text for. The exception test expects
    // container and system errors here, while known transfer exceptions become error lines and
    // EAbort shows nowhere.
    thread->SetMainExceptionAction([this](TThread*, const std::exception& E) {
      shown.push_back(ExceptionClassName(E) + ": " + E.what());
    });
    // Run waits for the thread to end, so the result, error lines and recorders are complete when
    // it returns.
    thread->Start();
    thread->WaitFor();
    return thread;
  }

  TransferServices services;
  testsupport::TransferLabelRecorder labelA, labelB, labelP;
  testsupport::TransferProgressBarRecorder bar;
  // Each entry is the exception's class name and its message, joined by ": ".
  std::vector<std::string> shown;
};

// Two units built with the same size but different tags compare unequal, which is how a failing
// CRC check is staged. For example, Unit(500, 1) against Unit(500, 2) gives the mismatch.
TAtomicUnit Unit(int64_t size, uint8_t tag) {
  TAtomicUnit unit;
  unit.Size = size;
  unit.MD5.Bytes[0] = tag;
  return unit;
}

TEST_F(TransferThread, ErrorsReportedByEventsTurnTheResultFalseAndBecomeLines) {
  std::vector<bool> flags;
  auto thread = Run([&](TTransfer& job) {
    bool next = true;
    job.OnRestoreInitialize()();
    job.OnBootCodeRestore()("/dev/sdx");
    // A failed folder creation sets next to false, and it also adds an error line.
    job.OnFolderRestore()("E:\\Docs", false, next);
    flags.push_back(next);
    // A total of 0 puts the bar at 980. A call of (1000, 500) puts it at 60 + 920·500/1000 = 520,
    // which the label shows as "52.0%".
    job.OnRestorePerfom()(0, 0);
    job.OnRestorePerfom()(1000, 500);
    next = true;
    job.OnFileCRCCheck()("E:\\Docs\\", "broken.bin", Unit(500, 1), Unit(500, 2), 0, false, next);
    flags.push_back(next);
    next = true;
    job.OnFileCRCCheck()("E:\\Docs\\", "fine.bin", Unit(500, 3), Unit(500, 3), 0, true, next);
    flags.push_back(next);
    job.OnRestoreFinishing()();
    return true;
  });

  // The result is false even though the script returned true, because two events reported
  // failures.
  EXPECT_FALSE(thread->OperationResult());
  EXPECT_EQ(flags, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(thread->ErrorMessageLines(), (std::vector<std::string>{"Create folder failed  E:\\Docs",
                                                                   "File CRC check Failed  broken.bin"}));
  // Each error line is also written once to the services' log.
  EXPECT_EQ(services.ErrorTexts().size(), 2u);
  EXPECT_EQ(labelA.captions,
            (std::vector<std::string>{"Prepeairing", "Partitioning drive", "Restoring folders",
                                      "Restoring files - ckecking CRC", "Finished"}));
  // A total of 0 (a file that grew after the walk) shows as done instead of dividing by zero.
  EXPECT_EQ(bar.positions, (std::vector<uint32_t>{0, 10, 980, 520}));
  EXPECT_EQ(labelP.captions, (std::vector<std::string>{"0.0%", "1.0%", "98.0%", "52.0%"}));
  // The labels are only ever updated from the main thread.
  EXPECT_FALSE(labelA.offMainThread || labelB.offMainThread || labelP.offMainThread);
}

// The script returns next, which no event cleared, so the result stays true.
TEST_F(TransferThread, ACleanBackupEndsTrueWithTheBarFull) {
  auto thread = Run([&](TTransfer& job) {
    bool next = true;
    job.OnBackupInitialize()();
    job.OnFileFound()("E:\\", "a.txt");
    job.OnBootCodeBackup()("/dev/sdx");
    job.OnFolderAddedToCollection()("E:\\Docs", 0, true, next);
    job.OnAddingFileIntoCollection()("E:\\", "a.txt");
    job.OnFileMetaInfoCalculated()("E:\\", "a.txt", Unit(10, 1), 0, true, next);
    job.OnAddingFileFrameIntoCollection()("E:\\", "a.txt");
    job.OnBackupPerfom()(10, 10);
    job.OnFrameAddedToTheCollection()("E:\\", "a.txt", 0, 10, true, Unit(10, 1), next);
    job.OnFrameAddedToTheFilesCollection()("E:\\", "a.txt", 0, 0, true, Unit(10, 1), next);
    job.OnBackupFinishing()();
    return next;
  });

  EXPECT_TRUE(thread->OperationResult());
  EXPECT_TRUE(thread->ErrorMessageLines().empty());
  EXPECT_TRUE(services.ErrorTexts().empty());
  // Label B shows the folder joined to the file name, prefixes a boot-code drive with "Physical
  // drive:", and is empty at initializing and finishing.
  EXPECT_EQ(labelB.captions,
            (std::vector<std::string>{"", "E:\\a.txt", "Physical drive:/dev/sdx", "E:\\a.txt", ""}));
  EXPECT_EQ(labelP.captions.back(), "100.0%");
  EXPECT_EQ(bar.positions.back(), 1000u);
}

TEST_F(TransferThread, FilesThatCannotBeReadOrWrittenAreErrorsNamingTheFile) {
  auto thread = Run([&](TTransfer& job) {
    job.OnFileSplitFailed()("E:\\Docs\\", "unreadable.bin", 5, "Cannot read sector 2080 of the disk");
    // With an empty reason, the line ends at the file name and has no colon.
    job.OnFileSplitFailed()("E:\\Docs\\", "cut.bin", 5, "");
    job.OnFileRestoreFailed()("E:\\Docs\\", "full.bin", "disk full");
    return true;
  });

  EXPECT_FALSE(thread->OperationResult());
  EXPECT_EQ(thread->ErrorMessageLines(),
            (std::vector<std::string>{"File could not be backed up whole  unreadable.bin: Cannot read sector 2080 of the disk",
                                      "File could not be backed up whole  cut.bin",
                                      "File could not be written to the drive  full.bin: disk full"}));
}

struct ExceptionCase {
  const char* name;
  std::function<void()> raise;
  std::vector<std::string> lines;
  std::vector<std::string> shown;
};

TEST_F(TransferThread, EachExceptionClassGetsItsReasonOrGoesToTheWindow) {
  const std::string busy = "Can't open hadle to the drive. Close all programs using the drive and try again.";
  const std::string cantInit =
      "Can't initialize image file data. May be it's damaged or has an unsupported version.";
  const ExceptionCase cases[] = {
      {"known, reason only",
       [] { throw TPartitioningBackupException("Unable to open hadle to the drive"); },
       {busy},
       {}},
      {"known, reason and details",
       [] { throw TCollectionOpenException("Frames Collection open error, code 0x00000005"); },
       {cantInit, "Frames Collection open error, code 0x00000005"},
       {}},
      {"drive refused",
       [] { throw TDiskFormatRefusedException("The drive t.img (8 MiB) cannot hold a valid FAT32 volume"); },
       {"The drive cannot be prepared for this image. Nothing was written to it.",
        "The drive t.img (8 MiB) cannot hold a valid FAT32 volume"},
       {}},
      {"container",
       [] { throw TContainerOpenException("cannot open"); },
       {},
       {"TContainerOpenException: cannot open"}},
      {"system", [] { throw std::runtime_error("boom"); }, {}, {"std::runtime_error: boom"}},
      {"abort", [] { throw platform::EAbort("stop"); }, {}, {}},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    // The services' log keeps growing across the cases, so only the texts added by this run are
    // counted.
    const size_t errorsBefore = services.ErrorTexts().size();
    auto thread = Run([&](TTransfer&) {
      c.raise();
      return true;
    });
    EXPECT_FALSE(thread->OperationResult());
    EXPECT_EQ(thread->ErrorMessageLines(), c.lines);
    EXPECT_EQ(shown, c.shown);
    // Only the exceptions with a reason are logged by the thread.
    EXPECT_EQ(services.ErrorTexts().size() - errorsBefore, c.lines.empty() ? 0u : 1u);
    // Label A still reaches "Finished" when the job ends in an exception.
    EXPECT_EQ(labelA.captions.back(), "Finished");
  }
}

// The expected values follow from position = 60 + 920·done/total, truncated and capped at 1000,
// where a total of 0 counts as done (980). For example, (3, 1) gives 60 + 306.67, which is 366.
// The percentage text is the position divided by ten, with one decimal.
TEST(TransferThreadProgress, PositionAndPercentage) {
  struct Case {
    int64_t total, done;
    uint32_t position;
    const char* text;
  };
  const Case cases[] = {
      {1000, 0, 60, "6.0%"},
      {1000, 1000, 980, "98.0%"},
      {3, 1, 366, "36.6%"},
      // A file grew since the walk: past 98.0%, yet never past the bar's end and 100.0%.
      {1000, 1010, 989, "98.9%"},
      {1000, 1500, 1000, "100.0%"},
      {0, 0, 980, "98.0%"},
      {0, 4096, 980, "98.0%"},
      {int64_t{1} << 40, (int64_t{1} << 40) - 1, 979, "97.9%"},
  };
  for (const Case& c : cases) {
    // Both helpers are static, so they are checked without a thread.
    const uint32_t position = TTransferClassThread::ProgressPosition(c.total, c.done);
    EXPECT_EQ(position, c.position) << c.total << " " << c.done;
    EXPECT_EQ(TTransferClassThread::ProgressPercentText(position), c.text);
  }
}

}  // namespace
