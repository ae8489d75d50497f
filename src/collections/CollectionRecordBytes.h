// Little-endian building and parsing of the records that the collections store, field by field, and the
// time encoding the folders and files collections use: a directory entry's FILETIME goes through the
// local-to-UTC conversion and is kept as SYSTEMTIME; a restorer reverses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collections/AtomicUnitManager.h"
#include "platform/Times.h"

// Appends fields to a byte buffer in their stored form.
class TRecordWriter {
 public:
  explicit TRecordWriter(std::string& bytes) : bytes_(bytes) {}
  void UInt16(uint16_t value);
  void UInt32(uint32_t value);
  void Int32(int32_t value) { UInt32(static_cast<uint32_t>(value)); }
  void Int64(int64_t value);
  void Double(double value);
  void SystemTime(const platform::SYSTEMTIME& value);
  // 20 bytes: the five words, each little-endian.
  void SHA1(const TSHA1Digest& value);
  // 48 bytes: MD5, the five SHA-1 words, Reserved, Size.
  void AtomicUnit(const TAtomicUnit& value);
  void Raw(std::string_view bytes) { bytes_.append(bytes); }

 private:
  std::string& bytes_;
};

// Takes fields from a byte buffer that is known to be long enough.
class TRecordReader {
 public:
  explicit TRecordReader(std::string_view bytes) : bytes_(bytes) {}
  uint16_t UInt16();
  uint32_t UInt32();
  int32_t Int32() { return static_cast<int32_t>(UInt32()); }
  int64_t Int64();
  double Double();
  platform::SYSTEMTIME SystemTime();
  TSHA1Digest SHA1();
  TAtomicUnit AtomicUnit();
  std::string_view Raw(size_t count);

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

// UTF-16LE bytes as stored: the text up to the first NUL code unit; an odd last byte counts as a code unit
// whose high byte is zero.
std::string CollectionTextFromBytes(std::string_view bytes);

platform::SYSTEMTIME CollectionTimeFromFileTime(const platform::FILETIME& directoryTime);
// The FILETIME to set on a restored file or folder; false when the stored value is no valid time.
[[nodiscard]] bool CollectionTimeToFileTime(const platform::SYSTEMTIME& storedTime,
                                            platform::FILETIME& directoryTime);
