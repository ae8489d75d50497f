/*
 * Tests how TProgramLog writes its daily file and keeps its memory list. Each test gets a log in a
 * fresh temporary folder, built under the C locale. The helpers read today's file back as UTF-16LE
 * after its byte-order mark, split it into CRLF-ended lines and collect record numbers through
 * whole-log enumeration. The tests cover the file header and what a reopen appends, the parts of
 * the file name, filtering by level and activity and how that affects numbering, transactions that
 * reach the file only when closed, records from several threads, folders that cannot be written,
 * and export and enumeration while a handler logs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "log/LogClass.h"
#include "platform/Strings.h"
#include "support/EnvScope.h"
#include "support/TempDir.h"

using testsupport::ReadFileBytes;

namespace {

// The first line of every file after the mark: a field marker, then the tab-separated column
// names.
const char kHeader[] = "#Fields: Type\tDate\tTime\tSource\tID\tText\r\n";

// A log writing into a fresh folder, with the C locale's date and time formats.
class Log : public ::testing::Test {
 protected:
  // LC_ALL is set to C only while the log is built. The expected date at 376 is written in the C
  // locale's %m/%d/%y short form.
  Log() {
    testsupport::EnvScope c{{"LC_ALL", "C"}};
    log_ = std::make_unique<TProgramLog>();
    log_->SetLogDirectory(dir_.File("Logs"));
  }

  // Today's file name as the log builds it: YYYY-MM-DD.log.
  std::string TodayFile(const std::string& prefix = "", const std::string& postfix = "") {
    std::string date;
    // Takes the first ten characters of the shell's output, which drops the trailing newline.
    testsupport::RunCommand("date +%Y-%m-%d", &date);
    return dir_.File("Logs/" + prefix + date.substr(0, 10) + postfix + ".log");
  }

  static std::string Today() {
    std::string date;
    testsupport::RunCommand("date +%m/%d/%y", &date);
    return date.substr(0, 8);
  }

  // The file's text after its byte-order mark.
  static std::string Text(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // A file shorter than the mark gives empty text, so the conversion never gets a negative
    // length.
    return bytes.size() < 2 ? std::string()
                            : platform::Utf16LEBytesToUtf8(bytes.data() + 2, bytes.size() - 2);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at each CRLF. A tail with no CRLF is not returned, and the check at 394 flags it.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
  }

  std::vector<int64_t> MemoryIDs() {
    std::vector<int64_t> ids;
    // Replaces any earlier handler and collects Header.ID in list order.
    log_->SetOnWholeLogEnumeration([&](const TLogRecord& record) { ids.push_back(record.Header.ID); });
    log_->WholeLogEnumerateNow();
    return ids;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<TProgramLog> log_;
};

}  // namespace

TEST_F(Log, FileStartsWithMarkAndHeaderAndGetsOneLinePerRecord) {
  log_->RecordAdd(kLogActionInfo, "Core", 0, "Started");
  // The largest unsigned 32-bit ID must be printed unsigned. The tab inside the text is written as
  // it stands.
  log_->RecordAdd(kLogActionError, "Транзакция", 4294967295u, "a\ttab inside");
  // Type 7 has no name of its own and is written as "Unknown".
  log_->RecordAdd(7, "Odd", 12, "");
  log_->RecordAdd(kLogActionWarning, "W", 1, "w");
  log_->RecordAdd(kLogActionUndefined, "U", 2, "u");

  const std::string bytes = ReadFileBytes(TodayFile());
  // The mark is followed by '#' and 'F', each stored as two UTF-16LE bytes.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE#\0F\0", 6));
  const std::string today = Today();
  const std::string time = "\t[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\t";
  const std::vector<std::string> lines = Lines(Text(TodayFile()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0] + "\r\n", kHeader);
  const std::string expected[] = {"Info\t" + today + time + "Core\t0\tStarted",
                                  "Error\t" + today + time + "Транзакция\t4294967295\ta\ttab inside",
                                  "Unknown\t" + today + time + "Odd\t12\t",
                                  "Warning\t" + today + time + "W\t1\tw",
                                  "Undefined\t" + today + time + "U\t2\tu"};
  for (size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(expected[i]))) << lines[i + 1];
}

TEST_F(Log, ReopeningAddsTwoEmptyLinesAndTheHeader) {
  log_->RecordAdd(kLogActionInfo, "Run", 1, "first");
  log_.reset();
  log_ = std::make_unique<TProgramLog>();
  log_->SetLogDirectory(dir_.File("Logs"));
  log_->SetLanguageStringTableFields("Поля");
  log_->SetLanguageStringActionTypeInfo("Инфо");
  log_->RecordAdd(kLogActionInfo, "Run", 2, "second");

  const std::vector<std::string> lines = Lines(Text(TodayFile()));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0] + "\r\n", kHeader);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "#Поля: Type\tDate\tTime\tSource\tID\tText");
  EXPECT_EQ(lines[5].rfind("Инфо\t", 0), 0u);
  EXPECT_EQ(ReadFileBytes(TodayFile()).find("\xFF\xFE", 2), std::string::npos);  // one mark only
}

TEST_F(Log, FileNameHasPrefixAndPostfix) {
  log_->SetLogDirectory(dir_.File("Logs/"));
  // The directory is kept as given, trailing slash included. The file name is prefix, then date,
  // then postfix.
  EXPECT_EQ(log_->LogDirectory(), dir_.File("Logs/"));
  log_->SetLogFilePrefix("wizard-");
  log_->SetLogFilePostfix("-a");
  log_->RecordAdd(kLogActionInfo, "S", 0, "T");
  EXPECT_EQ(Lines(Text(TodayFile("wizard-", "-a"))).size(), 2u);
}

// At level 0 only the level-0 record is kept; at level 2 a level-2 record is kept. While the log
// is inactive, records of both kinds are dropped and no transaction can be opened.
TEST_F(Log, LevelAndActivityDecideWhatIsKept) {
  log_->SetLogLavel(0);
  log_->RecordWithDetainLavelAdd(0, kLogActionInfo, "S", 0, "level 0");
  log_->RecordWithDetainLavelAdd(1, kLogActionInfo, "S", 0, "level 1");
  log_->RecordWithDetainLavelAdd(2, kLogActionInfo, "S", 0, "level 2");
  log_->SetLogActive(false);
  log_->RecordAdd(kLogActionInfo, "S", 0, "inactive");
  log_->RecordWithDetainLavelAdd(0, kLogActionInfo, "S", 0, "inactive");
  int64_t transaction = 5;
  EXPECT_FALSE(log_->TransactionOpen(transaction));
  EXPECT_EQ(log_->TransactionsCount(), 0u);
  log_->SetLogActive(true);
  log_->SetLogLavel(2);
  log_->RecordWithDetainLavelAdd(2, kLogActionInfo, "S", 0, "level 2 again");

  const std::vector<std::string> lines = Lines(Text(TodayFile()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("level 0"), std::string::npos);
  EXPECT_NE(lines[2].find("level 2 again"), std::string::npos);
  // Records dropped by level or activity take no number.
  EXPECT_EQ(MemoryIDs(), (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(log_->LogRecorsWoleCount(), 2u);
  // 48 bytes per record and two per character of source and text.
  EXPECT_EQ(log_->LogRecorsWoleMemory(), 2 * 48u + 2 * (1 + 7) + 2 * (1 + 13));
}

TEST_F(Log, TransactionsReachTheFileWhenClosedInCloseOrder) {
  int64_t first = -1, second = -1;
  ASSERT_TRUE(log_->TransactionOpen(first));
  ASSERT_TRUE(log_->TransactionOpen(second));
  // Transaction IDs start at 0 and follow the order of opening.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  log_->TransactionRecordAdd(first, kLogActionInfo, "T", 0, "first a");
  log_->TransactionRecordAdd(second, kLogActionInfo, "T", 0, "second a");
  log_->TransactionRecordWithDetainLavelAdd(first, 0, kLogActionInfo, "T", 0, "first b");
  // 99 is not an open transaction, so this record is dropped: the count at 502 is 4, not 5.
  log_->TransactionRecordAdd(99, kLogActionInfo, "T", 0, "unknown transaction");
  log_->RecordAdd(kLogActionInfo, "M", 0, "main");
  EXPECT_EQ(log_->TransactionsCount(), 2u);
  EXPECT_EQ(log_->TransactionsMemory(), 64u);
  EXPECT_EQ(log_->TransactionLastID(), 1u);
  EXPECT_EQ(log_->LogRecorsWoleCount(), 4u);
  EXPECT_EQ(Lines(Text(TodayFile())).size(), 2u);  // transaction records wait for the close

  // Closing the second transaction first puts its records in the file first. Closing it again
  // fails.
  EXPECT_TRUE(log_->TransactionClose(second));
  EXPECT_FALSE(log_->TransactionClose(second));
  EXPECT_TRUE(log_->TransactionClose(first));
  const std::vector<std::string> lines = Lines(Text(TodayFile()));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[1].find("\tmain"), std::string::npos);
  EXPECT_NE(lines[2].find("\tsecond a"), std::string::npos);
  EXPECT_NE(lines[3].find("\tfirst a"), std::string::npos);
  EXPECT_NE(lines[4].find("\tfirst b"), std::string::npos);
  // The committed records keep their transaction-local numbers.
  EXPECT_EQ(MemoryIDs(), (std::vector<int64_t>{0, 0, 0, 1}));
  EXPECT_EQ(log_->TransactionsCount(), 0u);
  EXPECT_EQ(log_->TransactionsMemory(), 0u);
  EXPECT_EQ(log_->LogRecorsWoleCount(), 4u);

  // Without the memory list the committed records are freed and no longer counted.
  log_->SetLogToMemory(false);
  int64_t third = -1;
  ASSERT_TRUE(log_->TransactionOpen(third));
  // The numbering has not restarted, even though no transaction was open. After
  // TransactionCloseAll it starts again from 0, as 530 shows.
  EXPECT_EQ(third, 2);
  log_->TransactionRecordAdd(third, kLogActionInfo, "T", 0, "third");
  EXPECT_EQ(log_->LogRecorsWoleCount(), 5u);
  EXPECT_TRUE(log_->TransactionCloseAll());
  // With the memory list off, the committed record is freed and the count drops from 5 back to 4.
  EXPECT_EQ(log_->LogRecorsWoleCount(), 4u);
  ASSERT_TRUE(log_->TransactionOpen(third));
  EXPECT_EQ(third, 0);
}

TEST_F(Log, RecordsOfSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 4, kRecords = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread writes a payload of its own letter and length (200, 250, 300 or 350), so a
      // line mixed from two threads would fail the match.
      const std::string payload(200 + 50 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kRecords; ++i) {
        log_->RecordWithDetainLavelAdd(1, kLogActionInfo, "Thread " + std::to_string(t), i, payload);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::string> lines = Lines(Text(TodayFile()));
  // Expects 1 header line plus 4 × 400 = 1600 record lines, each whole. Within a thread the
  // numbers must come in order.
  ASSERT_EQ(lines.size(), 1u + kThreads * kRecords);
  const std::regex line("Info\t[^\t]+\t[^\t]+\tThread ([0-3])\t([0-9]+)\t([a-d]+)");
  std::vector<int> next(kThreads, 0);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, line)) << lines[i].substr(0, 80);
    const int t = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[2]), next[t]++);
    EXPECT_EQ(match[3].str(), std::string(200 + 50 * t, static_cast<char>('a' + t)));
  }
  // Numbers are given in file order.
  const std::vector<int64_t> ids = MemoryIDs();
  ASSERT_EQ(ids.size(), static_cast<size_t>(kThreads * kRecords));
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int64_t>(i));
}

TEST_F(Log, UnwritableFolderIsPassedOverSilently) {
  testsupport::WriteFileBytes(dir_.File("file"), "x");
  // A folder cannot be made below a file, yet the record is still kept in memory.
  log_->SetLogDirectory(dir_.File("file/Logs"));  // a folder cannot be made below a file
  log_->RecordAdd(kLogActionError, "S", 1, "kept in memory");
  EXPECT_EQ(MemoryIDs().size(), 1u);

  // Root writes into read-only folders anyway, so this part runs only for other users.
  if (geteuid() != 0) {  // root writes into read-only folders anyway
    std::filesystem::create_directories(dir_.File("ro"));
    chmod(dir_.File("ro").c_str(), 0555);
    log_->SetLogDirectory(dir_.File("ro"));
    log_->RecordAdd(kLogActionError, "S", 2, "still no file");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.File("ro")));
  }

  // The next record tries again.
  log_->SetLogDirectory(dir_.File("Logs"));
  log_->RecordAdd(kLogActionInfo, "S", 3, "written");
  // Two lines: the header and "written". The records that failed earlier are not written into the
  // file later.
  EXPECT_EQ(Lines(Text(TodayFile())).size(), 2u);
}

TEST_F(Log, ExportAndEnumerationWalkTheMemoryList) {
  log_->SetLogToFile(false);
  log_->RecordAdd(kLogActionInfo, "S", 1, "one");
  log_->RecordAdd(kLogActionWarning, "S", 2, "two");
  // With file output off, not even the folder is created.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("Logs")));

  ASSERT_TRUE(log_->ExportToFile(dir_.File("export.log")));
  const std::vector<std::string> lines = Lines(Text(dir_.File("export.log")));
  // The export holds only the records, with no header line. The export into a missing folder
  // fails.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 5), "Info\t");
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "\t2\ttwo");
  EXPECT_FALSE(log_->ExportToFile(dir_.File("missing/export.log")));

  // A handler may log while the list is walked.
  std::vector<std::string> seen;
  log_->SetOnWholeLogEnumeration([&](const TLogRecord& record) {
    seen.push_back(record.Info.More);
    log_->RecordAdd(kLogActionInfo, "Enum", 0, "seen " + record.Info.More);
  });
  log_->WholeLogEnumerateNow();
  // Records the handler adds during the walk are not visited, but they are counted: 2 + 2 = 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(log_->LogRecorsWoleCount(), 4u);
}
