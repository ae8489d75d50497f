// What a backup stores and what both directions report must not change when the transfer's inner working
// does: a fixed source volume (fixed times, volume ID and contents) is backed up and restored, and the
// unscrambled streams of the image and the full sequence of events with all their arguments are compared
// with what the build before the two-core transfer produced. Stream contents are compared by digest behind
// the 64-byte program file header, which carries the writer's version; the events are compared line by
// line with the golden files in tests/transfer/golden, so that a change shows as the events that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TransferTestRun.h"
#include "TransferTestVolumes.h"
#include "collections/AtomicUnitManager.h"
#include "collections/OpenSSLDigests.h"
#include "container/StreamIOContainerClass.h"
#include "support/EnvScope.h"
#include "support/GoldenText.h"
#include "support/ImageEditor.h"
#include "support/TempDir.h"
#include "support/ZoneScope.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/ImageSealWorks.h"
#include "transfer/TransferClass.h"
#include "transfer/TransferProfileClass.h"

using namespace transfertest;
using digeststest::OpenSSLSHA1;
using testsupport::BlankDisk;
using testsupport::FatImageBuilder;
using testsupport::FatImageOptions;
using testsupport::GoldenDifferences;
using testsupport::TempDir;

namespace {

// Length in bytes of one frame, 512 KiB, used to size the source's frame files: exactly one frame,
// one frame plus a byte, five frames plus a four-byte tail, and 100 frames plus 1000 bytes.
constexpr int64_t kFrame = 524288;

// Renders a result as one digit; callers append it directly after a code with no space, so code 0
// with true reads "01".
std::string Flag(bool value) { return value ? "1" : "0"; }

// Every event of the job as one line with all its arguments.
class EventTranscript {
 public:
  // Registers one handler per event, each recording the event's name and its arguments as text; it
  // must run before Start or the first events are lost, and the transcript must outlive the job
  // because every handler captures this. No handler writes the bool& it is passed, so the job
  // reads back the value it passed in.
  void Attach(TTransfer& job) {
    job.SetOnBackupInitialize([this] { Add("BackupInitialize"); });
    job.SetOnBackupCollectingParameters([this] { Add("BackupCollectingParameters"); });
    job.SetOnFileFound(
        [this](const std::string& folder, const std::string& name) { Add("FileFound", folder + name); });
    job.SetOnFolderFound([this](const std::string& folder) { Add("FolderFound", folder); });
    job.SetOnBootCodeBackup([this](const std::string& device) { Add("BootCodeBackup", Last(device)); });
    job.SetOnBackupFiles([this] { Add("BackupFiles"); });
    job.SetOnFolderAddedToCollection([this](const std::string& folder, uint32_t code, bool result, bool&) {
      // The folder is followed by a space and then the code and flag run together, as in "<folder>
      // 01" for code 0 and true.
      Add("FolderAddedToCollection", folder + " " + std::to_string(code) + Flag(result));
    });
    job.SetOnAddingFileIntoCollection([this](const std::string& folder, const std::string& name) {
      Add("AddingFileIntoCollection", folder + name);
    });
    job.SetOnFileMetaInfoCalculated([this](const std::string& folder, const std::string& name,
                                           const TAtomicUnit& unit, uint32_t code, bool result, bool&) {
      // Unit adds a space, the unit's text, another space, then the code and flag run together.
      Add("FileMetaInfoCalculated", folder + name + Unit(unit, code, result));
    });
    job.SetOnAddingFileFrameIntoCollection([this](const std::string& folder, const std::string& name) {
      Add("AddingFileFrameIntoCollection", folder + name);
    });
    // Progress lines carry total then done, separated by one space.
    job.SetOnBackupPerfom(
        [this](int64_t total, int64_t done) { Add("BackupPerfom", Progress(total, done)); });
    job.SetOnFrameAddedToTheCollection([this](const std::string& folder, const std::string& name, uint32_t id,
                                              uint32_t code, bool result, const TAtomicUnit& unit, bool&) {
      // The frame id is written after " #", so frames of one file can be told apart line by line
      // in the golden file.
      Add("FrameAddedToTheCollection", folder + name + " #" + std::to_string(id) + Unit(unit, code, result));
    });
    job.SetOnFrameAddedToTheFilesCollection([this](const std::string& folder, const std::string& name,
                                                   uint32_t id, uint32_t code, bool result,
                                                   const TAtomicUnit& unit, bool&) {
      Add("FrameAddedToTheFilesCollection",
          folder + name + " #" + std::to_string(id) + Unit(unit, code, result));
    });
    job.SetOnFileSplitFailed([this](const std::string& folder, const std::string& name, uint32_t code,
                                    const std::string&) {
      Add("FileSplitFailed", folder + name + " " + std::to_string(code));
    });
    job.SetOnBackupFinishing([this] { Add("BackupFinishing"); });
    job.SetOnRestoreInitialize([this] { Add("RestoreInitialize"); });
    job.SetOnRestoreCollectingParameters([this] { Add("RestoreCollectingParameters"); });
    job.SetOnBootCodeRestore([this](const std::string& device) { Add("BootCodeRestore", Last(device)); });
    job.SetOnDriveFormat([this](const std::string& device) { Add("DriveFormat", Last(device)); });
    job.SetOnRestoreFiles([this] { Add("RestoreFiles"); });
    job.SetOnFolderRestore([this](const std::string& folder, bool result, bool&) {
      Add("FolderRestore", folder + " " + Flag(result));
    });
    job.SetOnFileRestore([this](const std::string& folder, const std::string& name, const TAtomicUnit& unit,
                                uint32_t code, bool result,
                                bool&) { Add("FileRestore", folder + name + Unit(unit, code, result)); });
    job.SetOnFileFrameRestore([this](const std::string& folder, const std::string& name, int64_t id,
                                     const TAtomicUnit& unit, uint32_t code, bool result, bool&) {
      Add("FileFrameRestore", folder + name + " #" + std::to_string(id) + Unit(unit, code, result));
    });
    job.SetOnRestorePerfom(
        [this](int64_t total, int64_t done) { Add("RestorePerfom", Progress(total, done)); });
    job.SetOnFileCRCCheck([this](const std::string& folder, const std::string& name,
                                 const TAtomicUnit& stored, const TAtomicUnit& checked, uint32_t code,
                                 bool result, bool&) {
      // The stored unit goes through Unit with the code and result, and the checked unit follows
      // on its own, so a difference between the two shows up in the golden text.
      Add("FileCRCCheck", folder + name + Unit(stored, code, result) + " " + AtomicUnitToText(checked));
    });
    job.SetOnFileRestoreFailed(
        [this](const std::string& folder, const std::string& name, const std::string& reason) {
          Add("FileRestoreFailed", folder + name + " " + reason);
        });
    job.SetOnRestoreFinishing([this] { Add("RestoreFinishing"); });
  }

  // Returns a copy keyed by event name; std::map keeps the names sorted, which is the order the
  // tests' expected maps are written in.
  std::map<std::string, int> Counts() const { return counts_; }
  const std::string& Text() const { return text_; }

 private:
  // Each event increments its count and appends exactly one line. An event whose arguments come
  // out empty is written as the bare name, the same as an event that has none.
  void Add(const std::string& name, const std::string& arguments = "") {
    ++counts_[name];
    text_ += (arguments.empty() ? name : name + " " + arguments) + "\n";
  }
  static std::string Unit(const TAtomicUnit& unit, uint32_t code, bool result) {
    std::string text(" ");
    text.append(AtomicUnitToText(unit)).append(" ").append(std::to_string(code)).append(Flag(result));
    return text;
  }
  static std::string Progress(int64_t total, int64_t done) {
    return std::to_string(total) + " " + std::to_string(done);
  }
  // The disk's file name: the temporary folder differs from run to run.
  static std::string Last(const std::string& path) { return std::filesystem::path(path).filename().string(); }

  std::map<std::string, int> counts_;
  std::string text_;
};

// Fixture members are constructed in declaration order, so the clock and zone are set before
// anything is built and dir exists before options reads its path; letters is destroyed first,
// unregistering the disks while dir still holds them.
class TransferStreams : public ::testing::Test {
 protected:
  // The transcript is attached before Start so the earliest events are recorded; the profile is
  // passed by pointer and outlives the job, which is local to this call.
  bool Run(TTransferProfile& profile, EventTranscript& transcript) {
    TTransfer job;
    job.SetTransferProfile(&profile);
    job.SetTransferOptions(options);
    transcript.Attach(job);
    return job.Start();
  }

  // The source: the common test tree plus files of one frame, one frame and a byte, frames repeated within
  // a file, and a file larger than what a backup holds in memory at once.
  std::string Source() {
    FatImageOptions o;
    // A 160 MiB volume, i.e. 167772160 bytes; the restore target below is 200 MiB.
    o.VolumeBytes = 160ull << 20;
    o.Invariant = true;
    FatImageBuilder source(dir.File("source.img"), o);
    // 32 selects the FAT32 boot-code range, starting at byte 90, for the pattern SourceFill
    // writes.
    SourceFill(source, 32);
    // The same second as SOURCE_DATE_EPOCH in the fixture and as SourceFill's own written time.
    const time_t written = 1589000000;
    source.MakeFolder("::/frames");
    source.AddFile("::/frames/one frame.bin", testsupport::PatternBytes(kFrame, 20), written);
    source.AddFile("::/frames/one frame and a byte.bin", testsupport::PatternBytes(kFrame + 1, 21), written);
    const std::string a = testsupport::PatternBytes(kFrame, 22);
    const std::string b = testsupport::PatternBytes(kFrame, 23);
    // Two distinct patterns laid out as a b a a b plus four bytes, so one whole frame repeats both
    // next to itself and apart from itself, and the file ends on a partial frame.
    source.AddFile("::/frames/repeats.bin", a + b + a + a + b + "tail", written);
    // 101 frames, the last one only 1000 bytes long.
    source.AddFile("::/frames/big.bin", testsupport::PatternBytes(100 * kFrame + 1000, 24), written);
    return source.ImagePath();
  }

  // The streams of the image's stream table, in its order.
  static std::vector<int64_t> StreamIds(const std::string& image) {
    TStreamIOContainer container;
    // Opened with standard options whose folder is empty, since only the stream table is read.
    TImageFileWorks::ContainerOpen(container, image, TransferOptionsStandard(""), nullptr);
    return container.StreamIDs();
  }

  // The stream's bytes behind the program file header, unscrambled.
  static std::string StreamDigest(const std::string& image, int64_t id) {
    // Drops the 64-byte header; std::string::substr throws std::out_of_range if a stream is
    // shorter. The size reported is that of the remainder, so a 100-byte stream would give "36 "
    // followed by its digest.
    const std::string bytes = testsupport::ImageEditor(image).StreamBytes(id).substr(64);
    return std::to_string(bytes.size()) + " " + OpenSSLSHA1(bytes);
  }

  // The fixed epoch equals the written time of the source files, and the UTC zone keeps any time
  // rendered as text identical from run to run.
  testsupport::EnvScope clock{{"SOURCE_DATE_EPOCH", "1589000000"}};
  testsupport::ZoneScope zone{"UTC0"};
  TempDir dir;
  // The trailing slash gives the transfer a folder path inside the temporary directory.
  TTransferOptions options = TransferOptionsStandard(dir.Path() + "/");
  DiskLetters letters;
};

TEST_F(TransferStreams, BackupStoresAndBothDirectionsReportWhatTheyAlwaysDid) {
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  TTransferProfile backup = BackupProfile(letters, source, image);
  EventTranscript backupEvents;
  ASSERT_TRUE(Run(backup, backupEvents));

  // Each expected text is the post-header length and SHA-1 as StreamDigest formats them; any
  // change in stored bytes past the header changes it.
  EXPECT_EQ(StreamDigest(image, 905), "20251580 B704624EC9248677C96CA7B66FCCC19DCC83D919");
  EXPECT_EQ(StreamDigest(image, 74), "9362 38FCE770D0C3EF5A4291E44DD8C9B871E31D1C4D");
  EXPECT_EQ(StreamDigest(image, 213), "1065004 5A3EE969345E5AE9720B6B1EC45D22B884D23980");
  EXPECT_EQ(StreamDigest(image, 41), "414 531880DF255BBFF28826480434AFF3936DF05E54");
  // Behind the four, the short names, then the seal: the length and digest of each of the others, as an
  // independent digest finds them.
  EXPECT_EQ(StreamIds(image), (std::vector<int64_t>{905, 74, 213, 41, 1001, 1000}));
  TImageSealRecord seal;
  std::string refusal;
  ASSERT_TRUE(TImageSealWorks::RecordRead(testsupport::ImageEditor(image).StreamBytes(1000), seal, refusal))
      << refusal;
  // The seal covers no prefix bytes, only the streams listed after it.
  EXPECT_EQ(seal.Prefix.Length, 0);
  // Five entries: every stream of the table except the seal stream 1000 itself.
  ASSERT_EQ(seal.Streams.size(), 5u);
  for (const TSealedStream& stream : seal.Streams) {
    // Unlike StreamDigest, the whole stream, header included, is read and hashed here, because
    // that is what the seal's length and digest describe.
    const std::string bytes = testsupport::ImageEditor(image).StreamBytes(stream.ID);
    EXPECT_EQ(stream.Bytes.Length, static_cast<int64_t>(bytes.size())) << stream.ID;
    EXPECT_EQ(SHA1DigestToStr(stream.Bytes.Digest), OpenSSLSHA1(bytes)) << stream.ID;
  }
  // 15 files: 11 from SourceFill and four under ::/frames. 5 folders: Docs, its long-named
  // subfolder, Документы, Empty and frames. The three per-frame events and the progress event each
  // occur 124 times.
  EXPECT_EQ(backupEvents.Counts(), (std::map<std::string, int>{{"AddingFileFrameIntoCollection", 124},
                                                               {"AddingFileIntoCollection", 15},
                                                               {"BackupCollectingParameters", 1},
                                                               {"BackupFiles", 1},
                                                               {"BackupFinishing", 1},
                                                               {"BackupInitialize", 1},
                                                               {"BackupPerfom", 124},
                                                               {"BootCodeBackup", 1},
                                                               {"FileFound", 15},
                                                               {"FileMetaInfoCalculated", 15},
                                                               {"FolderAddedToCollection", 5},
                                                               {"FolderFound", 5},
                                                               {"FrameAddedToTheCollection", 124},
                                                               {"FrameAddedToTheFilesCollection", 124}}));
  const std::string backupChanges =
      GoldenDifferences("transfer/golden/backup-events.txt", backupEvents.Text());
  EXPECT_TRUE(backupChanges.empty()) << backupChanges;

  const std::string target = dir.File("target.img");
  // The blank target is larger than the source volume; FirstPartition below reads the partition
  // the restore wrote into its MBR.
  BlankDisk(target, 200ull << 20);
  TTransferProfile restore = RestoreProfile(letters, target, image);
  EventTranscript restoreEvents;
  ASSERT_TRUE(Run(restore, restoreEvents));
  // One FileRestore per file as in the backup, but FileCRCCheck occurs one time fewer.
  EXPECT_EQ(restoreEvents.Counts(), (std::map<std::string, int>{{"BootCodeRestore", 1},
                                                                {"DriveFormat", 1},
                                                                {"FileCRCCheck", 14},
                                                                {"FileFrameRestore", 124},
                                                                {"FileRestore", 15},
                                                                {"FolderRestore", 5},
                                                                {"RestoreCollectingParameters", 1},
                                                                {"RestoreFiles", 1},
                                                                {"RestoreFinishing", 1},
                                                                {"RestoreInitialize", 1},
                                                                {"RestorePerfom", 124}}));
  const std::string restoreChanges =
      GoldenDifferences("transfer/golden/restore-events.txt", restoreEvents.Text());
  EXPECT_TRUE(restoreChanges.empty()) << restoreChanges;
  EXPECT_EQ(Fsck(FirstPartition(target)), 0);
  // Compares names, attribute bits, modification seconds, sizes and content hashes of every path
  // on both volumes.
  EXPECT_EQ(TreeSnapshot(FirstPartition(target)), TreeSnapshot(FirstPartition(source)));
}

// A check that asks to pass over the rest of a content keeps its other paths from being written, while the
// files of the other contents are restored and checked as always.
TEST_F(TransferStreams, ACheckThatPassesOverAContentLeavesItsOtherPathsUnwritten) {
  const std::string source = Source();
  const std::string image = dir.File("image.qimg");
  TTransferProfile backup = BackupProfile(letters, source, image);
  EventTranscript backupEvents;
  ASSERT_TRUE(Run(backup, backupEvents));

  const std::string target = dir.File("target.img");
  BlankDisk(target, 200ull << 20);
  TTransferProfile restore = RestoreProfile(letters, target, image);
  TTransfer job;
  job.SetTransferProfile(&restore);
  job.SetTransferOptions(options);
  std::vector<std::string> restored;
  std::vector<std::string> checked;
  // Only names are kept, in the order files are restored, so the check handler can match each
  // check to its restore.
  job.SetOnFileRestore([&](const std::string&, const std::string& name, const TAtomicUnit&, uint32_t, bool,
                           bool&) { restored.push_back(name); });
  job.SetOnFileCRCCheck([&](const std::string&, const std::string& name, const TAtomicUnit&,
                            const TAtomicUnit&, uint32_t, bool result, bool& next) {
    EXPECT_TRUE(result) << name;
    // Each check must come directly after the restore of the same file.
    EXPECT_EQ(restored.back(), name);
    checked.push_back(name);
    // Setting next to false after a file whose name contains "large" asks the job to pass over the
    // rest of that content; every other check lets it continue.
    next = name.find("large") == std::string::npos;
  });
  ASSERT_TRUE(job.Start());
  // large.bin and "large copy.bin" hold one content: whichever comes first is the only one written.
  const auto large = [](const std::string& name) { return name.find("large") != std::string::npos; };
  EXPECT_EQ(std::count_if(restored.begin(), restored.end(), large), 1);
  EXPECT_EQ(std::count_if(checked.begin(), checked.end(), large), 1);
  // The 15 files of the source, less the one path of the shared content that is passed over.
  EXPECT_EQ(restored.size(), 14u);
  // Recursive bare listing of the whole restored volume.
  const std::string listing = Mtools(FirstPartition(target), "mdir", "-/ -b ::/");
  size_t larges = 0;
  // The search resumes one character past each hit; "large copy.bin" and "Docs/large.bin" each
  // contain "large" once, so the count equals the number of such paths.
  for (size_t at = listing.find("large"); at != std::string::npos; at = listing.find("large", at + 1))
    ++larges;
  EXPECT_EQ(larges, 1u) << listing;
  // big.bin, under ::/frames, belongs to another content and must still be written after the
  // pass-over.
  EXPECT_NE(listing.find("big.bin"), std::string::npos) << listing;
  EXPECT_EQ(Fsck(FirstPartition(target)), 0);
}

}  // namespace
