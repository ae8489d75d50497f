/*
 * Encodes and decodes the fixed-width fields of collection records as little-endian bytes, and
 * converts stored text and times. TRecordWriter appends to a string the caller owns. TRecordReader
 * walks a view with its own position and no length checks, so the caller must hand it a buffer
 * already sized for the fields it will take. Composite fields are built from the scalar ones, and
 * the reader takes them in exactly the order the writer puts them.
 */
#include "collections/CollectionRecordBytes.h"

#include <algorithm>
#include <cstring>

#include "platform/Strings.h"

namespace {

template <typename T>
void AppendLittleEndian(std::string& bytes, T value) {
  // Byte i holds bits 8i to 8i+7, so a uint16_t 0x1234 is written as 0x34 and then 0x12.
  for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

template <typename T>
T TakeLittleEndian(std::string_view bytes, size_t& position) {
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    // The unsigned char cast keeps bytes above 0x7F from sign-extending. Casting to T before the
    // shift makes shifts of 32 and more happen in 64 bits for uint64_t.
    value |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(bytes[position + i])) << (8 * i));
  }
  position += sizeof(T);
  return value;
}

}  // namespace

void TRecordWriter::UInt16(uint16_t value) { AppendLittleEndian(bytes_, value); }
void TRecordWriter::UInt32(uint32_t value) { AppendLittleEndian(bytes_, value); }
// The cast keeps the two's-complement bit pattern, and the reader's Int64 casts it back.
void TRecordWriter::Int64(int64_t value) { AppendLittleEndian(bytes_, static_cast<uint64_t>(value)); }

void TRecordWriter::Double(double value) {
  uint64_t bits = 0;
  // memcpy moves the IEEE bit pattern without converting the value, so a double round-trips
  // exactly.
  std::memcpy(&bits, &value, sizeof bits);
  AppendLittleEndian(bytes_, bits);
}

void TRecordWriter::SystemTime(const platform::SYSTEMTIME& value) {
  // Eight 16-bit fields make 16 bytes, in the order the reader's SystemTime takes them.
  for (uint16_t field : {value.wYear, value.wMonth, value.wDayOfWeek, value.wDay, value.wHour, value.wMinute,
                         value.wSecond, value.wMilliseconds}) {
    UInt16(field);
  }
}

void TRecordWriter::SHA1(const TSHA1Digest& value) {
  for (uint32_t word : {value.A, value.B, value.C, value.D, value.E}) UInt32(word);
}

void TRecordWriter::AtomicUnit(const TAtomicUnit& value) {
  // The MD5 bytes go out unchanged. With 20 bytes of SHA-1, 4 of Reserved and 8 of Size, the
  // header's 48 bytes leave 16 for it.
  Raw(std::string_view(reinterpret_cast<const char*>(value.MD5.Bytes), sizeof value.MD5.Bytes));
  SHA1(value.SHA1);
  UInt32(value.Reserved);
  Int64(value.Size);
}

uint16_t TRecordReader::UInt16() { return TakeLittleEndian<uint16_t>(bytes_, position_); }
uint32_t TRecordReader::UInt32() { return TakeLittleEndian<uint32_t>(bytes_, position_); }
int64_t TRecordReader::Int64() { return static_cast<int64_t>(TakeLittleEndian<uint64_t>(bytes_, position_)); }

double TRecordReader::Double() {
  const uint64_t bits = TakeLittleEndian<uint64_t>(bytes_, position_);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

platform::SYSTEMTIME TRecordReader::SystemTime() {
  platform::SYSTEMTIME value;
  value.wYear = UInt16();
  value.wMonth = UInt16();
  value.wDayOfWeek = UInt16();
  value.wDay = UInt16();
  value.wHour = UInt16();
  value.wMinute = UInt16();
  value.wSecond = UInt16();
  value.wMilliseconds = UInt16();
  return value;
}

TSHA1Digest TRecordReader::SHA1() {
  TSHA1Digest value;
  for (uint32_t* word : {&value.A, &value.B, &value.C, &value.D, &value.E}) *word = UInt32();
  return value;
}

TAtomicUnit TRecordReader::AtomicUnit() {
  TAtomicUnit value;
  // The view points into the reader's buffer, so its bytes are copied into the digest before
  // returning.
  const std::string_view md5 = Raw(sizeof value.MD5.Bytes);
  std::copy(md5.begin(), md5.end(), value.MD5.Bytes);
  value.SHA1 = SHA1();
  value.Reserved = UInt32();
  value.Size = Int64();
  return value;
}

std::string_view TRecordReader::Raw(size_t count) {
  // The returned view aliases the caller's buffer and is valid only as long as that buffer is.
  const std::string_view part = bytes_.substr(position_, count);
  position_ += count;
  return part;
}

std::string CollectionTextFromBytes(std::string_view bytes) {
  size_t units = 0;
  // Counts 16-bit units up to the first all-zero one. For example, bytes 'A',0,'B',0,0,0 give two
  // units and "AB". A lone trailing byte 'C' counts as a unit because its missing high byte is
  // taken as zero.
  while (2 * units < bytes.size()) {
    const bool lowZero = bytes[2 * units] == 0;
    const bool highZero = 2 * units + 1 >= bytes.size() || bytes[2 * units + 1] == 0;
    if (lowZero && highZero) break;
    ++units;
  }
  std::string padded(bytes.substr(0, 2 * units));
  // Pads an odd length with the missing zero high byte (three bytes become four), so the
  // conversion sees whole units.
  padded.resize(2 * units, '\0');
  return platform::Utf16LEBytesToUtf8(padded.data(), padded.size());
}

platform::SYSTEMTIME CollectionTimeFromFileTime(const platform::FILETIME& directoryTime) {
  platform::FILETIME universal;
  platform::SYSTEMTIME stored;
  // Directory times are local; they are turned into UTC before being kept. A failed first
  // conversion skips the second.
  if (platform::LocalFileTimeToFileTime(directoryTime, universal))
    platform::FileTimeToSystemTime(universal, stored);
  return stored;
}

bool CollectionTimeToFileTime(const platform::SYSTEMTIME& storedTime, platform::FILETIME& directoryTime) {
  platform::FILETIME universal;
  // Reverses CollectionTimeFromFileTime: first SYSTEMTIME to a UTC FILETIME, then to local time.
  // Returns false when either step fails.
  return platform::SystemTimeToFileTime(storedTime, universal) &&
         platform::FileTimeToLocalFileTime(universal, directoryTime);
}
