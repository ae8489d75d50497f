/*
 * Tests TOptions saving and loading its fixed-size options file in a temporary folder. A
 * memory-only log is installed as the global ProgramLog, so each test can read back the warnings
 * and errors the options code records. The tests cover the default round trip and byte layout,
 * padding kept across a save and load, a missing file, the error code of each damaged header, a
 * version mismatch that is only warned about, a cut file read as far as it goes, the restore
 * module's own file id and empty save, and a save into a folder that cannot be made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/ProgramInfoClass.h"
#include "log/LogClass.h"
#include "options/OptionsClass.h"
#include "platform/LittleEndian.h"
#include "support/TempDir.h"

namespace {

// Options in a temporary folder, with the records they log kept in memory.
class Options : public ::testing::Test {
 protected:
  Options() { ResetLog(); }
  // A new log each time, so that each case counts only its own records. It is installed globally,
  // and the destructor clears the global pointer before the log is freed.
  void ResetLog() {
    log_ = std::make_unique<TProgramLog>();
    log_->SetLogToFile(false);
    log_->SetLogToMemory(true);
    log_->SetLogLavel(2);
    ProgramLog = log_.get();
  }
  ~Options() override { ProgramLog = nullptr; }

  std::unique_ptr<TOptions> Make(TOptionsKind kind = TOptionsKind::Wizard) {
    auto options = std::make_unique<TOptions>(kind);
    // The file is options.dat inside this folder.
    options->SetFolderPath(dir_.Path() + "/Options/");
    return options;
  }
  std::string FilePath() const { return dir_.Path() + "/Options/options.dat"; }
  std::vector<TLogData> Records() {
    std::vector<TLogData> records;
    log_->SetOnWholeLogEnumeration([&](const TLogRecord& record) { records.push_back(record.Info); });
    log_->WholeLogEnumerateNow();
    return records;
  }
  std::vector<TLogData> RecordsOfType(uint32_t type) {
    std::vector<TLogData> found;
    for (const auto& record : Records())
      if (record.ActionType == type) found.push_back(record);
    return found;
  }
  testsupport::TempDir dir_;
  std::unique_ptr<TProgramLog> log_;
};

}  // namespace

TEST_F(Options, FreshOptionsRoundTripEveryDefaultInAFileOfTheFixedSize) {
  auto fresh = Make();
  // Options that were never loaded report themselves damaged.
  EXPECT_TRUE(fresh->OptionsDamaged());
  EXPECT_TRUE(fresh->Data.EnumerateUSBOnly());
  EXPECT_EQ(fresh->Data.FrameSize(), 524288);
  EXPECT_EQ(fresh->Data.WriteBufferSize(), 4194304);
  EXPECT_EQ(fresh->Data.LanguageID(), 1033u);
  EXPECT_EQ(fresh->Data.FormatWarinigLavel(), 1);
  EXPECT_EQ(fresh->Data.SkinName(), "Default");
  EXPECT_EQ(fresh->Data.UpdatesOptions().Port, 6877);
  ASSERT_TRUE(fresh->Save());

  const std::string bytes = testsupport::ReadFileBytes(FilePath());
  // The data starts at offset 76, after the program header and the data header, and the file
  // always has this size.
  ASSERT_EQ(bytes.size(), 1684u);
  EXPECT_EQ(bytes.substr(0, 8), "Kestrova");
  EXPECT_EQ(bytes[72], 100);                       // the options' file id
  EXPECT_EQ(bytes.substr(76 + 16, 7), "Default");  // SkinName's characters behind its length byte
  EXPECT_EQ(static_cast<uint8_t>(bytes[76 + 1564]), 1);

  auto loaded = Make();
  loaded->Data.SetLanguageID(1049);
  // The language set before the load is overwritten by the file's value. The whole data block then
  // matches the one that was saved.
  ASSERT_TRUE(loaded->Load());
  EXPECT_FALSE(loaded->OptionsDamaged());
  EXPECT_EQ(loaded->Data.Bytes(), fresh->Data.Bytes());
}

TEST_F(Options, ChangedFieldsAndForeignPaddingSurviveASaveAndLoad) {
  auto options = Make();
  options->Data.SetLanguageID(1049);
  options->Data.SetFormatWarinigLavel(2);
  options->Data.SetFrameSize(65536);
  options->Data.SetEnumerateUSBOnly(false);
  ASSERT_TRUE(options->Save());
  std::string bytes = testsupport::ReadFileBytes(FilePath());
  // Saving writes the loaded bytes back as read, so the foreign byte survives and the two files
  // are identical.
  bytes[76 + 2] = 0x5A;  // padding a later version may use
  testsupport::WriteFileBytes(FilePath(), bytes);

  auto loaded = Make();
  ASSERT_TRUE(loaded->Load());
  EXPECT_EQ(loaded->Data.LanguageID(), 1049u);
  EXPECT_EQ(loaded->Data.FormatWarinigLavel(), 2);
  EXPECT_EQ(loaded->Data.FrameSize(), 65536);
  EXPECT_FALSE(loaded->Data.EnumerateUSBOnly());
  ASSERT_TRUE(loaded->Save());
  EXPECT_EQ(testsupport::ReadFileBytes(FilePath()), bytes);
}

TEST_F(Options, AMissingFileGivesDefaultsAndOneWarning) {
  auto options = Make();
  options->Data.SetLanguageID(1049);
  EXPECT_FALSE(options->Load());
  EXPECT_TRUE(options->OptionsDamaged());
  // A missing file leaves the values in memory untouched, unlike a damaged file, which resets them
  // to the defaults (1033 at 753).
  EXPECT_EQ(options->Data.LanguageID(), 1049u);  // nothing was read, nothing reset
  const auto warnings = RecordsOfType(kLogActionWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].More, "Options file doesn't exists - defaults loaded");
}

// Each damaged file is refused with its code in the log and leaves the defaults.
TEST_F(Options, DamagedFilesAreRefusedWithTheirCode) {
  struct Case {
    const char* name;
    void (*damage)(std::string& bytes);
    const char* record;
  };
  const std::vector<Case> cases = {
      {"file id 101", [](std::string& b) { b[72] = 101; },
       "Error loading data file - incorrect file header code 0x00000007"},
      {"data structure version 1", [](std::string& b) { b[68] = 1; },
       "Error loading data file - incorrect file header code 0x00000006"},
      {"data header version 3", [](std::string& b) { b[64] = 3; },
       "Error loading data file - incorrect file header code 0x00000003"},
      {"cut inside the data header", [](std::string& b) { b.resize(70); },
       "Error loading data file - incorrect file header code 0x00000004"},
      {"wrong magic", [](std::string& b) { b[0] = 'k'; },
       "Error loading data file - incorrect program header code 0x00000003"},
      {"another product", [](std::string& b) { b[12] ^= 1; },
       "Error loading data file - incorrect program header code 0x00000008"},
      {"shorter than the program header", [](std::string& b) { b.resize(40); },
       "Error loading data file - incorrect program header code 0x00000006"},
  };
  auto writer = Make();
  writer->Data.SetLanguageID(1049);
  ASSERT_TRUE(writer->Save());
  const std::string good = testsupport::ReadFileBytes(FilePath());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    testsupport::WriteFileBytes(FilePath(), bytes);
    // A fresh log per case, so exactly one error record belongs to this case.
    ResetLog();
    auto options = Make();
    EXPECT_FALSE(options->Load());
    EXPECT_TRUE(options->OptionsDamaged());
    EXPECT_EQ(options->Data.LanguageID(), 1033u);
    const auto errors = RecordsOfType(kLogActionError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].More, c.record);
  }
}

TEST_F(Options, AFileOfAnotherVersionIsReadWithOneWarning) {
  auto writer = Make();
  writer->Data.SetLanguageID(1049);
  ASSERT_TRUE(writer->Save());
  std::string bytes = testsupport::ReadFileBytes(FilePath());
  // Only the version field at offset 56 is changed. The load still succeeds and reads 1049, with
  // one warning and no error.
  platform::PutLe32(bytes.data() + 56, 77);  // ProgramVersionThird
  testsupport::WriteFileBytes(FilePath(), bytes);
  ResetLog();

  auto options = Make();
  EXPECT_TRUE(options->Load());
  EXPECT_FALSE(options->OptionsDamaged());
  EXPECT_EQ(options->Data.LanguageID(), 1049u);
  const auto warnings = RecordsOfType(kLogActionWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].More, "Warning at loading data file - incorrect version code 0x0000000D");
  EXPECT_TRUE(RecordsOfType(kLogActionError).empty());
}

TEST_F(Options, AFileCutTo1000BytesKeepsTheDefaultsBehindItsEnd) {
  auto writer = Make();
  writer->Data.SetLanguageID(1049);
  TServerOptions updates{"u", 0xABCD};  // the port straddles nothing; the server text sits before the cut
  writer->Data.SetUpdatesOptions(updates);
  writer->Data.SetWriteBufferSize(1 << 20);
  writer->Data.SetFormatWarinigLavel(0);
  // FeedbackOptions' host (record 788..1044) is cut at 924: its length byte and first bytes are read.
  writer->Data.SetFeedbackOptions({std::string(200, 'f'), 1});
  ASSERT_TRUE(writer->Save());
  std::string bytes = testsupport::ReadFileBytes(FilePath());
  // Keeping 1000 bytes leaves 1000 − 76 = 924 bytes of data. Fields that lie wholly before the cut
  // are read, and the later ones keep their defaults.
  bytes.resize(1000);
  testsupport::WriteFileBytes(FilePath(), bytes);

  auto options = Make();
  EXPECT_TRUE(options->Load());
  EXPECT_FALSE(options->OptionsDamaged());
  EXPECT_EQ(options->Data.LanguageID(), 1049u);
  EXPECT_EQ(options->Data.UpdatesOptions().Server, "u");
  EXPECT_EQ(options->Data.UpdatesOptions().Port, 0xABCD);
  EXPECT_EQ(options->Data.WriteBufferSize(), 4194304);  // default: beyond the end
  EXPECT_EQ(options->Data.FormatWarinigLavel(), 1);
  // Part read, part default: 200 stated characters, of which those before the cut are 'f'.
  const std::string host = options->Data.FeedbackOptions().Server;
  ASSERT_EQ(host.size(), 200u);
  // The length byte at 788 is read, so the host is 200 characters long. Its characters start at
  // 789, so 924 − 789 = 135 are 'f', and the other 65 are not all 'f'.
  EXPECT_EQ(host.substr(0, 924 - 789), std::string(924 - 789, 'f'));
  EXPECT_NE(host.substr(924 - 789), std::string(200 - (924 - 789), 'f'));
}

TEST_F(Options, TheRestoreProgramsOptionsAreReadOnlyWithTheirOwnFileId) {
  auto options = Make(TOptionsKind::RestoreModule);
  // By default the restore module's options have logging off. Save reports success but writes no
  // bytes.
  EXPECT_FALSE(options->Data.LogsActive());
  EXPECT_TRUE(options->Save());
  EXPECT_TRUE(testsupport::ReadFileBytes(FilePath()).empty());

  // A wizard's file (id 100) is not the restore program's (id 0).
  ASSERT_TRUE(Make()->Save());
  // The wizard's file has id 100 at offset 72, and this kind refuses it. Once the id is changed to
  // 0, the same file loads.
  EXPECT_FALSE(options->Load());
  std::string bytes = testsupport::ReadFileBytes(FilePath());
  bytes[72] = 0;
  testsupport::WriteFileBytes(FilePath(), bytes);
  EXPECT_TRUE(options->Load());
}

TEST_F(Options, AnUnwritableFolderMakesSaveFailWithARecord) {
  auto options = Make();
  // A file sits where the folder must be, so Save fails and logs one error.
  testsupport::WriteFileBytes(dir_.Path() + "/Options", "a file where the folder should be");
  EXPECT_FALSE(options->Save());
  EXPECT_EQ(RecordsOfType(kLogActionError).size(), 1u);
}
