/*
 * Writes the program log. A record gets the next ID and the current time under
 * CriticalSectionRecordAdd, goes as one UTF-16LE line into the day's file when LogToFile is set,
 * and is kept in MainLog when LogToMemory is set. Transaction records wait in their own lists
 * under CriticalSectionTransactionOpenOrClose and go through the same file and memory path on
 * commit. Two further locks guard counters of the records held in MainLog and in open
 * transactions. The file is reopened when the day's name changes or after a failed write.
 */
#include "log/LogClass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "common/Globals.h"
#include "platform/Strings.h"

namespace {

// Estimated bytes per record apart from its texts; see RecordMemory.
constexpr uint32_t kRecordMemoryBase = 48;
// Estimated bytes per open transaction, added on open and removed on commit.
constexpr uint32_t kTransactionMemory = 32;
// Lines end in CR LF; the line is converted to UTF-16 only after it is complete.
const std::string kLineEnd = "\r\n";

// Writes every byte or gives up; the log never reports file problems to its callers.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted writes are retried; a partial write resumes at done, and a zero or failed write
    // ends the loop, so it cannot spin.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

tm LocalTm(platform::TDateTime date, platform::TDateTime time) {
  const platform::SYSTEMTIME s = platform::DateTimeToSystemTime(date + time);
  tm out{};
  // tm counts years from 1900 and months from 0; fields not set stay zero.
  out.tm_year = s.wYear - 1900;
  out.tm_mon = s.wMonth - 1;
  out.tm_mday = s.wDay;
  out.tm_wday = s.wDayOfWeek;
  out.tm_hour = s.wHour;
  out.tm_min = s.wMinute;
  out.tm_sec = s.wSecond;
  return out;
}

// The time formats of the user's locale (LC_ALL, LC_TIME, LANG), or the C ones when it is not installed.
locale_t HostTimeLocale() {
  // The empty name takes the locale from the environment.
  locale_t host = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  return host != static_cast<locale_t>(0) ? host : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that contains what cannot loop:
  // "a" to "aa" in "a" gives "aa" and stops.
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size())) {
    text.replace(pos, what.size(), with);
  }
}

uint32_t RecordMemory(const TLogRecord& record) {
  const size_t characters =
      platform::Utf8ToUtf16(record.Info.Source).size() + platform::Utf8ToUtf16(record.Info.More).size();
  // UTF-16 units times two plus the base: Source "Core" (4) and a 10-character More give 48 + 2 *
  // 14 = 76 bytes.
  return kRecordMemoryBase + static_cast<uint32_t>(2 * characters);
}

}  // namespace

// The locale is read once, so later changes to the environment do not affect the stamps.
TProgramLog::TProgramLog() { LocalVariables.TimeLocale = HostTimeLocale(); }

TProgramLog::~TProgramLog() {
  // Open transactions are committed first so that their records still reach the file, and only
  // then is the file closed under the record lock.
  TransactionCloseAll();
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  CloseLogFile();
  if (LocalVariables.TimeLocale != static_cast<locale_t>(0)) freelocale(LocalVariables.TimeLocale);
}

std::string TProgramLog::LogDirectory() {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  return LocalOptions.LogDirectory;
}

void TProgramLog::SetLogDirectory(const std::string& value) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  LocalOptions.LogDirectory = value;
  // "/var/log" becomes "/var/log/", and an empty value becomes "/".
  if (value.empty() || value.back() != '/') LocalOptions.LogDirectory += '/';
}

std::string TProgramLog::LogFilePrefix() {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  return LocalOptions.LogFilePrefix;
}

void TProgramLog::SetLogFilePrefix(const std::string& value) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  LocalOptions.LogFilePrefix = value;
}

std::string TProgramLog::LogFilePostfix() {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  return LocalOptions.LogFilePostfix;
}

void TProgramLog::SetLogFilePostfix(const std::string& value) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  LocalOptions.LogFilePostfix = value;
}

void TProgramLog::SetOnWholeLogEnumeration(TOnWholeLogEnumerationEvent handler) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  LocalOptions.OnWholeLogEnumerationEvent = std::move(handler);
}

// A member pointer lets one locked accessor serve each of the words.
std::string TProgramLog::LanguageStringGet(std::string TLanguageStrings::*field) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  return LanguageStrings.*field;
}

void TProgramLog::LanguageStringSet(std::string TLanguageStrings::*field, const std::string& value) {
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  LanguageStrings.*field = value;
}

void TProgramLog::RecordWithDetainLavelAdd(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source,
                                           uint32_t Code, const std::string& More) {
  // Both options are atomics, read without a lock; level 0 passes any LogLavel.
  if (LocalOptions.LogActive && LocalOptions.LogLavel >= DetialLavel)
    RecordAdd(ActionType, Source, Code, More);
}

void TProgramLog::RecordAdd(uint8_t ActionType, const std::string& Source, uint32_t Code,
                            const std::string& More) {
  RecordAdd(TLogData{ActionType, Source, Code, More});
}

TLogRecord TProgramLog::StampedRecord(int64_t id, const TLogData& data) {
  const platform::TDateTime now = platform::Now();
  TLogRecord record;
  record.Header.ID = id;
  // Whole part and fraction: a now of 12.5 gives ActionDate 12 and ActionTime 0.5.
  record.Header.ActionDate = std::trunc(now);
  record.Header.ActionTime = now - std::trunc(now);
  record.Info = data;
  return record;
}

void TProgramLog::RecordAdd(const TLogData& LogData) {
  if (!LocalOptions.LogActive) return;
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  // IDNext is taken and incremented under the lock, so IDs follow the order of the lines in the
  // file.
  TLogRecord record = StampedRecord(LocalVariables.MainLog.IDNext++, LogData);
  if (LocalOptions.LogToFile) FileLineWrite(record);
  if (LocalOptions.LogToMemory) {
    // Counted before the move, because the record is moved into the list afterwards.
    RecordCountersAdd(record, +1);
    LocalVariables.MainLog.Records.push_back(std::move(record));
  }
}

void TProgramLog::RecordCountersAdd(const TLogRecord& record, int sign) {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForMainLog);
  LocalPerfimanceCounters.LogRecorsWoleCount += sign;
  LocalPerfimanceCounters.LogRecorsWoleMemory += sign * static_cast<int64_t>(RecordMemory(record));
}

std::string TProgramLog::TodayFileName() const {
  const platform::TDateTime now = platform::Now();
  const platform::SYSTEMTIME s = platform::DateTimeToSystemTime(now);
  char year[8], month[8], day[8];
  // Four-digit year, two-digit month and day, padded with zeros.
  std::snprintf(year, sizeof year, "%04u", s.wYear);
  std::snprintf(month, sizeof month, "%02u", s.wMonth);
  std::snprintf(day, sizeof day, "%02u", s.wDay);
  std::string date = LocalOptions.LogFileNameMask;
  // Each token is replaced wherever it appears in the mask.
  ReplaceAll(date, "YYYY", year);
  ReplaceAll(date, "MM", month);
  ReplaceAll(date, "DD", day);
  // With prefix "app", postfix "_x" and the default folder and extension, the result is
  // "./logs/app<date>_x.log".
  return LocalOptions.LogDirectory + LocalOptions.LogFilePrefix + date + LocalOptions.LogFilePostfix + "." +
         LocalOptions.LogFileExtension;
}

std::string TProgramLog::HeaderLine() const {
  const TLanguageStrings& words = LanguageStrings;
  // The header starts with '#' and names the columns in the order RecordLine writes them.
  return "#" + words.TableFields + ": " + words.TableType + "\t" + words.TableDate + "\t" + words.TableTime +
         "\t" + words.TableSource + "\t" + words.TableCode + "\t" + words.TableText + kLineEnd;
}

std::string TProgramLog::FormatStamp(const char* format, const TLogRecord& record) const {
  const tm stamp = LocalTm(record.Header.ActionDate, record.Header.ActionTime);
  char text[128];
  // When the text does not fit in 128 bytes, strftime_l returns 0 and the stamp is empty.
  const size_t length = strftime_l(text, sizeof text, format, &stamp, LocalVariables.TimeLocale);
  return std::string(text, length);
}

std::string TProgramLog::RecordLine(const TLogRecord& record) const {
  // Short date and long time of the host's locale.
  return ActionTypeWord(record.Info.ActionType) + "\t" + FormatStamp("%x", record) + "\t" +
         FormatStamp("%X", record) + "\t" + record.Info.Source + "\t" + std::to_string(record.Info.Code) +
         "\t" + record.Info.More + kLineEnd;
}

void TProgramLog::CloseLogFile() {
  // -1 marks the file as closed, and clearing the name forces the next write to reopen it.
  if (LocalVariables.LogFileStream >= 0) close(LocalVariables.LogFileStream);
  LocalVariables.LogFileStream = -1;
  LocalVariables.TodayFileNameLast.clear();
}

void TProgramLog::OpenTodayFileIfNeeded() {
  // The name is recomputed on each write, so the first record of a new day opens a new file.
  const std::string fileName = TodayFileName();
  if (fileName == LocalVariables.TodayFileNameLast && LocalVariables.LogFileStream >= 0) return;
  CloseLogFile();
  std::error_code ignored;
  // Errors here are ignored; open below decides whether logging to the file goes on.
  std::filesystem::create_directories(LocalOptions.LogDirectory, ignored);
  const bool existed = std::filesystem::exists(fileName, ignored);
  const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // On failure this record is not written to the file, and the next write tries again.
  if (fd < 0) return;
  // A new file starts with the byte-order mark; a reopened one gets two empty lines before the header.
  const std::string opening = existed ? platform::Utf8ToUtf16LEBytes(kLineEnd + kLineEnd + HeaderLine())
                                      : "\xFF\xFE" + platform::Utf8ToUtf16LEBytes(HeaderLine());
  // If the opening bytes fail, the name is not stored, so the next record retries from the start.
  if (!WriteAll(fd, opening)) {
    close(fd);
    return;
  }
  LocalVariables.LogFileStream = fd;
  LocalVariables.TodayFileNameLast = fileName;
}

void TProgramLog::FileLineWrite(const TLogRecord& record) {
  OpenTodayFileIfNeeded();
  if (LocalVariables.LogFileStream < 0) return;
  // A failed write closes the file, so the next record reopens it.
  if (!WriteAll(LocalVariables.LogFileStream, platform::Utf8ToUtf16LEBytes(RecordLine(record))))
    CloseLogFile();
}

std::string TProgramLog::ActionTypeHumanGet(uint32_t ActionTypeID) {
  // The public form takes the lock that ActionTypeWord expects its caller to hold.
  std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
  return ActionTypeWord(ActionTypeID);
}

std::string TProgramLog::ActionTypeWord(uint32_t ActionTypeID) const {
  switch (ActionTypeID) {
    case kLogActionUndefined:
      return LanguageStrings.ActionTypeUndefined;
    case kLogActionInfo:
      return LanguageStrings.ActionTypeInfo;
    case kLogActionWarning:
      return LanguageStrings.ActionTypeWarning;
    case kLogActionError:
      return LanguageStrings.ActionTypeError;
    default:
      // Any ID outside the four known types gets the Unknown word.
      return LanguageStrings.ActionTypeUnknown;
  }
}

std::list<TTransactionsList>::iterator TProgramLog::TransactionFind(int64_t id) {
  auto& list = LocalVariables.TransactionsList;
  // Linear search; the list holds only the open transactions.
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->ID == id) return it;
  }
  return list.end();
}

bool TProgramLog::TransactionOpen(int64_t& TransactionID) {
  // An inactive log opens nothing and leaves TransactionID unchanged.
  if (!LocalOptions.LogActive) return false;
  std::lock_guard lock(LocalVariables.CriticalSectionTransactionOpenOrClose);
  TTransactionsList transaction;
  // IDs start at 0 and start over after TransactionCloseAll.
  transaction.ID = LocalVariables.TransactionsIDNext++;
  LocalVariables.TransactionsList.push_back(std::move(transaction));
  {
    // The counter lock is taken inside the transaction lock, as the documented lock order
    // requires.
    std::lock_guard counters(LocalVariables.CriticalSectionPerfimanceCountersForTransactionsList);
    ++LocalPerfimanceCounters.TransactionsCount;
    LocalPerfimanceCounters.TransactionLastID =
        static_cast<uint32_t>(LocalVariables.TransactionsList.back().ID);
    LocalPerfimanceCounters.TransactionsMemory += kTransactionMemory;
  }
  TransactionID = LocalVariables.TransactionsList.back().ID;
  return true;
}

void TProgramLog::TransactionRecordAdd(int64_t TransactionID, uint8_t ActionType, const std::string& Source,
                                       uint32_t Code, const std::string& More) {
  if (!LocalOptions.LogActive) return;
  std::lock_guard lock(LocalVariables.CriticalSectionTransactionOpenOrClose);
  const auto transaction = TransactionFind(TransactionID);
  // An unknown or already closed ID drops the record silently.
  if (transaction == LocalVariables.TransactionsList.end()) return;
  // The ID comes from the transaction's own counter, which starts at 0, and the time is when the
  // record is added, not when it is committed; both are kept on commit.
  TLogRecord record = StampedRecord(transaction->Log.IDNext++, TLogData{ActionType, Source, Code, More});
  // Transaction records are counted at once, in the same counters as the main log.
  RecordCountersAdd(record, +1);
  transaction->Log.Records.push_back(std::move(record));
}

void TProgramLog::TransactionRecordWithDetainLavelAdd(int64_t TransactionID, uint8_t DetialLavel,
                                                      uint8_t ActionType, const std::string& Source,
                                                      uint32_t Code, const std::string& More) {
  if (LocalOptions.LogActive && LocalOptions.LogLavel >= DetialLavel) {
    TransactionRecordAdd(TransactionID, ActionType, Source, Code, More);
  }
}

void TProgramLog::TransactionCommit(TTransactionsList& transaction) {
  {
    // The record lock is taken while the caller holds the transaction lock; taking these two in
    // the other order anywhere else could deadlock.
    std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
    for (TLogRecord& record : transaction.Log.Records) {
      if (LocalOptions.LogToFile) FileLineWrite(record);
      if (LocalOptions.LogToMemory) {
        // The record is moved into MainLog and keeps its share of the counters; when it is not
        // kept, its share is subtracted.
        LocalVariables.MainLog.Records.push_back(std::move(record));
      } else {
        RecordCountersAdd(record, -1);
      }
    }
  }
  std::lock_guard counters(LocalVariables.CriticalSectionPerfimanceCountersForTransactionsList);
  --LocalPerfimanceCounters.TransactionsCount;
  // Only the transaction's own share is removed here; its records were settled above.
  LocalPerfimanceCounters.TransactionsMemory -= kTransactionMemory;
}

bool TProgramLog::TransactionClose(int64_t TransactionID) {
  std::lock_guard lock(LocalVariables.CriticalSectionTransactionOpenOrClose);
  const auto transaction = TransactionFind(TransactionID);
  if (transaction == LocalVariables.TransactionsList.end()) return false;
  TransactionCommit(*transaction);
  // Erased only after the commit, which has already moved the records out.
  LocalVariables.TransactionsList.erase(transaction);
  return true;
}

bool TProgramLog::TransactionCloseAll() {
  std::lock_guard lock(LocalVariables.CriticalSectionTransactionOpenOrClose);
  // Every transaction is committed in list order before the list is cleared.
  for (TTransactionsList& transaction : LocalVariables.TransactionsList) TransactionCommit(transaction);
  LocalVariables.TransactionsList.clear();
  LocalVariables.TransactionsIDNext = 0;
  return true;
}

bool TProgramLog::ExportToFile(const std::string& fname) {
  // An existing file is truncated.
  const int fd = open(fname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The UTF-16LE byte-order mark; only MainLog is exported, not open transactions.
  std::string bytes = "\xFF\xFE";
  {
    // Lines are built under the lock and written after it is released.
    std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
    for (const TLogRecord& record : LocalVariables.MainLog.Records) {
      bytes += platform::Utf8ToUtf16LEBytes(RecordLine(record));
    }
  }
  const bool written = WriteAll(fd, bytes);
  // False when the write or the close fails.
  return close(fd) == 0 && written;
}

void TProgramLog::WholeLogEnumerateNow() {
  // The handler runs on a copy without the lock, so it may log itself.
  TOnWholeLogEnumerationEvent handler;
  std::vector<TLogRecord> records;
  {
    std::lock_guard lock(LocalVariables.CriticalSectionRecordAdd);
    // Without a handler nothing is copied.
    if (!LocalOptions.OnWholeLogEnumerationEvent) return;
    handler = LocalOptions.OnWholeLogEnumerationEvent;
    records = LocalVariables.MainLog.Records;
  }
  // The handler sees a snapshot; records added while it runs are not included.
  for (const TLogRecord& record : records) handler(record);
}

uint32_t TProgramLog::LogRecorsWoleCount() {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForMainLog);
  return LocalPerfimanceCounters.LogRecorsWoleCount;
}

uint32_t TProgramLog::LogRecorsWoleMemory() {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForMainLog);
  return LocalPerfimanceCounters.LogRecorsWoleMemory;
}

uint32_t TProgramLog::TransactionsCount() {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForTransactionsList);
  return LocalPerfimanceCounters.TransactionsCount;
}

uint32_t TProgramLog::TransactionLastID() {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForTransactionsList);
  return LocalPerfimanceCounters.TransactionLastID;
}

uint32_t TProgramLog::TransactionsMemory() {
  std::lock_guard lock(LocalVariables.CriticalSectionPerfimanceCountersForTransactionsList);
  return LocalPerfimanceCounters.TransactionsMemory;
}

void ProgramLogRecord(uint8_t DetialLavel, uint8_t ActionType, const std::string& Source, uint32_t Code,
                      const std::string& More) {
  // ProgramLog is the program's global log and may be null, in which case nothing is recorded.
  if (ProgramLog != nullptr)
    ProgramLog->RecordWithDetainLavelAdd(DetialLavel, ActionType, Source, Code, More);
}
