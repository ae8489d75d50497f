// Whole transfers on disk images whose device fails under them: read and write errors at a sector, short
// writes, failing flushes, a medium that holds other bytes than were written or none at all, a medium that
// dies, and power cuts. Every fault
// must end in an error that names it, never in a success, and a drive cut off in the middle must be
// restorable again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TransferTestRun.h"
#include "TransferTestServices.h"
#include "TransferTestVolumes.h"
#include "support/FaultyDisk.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"
#include "support/TransferControlsRecorder.h"

using namespace transfertest;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::FaultPlan;
using testsupport::FaultyDisk;
using testsupport::LeField;
using testsupport::ReadRange;
using testsupport::TempDir;

namespace {

// A thread that calls Arm when the restore has prepared the drive and starts on the folders and files (or
// when a backup has read its first file), and Finish when they are all written, before the drive is flushed.
class ArmingThread : public TTransferClassThread {
 public:
  ArmingThread(std::function<void()> Arm, std::function<void()> Finish)
      : arm(std::move(Arm)), finish(std::move(Finish)) {}

 protected:
  bool TransferStart() override {
    const TOnRestoreFiles files = TransferObj().OnRestoreFiles();
    TransferObj().SetOnRestoreFiles([this, files] {
      files();
      arm();
    });
    const TOnFileMetaInfoCalculated read = TransferObj().OnFileMetaInfoCalculated();
    TransferObj().SetOnFileMetaInfoCalculated([this, read](const std::string& Folder, const std::string& Name,
                                                           const TAtomicUnit& Unit, uint32_t Code,
                                                           bool Result, bool& Continue) {
      read(Folder, Name, Unit, Code, Result, Continue);
      if (!std::exchange(armed, true)) arm();
    });
    const TOnRestoreFinishing finishing = TransferObj().OnRestoreFinishing();
    TransferObj().SetOnRestoreFinishing([this, finishing] {
      finishing();
      finish();
    });
    return TTransferClassThread::TransferStart();
  }

 private:
  std::function<void()> arm;
  std::function<void()> finish;
  bool armed = false;
};

// The disk's sector where the data area of its first partition's FAT volume begins.
int64_t FirstDataSector(const std::string& disk) {
  const DiskVolume volume = FirstPartition(disk);
  const std::string boot = ReadRange(disk, volume.Offset, 512);
  const uint64_t fatSectors = LeField(boot, 22, 2) != 0 ? LeField(boot, 22, 2) : LeField(boot, 36, 4);
  const uint64_t rootSectors = (LeField(boot, 17, 2) * 32 + 511) / 512;
  return static_cast<int64_t>(volume.Offset / 512 + LeField(boot, 14, 2) + LeField(boot, 16, 1) * fatSectors +
                              rootSectors);
}

std::string Joined(const Outcome& outcome) {
  std::string text;
  for (const std::string& line : outcome.lines) text += line + "\n";
  for (const std::string& line : outcome.unexpected) text += "unexpected: " + line + "\n";
  return text;
}

class TransferFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    FatImageOptions o;
    o.VolumeBytes = 40ull << 20;
    FatImageBuilder builder(source, o);
    SourceFill(builder, 32);
    ASSERT_TRUE(Backup(source, image).result);
    BlankDisk(target, 64ull << 20);
  }

  Outcome Backup(
      const std::string& disk, const std::string& into, std::function<void()> arm = [] {}) {
    TTransferProfile profile = BackupProfile(letters, disk, into);
    ArmingThread thread(std::move(arm), [] {});
    return TransferRun(thread, profile, options, services);
  }

  Outcome Restore(
      std::function<void()> arm = [] {}, std::function<void()> finish = [] {}) {
    TTransferProfile profile = RestoreProfile(letters, target, image);
    ArmingThread thread(std::move(arm), std::move(finish));
    return TransferRun(thread, profile, options, services);
  }

  // A restore without faults leaves a clean volume that holds the source's tree.
  void ExpectRestoredWhole() {
    const Outcome again = Restore();
    ASSERT_TRUE(again.result) << Joined(again);
    std::string report;
    EXPECT_EQ(Fsck(FirstPartition(target), &report), 0) << report;
    EXPECT_EQ(TreeSnapshot(FirstPartition(target)), TreeSnapshot(FirstPartition(source)));
  }

  TransferServices services;
  TempDir dir;
  TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
  DiskLetters letters;
  const std::string source = dir.File("source.img");
  const std::string image = dir.File("image.qimg");
  const std::string target = dir.File("target.img");
};

TEST_F(TransferFaults, EachFaultOfTheTargetEndsInAnErrorNamingIt) {
  // Sectors a mebibyte into the data area, where the files' bytes go; known once the drive is formatted.
  struct Case {
    const char* name;
    std::function<FaultPlan(int64_t sector)> plan;
    bool atFinish;
    std::vector<std::string> named;  // besides the sector, where one is given
    bool namesSector;
  };
  // Within the second sector of large.bin and of its copy, which the restore writes from a cluster's start.
  const std::string largeStart = testsupport::PatternBytes(1300000, 3).substr(512, 32);
  // Within the second sector of a file of one frame, which is checked against that frame's bytes.
  const std::string reportStart = testsupport::PatternBytes(70000, 2).substr(512, 32);
  const std::vector<Case> cases = {
      {"write error",
       [](int64_t s) {
         FaultPlan p;
         p.WriteFailSector = s;
         return p;
       },
       false,
       {"Input/output error", "Cannot write sector"},
       true},
      {"read error",
       [](int64_t s) {
         FaultPlan p;
         p.ReadFailSector = s;
         return p;
       },
       false,
       {"Input/output error", "Cannot read sector"},
       true},
      {"short write",
       [](int64_t s) {
         FaultPlan p;
         p.ShortWriteSector = s;
         return p;
       },
       false,
       {"the disk took only"},
       true},
      {"failing flush",
       [](int64_t) {
         FaultPlan p;
         p.FlushFails = true;
         p.ErrorNumber = ENOSPC;
         return p;
       },
       true,
       {"could not be flushed", "No space left on device"},
       false},
      {"medium holds other bytes",
       [&](int64_t) {
         FaultPlan p;
         p.AlterReadsOfSectorsWith = largeStart;
         return p;
       },
       false,
       {"File CRC check Failed", "large"},
       false},
      {"medium holds other bytes of a file of one frame",
       [&](int64_t) {
         FaultPlan p;
         p.AlterReadsOfSectorsWith = reportStart;
         return p;
       },
       false,
       {"File CRC check Failed", "Отчёт за год.txt"},
       false},
  };
  FaultyDisk faulty(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty.SetPlan({});
    int64_t sector = -1;
    const auto arm = [&] {
      sector = FirstDataSector(target) + 2048;
      faulty.SetPlan(c.plan(sector));
    };
    const Outcome restore = c.atFinish ? Restore([] {}, arm) : Restore(arm);
    EXPECT_FALSE(restore.result);
    EXPECT_TRUE(restore.unexpected.empty());
    const std::string text = Joined(restore);
    for (const std::string& part : c.named)
      EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    if (c.namesSector) {
      EXPECT_NE(text.find("sector " + std::to_string(sector) + " "), std::string::npos) << text;
    }
  }
  faulty.SetPlan({});
  ExpectRestoredWhole();
}

TEST_F(TransferFaults, BackupWhoseSourceCannotBeReadAtOneSectorFailsNamingItAndKeepsNoImage) {
  // A sector inside the data of a file the backup reads.
  const std::string content = testsupport::PatternBytes(70000, 2);
  const std::string disk = ReadRange(source, 0, std::filesystem::file_size(source));
  const size_t at = disk.find(content.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  FaultPlan plan;
  plan.ReadFailSector = static_cast<int64_t>(at / 512 + 20);
  FaultyDisk faulty(source, plan);
  const std::string failed = dir.File("failed.qimg");
  const Outcome backup = Backup(source, failed);
  EXPECT_FALSE(backup.result);
  EXPECT_TRUE(backup.unexpected.empty());
  const std::string text = Joined(backup);
  EXPECT_NE(text.find("sector " + std::to_string(plan.ReadFailSector) + " "), std::string::npos) << text;
  EXPECT_NE(text.find("Input/output error"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(failed));
}

// The source is pulled (every read fails from then on) after the first file was read: the error names a
// sector that was being read when it went.
TEST_F(TransferFaults, ASourceThatDiesMidBackupNamesASectorBeingRead) {
  FaultyDisk faulty(source);
  FaultPlan dead;
  dead.ReadsFail = true;
  const std::string failed = dir.File("failed.qimg");
  const Outcome backup = Backup(source, failed, [&] { faulty.SetPlan(dead); });
  EXPECT_FALSE(backup.result);
  EXPECT_TRUE(backup.unexpected.empty());
  const std::string text = Joined(backup);
  std::smatch named;
  ASSERT_TRUE(std::regex_search(text, named, std::regex("sector ([0-9]+) "))) << text;
  const std::set<int64_t> read = faulty.FailedReads();
  EXPECT_EQ(read.count(std::stoll(named[1])), 1u) << text;
  EXPECT_NE(text.find("Input/output error"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(failed));
}

// A fake stick takes every write and keeps none: the partition table written to it reads back empty, which
// is what the restore says, not that the drive is full.
TEST_F(TransferFaults, ATargetThatKeepsNothingIsSaidToKeepNothing) {
  FaultPlan plan;
  plan.WritesVanish = true;
  FaultyDisk faulty(target, plan);
  const Outcome restore = Restore();
  EXPECT_FALSE(restore.result);
  EXPECT_TRUE(restore.unexpected.empty());
  const std::string text = Joined(restore);
  EXPECT_NE(
      text.find("The drive " + target +
                " does not keep what is written to it: the partition table written to it reads back empty"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("No space left"), std::string::npos) << text;
}

TEST_F(TransferFaults, PowerCutLeavesACleanOrIncompleteDriveThatTheSameRestoreRepairs) {
  FaultyDisk faulty(target);
  ASSERT_TRUE(Restore().result);
  const int64_t writes = faulty.Writes();
  ASSERT_GT(writes, 20);
  // Cuts while the drive is partitioned and formatted, and early and late among the files.
  for (const int64_t cut : {int64_t{3}, writes / 4, writes / 2, writes * 9 / 10, writes - 2}) {
    SCOPED_TRACE("power cut after " + std::to_string(cut) + " of " + std::to_string(writes) + " writes");
    FaultPlan plan;
    plan.PowerCutAfterWrites = cut;
    faulty.SetPlan(plan);
    const Outcome restore = Restore();
    EXPECT_FALSE(restore.result);
    EXPECT_TRUE(restore.unexpected.empty());
    const std::string text = Joined(restore);
    std::string report;
    const bool clean = Fsck(FirstPartition(target), &report) == 0;
    EXPECT_TRUE(clean || text.find("incomplete") != std::string::npos) << text << report;
    faulty.SetPlan({});
    ExpectRestoredWhole();
  }
}

// Keeps the order in which the restore announces, checks and fails its files, as "R name", "C name" and
// "F name", and calls Arm when it starts on the files.
class FileEventsThread : public TTransferClassThread {
 public:
  explicit FileEventsThread(std::function<void()> Arm) : arm(std::move(Arm)) {}
  std::vector<std::string> events;

 protected:
  bool TransferStart() override {
    TTransfer& t = TransferObj();
    const TOnRestoreFiles files = t.OnRestoreFiles();
    t.SetOnRestoreFiles([this, files] {
      files();
      arm();
    });
    const TOnFileRestore restore = t.OnFileRestore();
    t.SetOnFileRestore([this, restore](const std::string& folder, const std::string& name,
                                       const TAtomicUnit& unit, uint32_t code, bool result, bool& next) {
      events.push_back("R " + name);
      restore(folder, name, unit, code, result, next);
    });
    const TOnFileCRCCheck check = t.OnFileCRCCheck();
    t.SetOnFileCRCCheck([this, check](const std::string& folder, const std::string& name,
                                      const TAtomicUnit& stored, const TAtomicUnit& checked, uint32_t code,
                                      bool result, bool& next) {
      events.push_back("C " + name);
      check(folder, name, stored, checked, code, result, next);
    });
    const TOnFileRestoreFailed failed = t.OnFileRestoreFailed();
    t.SetOnFileRestoreFailed(
        [this, failed](const std::string& folder, const std::string& name, const std::string& reason) {
          events.push_back("F " + name);
          failed(folder, name, reason);
        });
    return TTransferClassThread::TransferStart();
  }

 private:
  std::function<void()> arm;
};

// Files are written ahead of their checks; a write that fails is still reported after the checks of the
// files before it, as the last word on the files, and nothing of the files behind it is announced.
TEST_F(TransferFaults, AFailingWriteIsReportedAfterTheChecksOfTheFilesBeforeIt) {
  FaultyDisk faulty(target);
  FileEventsThread thread([&] {
    FaultPlan plan;
    plan.WriteFailSector = FirstDataSector(target) + 2048;
    faulty.SetPlan(plan);
  });
  TTransferProfile profile = RestoreProfile(letters, target, image);
  const Outcome restore = TransferRun(thread, profile, options, services);
  EXPECT_FALSE(restore.result);
  const std::vector<std::string>& events = thread.events;
  ASSERT_GE(events.size(), 3u);
  // Every file announced before the failing one was checked (an empty file has nothing to check) before
  // the next one was announced.
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    if (events[i][0] != 'R' || events[i] == "R empty.dat") continue;
    EXPECT_EQ(events[i + 1], "C " + events[i].substr(2)) << i;
  }
  EXPECT_EQ(events.back(), "F " + events[events.size() - 2].substr(2));
  EXPECT_EQ(events[events.size() - 2][0], 'R');
  faulty.SetPlan({});
  ExpectRestoredWhole();
}

TEST_F(TransferFaults, ARestoreWhoseThreadGoesAwayStopsItFlushesAndWaitsForItsWorker) {
  // A first restore tells where the files' bytes go on this drive; the second stalls in a write a mebibyte
  // into them, so the thread object surely goes while its worker is among the files.
  ASSERT_TRUE(Restore().result);
  testsupport::FaultPlan plan;
  plan.StallWriteSector = FirstDataSector(target) + 2048;
  testsupport::TransferLabelRecorder label;
  std::thread stickAnswers;
  {
    testsupport::FaultyDisk faulty(target, plan);
    {
      TTransferProfile profile = RestoreProfile(letters, target, image);
      TTransferClassThread thread;
      thread.TransferObj().SetTransferProfile(&profile);
      thread.TransferObj().SetTransferOptions(options);
      thread.SetLog(&services.Log());
      thread.SetLabelB(&label);
      thread.Start();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (!faulty.Stalled() && std::chrono::steady_clock::now() < deadline) {
        services.Dispatcher().ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(faulty.Stalled()) << "the restore never wrote a mebibyte into the files' area";
      // The stick answers again a moment after the thread object has asked its worker to stop.
      stickAnswers = std::thread([&faulty] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        faulty.SetPlan({});
      });
    }
    stickAnswers.join();
  }
  // It had shown files before the stall.
  EXPECT_TRUE(label.Showed("same.txt"));
  bool stopped = false;
  for (const std::string& text : services.ErrorTexts())
    stopped = stopped || text.find("The restore was stopped") == 0;
  EXPECT_TRUE(stopped);
  std::string report;
  EXPECT_EQ(Fsck(FirstPartition(target), &report), 0) << report;
  ExpectRestoredWhole();
}

}  // namespace
