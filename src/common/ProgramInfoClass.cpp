/*
 * Builds and checks the 64-byte program header at the start of the product's files and the 12-byte
 * data header. It also forms the program's name, version and header texts from the description set
 * once through DataSet. Numbers are stored as 32-bit little-endian values and codes as fixed
 * 12-byte fields. ProgramInfoInUse supplies a description to code that runs without the global
 * one.
 */
#include "common/ProgramInfoClass.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/Globals.h"
#include "common/ProductIdentity.h"
#include "platform/FileStream.h"
#include "platform/LittleEndian.h"

namespace {

// The 8 bytes a program header starts with; FileHeaderCheckCodes compares them unless
// PatternIgnore is set.
constexpr char kPattern[8] = {'K', 'e', 's', 't', 'r', 'o', 'v', 'a'};

void PutUInt32(std::string& out, uint32_t value) {
  // Lowest byte first: 1001 appends E9 03 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A stored code ends at its first zero byte or at the end of its field.
std::string_view CodeOf(const char (&field)[kFileHeaderCodeLength]) {
  // A field with no zero byte gives all 12 characters, so a shorter code compares equal only when
  // a zero follows it in the field.
  const char* end = std::find(field, field + kFileHeaderCodeLength, '\0');
  return std::string_view(field, static_cast<size_t>(end - field));
}

void CodeCopy(char (&field)[kFileHeaderCodeLength], const std::string& code) {
  // A code longer than the field is not copied at all; a shorter one fills only the first bytes.
  if (code.size() <= kFileHeaderCodeLength) std::memcpy(field, code.data(), code.size());
}

std::string Padded(uint32_t value, uint8_t width) {
  std::string text = std::to_string(value);
  // Zeros are added on the left and nothing is cut: 7 at width 2 gives "07", 123 at width 2 stays
  // "123".
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

}  // namespace

std::string TFileHeaderData::ToBytes() const {
  // Fields follow each other without padding: pattern at 0, header version at 8, codes at 12, 24
  // and 36, version numbers at 48 to 60.
  std::string out(Pattern, sizeof Pattern);
  PutUInt32(out, ProgramInfoHeaderVersion);
  out.append(KestrovaProductCode, kFileHeaderCodeLength);
  out.append(KestrovaProgramCode, kFileHeaderCodeLength);
  out.append(KestrovaBinaryCode, kFileHeaderCodeLength);
  PutUInt32(out, ProgramVersionMain);
  PutUInt32(out, ProgramVersionSecond);
  PutUInt32(out, ProgramVersionThird);
  PutUInt32(out, ProgramVersionFourth);
  return out;
}

TFileHeaderData TFileHeaderData::FromBytes(std::string_view bytes) {
  TFileHeaderData header;
  const char* in = bytes.data();
  // Fixed offsets with no length check, so bytes must hold the whole header; FileHeaderCheckCodes
  // checks the size before calling this.
  std::memcpy(header.Pattern, in, sizeof header.Pattern);
  header.ProgramInfoHeaderVersion = platform::Le32(in + 8);
  std::memcpy(header.KestrovaProductCode, in + 12, kFileHeaderCodeLength);
  std::memcpy(header.KestrovaProgramCode, in + 24, kFileHeaderCodeLength);
  std::memcpy(header.KestrovaBinaryCode, in + 36, kFileHeaderCodeLength);
  header.ProgramVersionMain = platform::Le32(in + 48);
  header.ProgramVersionSecond = platform::Le32(in + 52);
  header.ProgramVersionThird = platform::Le32(in + 56);
  header.ProgramVersionFourth = platform::Le32(in + 60);
  return header;
}

std::string TFileDataHeader::ToBytes() const {
  std::string out;
  PutUInt32(out, HeaderVersion);
  PutUInt32(out, DataStructureVersion);
  PutUInt32(out, UnicleFileID);
  return out;
}

TFileDataHeader TFileDataHeader::FromBytes(std::string_view bytes) {
  return TFileDataHeader{platform::Le32(bytes.data()), platform::Le32(bytes.data() + 4),
                         platform::Le32(bytes.data() + 8)};
}

uint32_t TFileDataHeader::Check(TFileHeaderStream& Stream, int64_t Offset, uint32_t UnicleFileID,
                                bool IgnoreDataStructureVersion, bool IgnoreUnicleFileID) {
  using Code = TFileDataHeaderCheckOptionsReturnCode;
  try {
    char bytes[Size];
    // The version is read alone first, so an unknown version is reported as such even in a stream
    // too short for the rest; only version 0 is known.
    if (Stream.ReadAt(Offset, bytes, 4) < 4) return Code::HeaderVersionReadError;
    if (platform::Le32(bytes) != 0) return Code::HeaderVersionUnknown;
    if (Stream.Size() - Offset < static_cast<int64_t>(Size)) return Code::StreamTooSmall;
    if (Stream.ReadAt(Offset, bytes, Size) < Size) return Code::HeaderReadError;
    const TFileDataHeader header = FromBytes({bytes, Size});
    // The data structure version must be 0 and the file ID must equal the caller's, each unless
    // its ignore flag is set.
    if (!IgnoreDataStructureVersion && header.DataStructureVersion != 0)
      return Code::DataStructureVersionIncorrect;
    if (!IgnoreUnicleFileID && header.UnicleFileID != UnicleFileID) return Code::UnicleFileIDIncorrect;
    return Code::OK;
  } catch (const std::exception&) {
    return Code::UnknownError;
  }
}

uint32_t TFileDataHeader::FailureCode(uint32_t Code, uint32_t FirstCode) {
  // The check's codes from HeaderVersionReadError on map in their order onto FirstCode and the
  // numbers after it, so with the short names collection's DataHeaderFirst of 10,
  // HeaderVersionReadError becomes 10; UnknownError gives 0.
  if (Code == TFileDataHeaderCheckOptionsReturnCode::UnknownError) return 0;
  return FirstCode + Code - TFileDataHeaderCheckOptionsReturnCode::HeaderVersionReadError;
}

int64_t TFileHeaderFileStream::Size() { return file_.Size(); }

size_t TFileHeaderFileStream::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  // The count returned is whatever the file's Read gives, which can be less than Count at the end
  // of the file.
  file_.SetPosition(Position);
  return file_.Read(Buffer, Count);
}

size_t TFileHeaderMemoryStream::ReadAt(int64_t Position, void* Buffer, size_t Count) {
  // A position outside the bytes gives 0; otherwise the read is cut at the end, so 8 bytes asked
  // at 6 of a 10-byte stream copy 4.
  if (Position < 0 || Position >= Size()) return 0;
  const size_t available = bytes_.size() - static_cast<size_t>(Position);
  const size_t length = std::min(Count, available);
  std::memcpy(Buffer, bytes_.data() + Position, length);
  return length;
}

bool TProgramInfo::DataSet(const TProgramInfoData& DataNew) {
  // Only the first call takes effect; later calls change nothing and return false.
  if (LocalVariables.DataSet) return false;
  // ProgramInfoVersion belongs to this class, not to the description, so it survives the copy.
  const uint32_t keptVersion = LocalData.ProgramInfoVersion;
  LocalData = DataNew;
  LocalData.ProgramInfoVersion = keptVersion;
  LocalVariables.DataSet = true;
  return true;
}

std::string TProgramInfo::Name() const {
  // The maker's name, then either the code-name word and the code name or the program name, then
  // the program type when UseProgramType is set.
  std::string name = LocalData.ManufactorName;
  if (LocalData.UseCodeName) {
    name += " " + LanguageStrings.CodeName + " " + LocalData.ProgramCodeName;
  } else {
    name += " " + LocalData.ProgramName;
  }
  if (LocalData.UseProgramType) name += " " + LocalData.ProgramType;
  return name;
}

std::string TProgramInfo::Version() const {
  const TProgramVersionData& v = LocalData.ProgramVersion;
  std::string text = Padded(v.Main, v.MainLengtn);
  text += '.';
  text += Padded(v.Second, v.SecondLength);
  text += '.';
  text += Padded(v.Third, v.Thirdlength);
  if (v.Fourth != 0) {
    text += '.';
    text += Padded(v.Fourth, v.Fourthlength);
  }
  text += ' ';
  text += LocalData.ProgramStatus;
  return text;
}

std::string TProgramInfo::Header() const {
  // Without the flag the header is just the name; with it, the version and program date follow,
  // joined by words from LanguageStrings.
  if (!LocalData.IngerearingRelease) return Name();
  return Name() + ", " + LanguageStrings.Version + " " + Version() + " " + LanguageStrings.VersuionOf + " " +
         LocalData.ProgramDate;
}

TFileHeaderData TProgramInfo::FileHeader() const {
  TFileHeaderData header;
  header.ProgramInfoHeaderVersion = LocalVariables.ProgramInfoHeaderVersion;
  CodeCopy(header.KestrovaProductCode, LocalData.KestrovaProductCode);
  CodeCopy(header.KestrovaProgramCode, LocalData.KestrovaProgramCode);
  CodeCopy(header.KestrovaBinaryCode, LocalData.KestrovaBinaryCode);
  header.ProgramVersionMain = LocalData.ProgramVersion.Main;
  header.ProgramVersionSecond = LocalData.ProgramVersion.Second;
  header.ProgramVersionThird = LocalData.ProgramVersion.Third;
  header.ProgramVersionFourth = LocalData.ProgramVersion.Fourth;
  return header;
}

TFileHeaderCheckOptions TProgramInfo::FileHeaderCheckOptionsDefault() const {
  TFileHeaderCheckOptions options;
  // Only the four version numbers are ignored by default, so a file of any version passes when its
  // pattern, header version and three codes match.
  options.ProgramVersionMainIgnore = true;
  options.ProgramVersionSecondIgnore = true;
  options.ProgramVersionThirdIgnore = true;
  options.ProgramVersionFourthIgnore = true;
  return options;
}

bool TProgramInfo::FileHeaderCheck(TFileHeaderStream& FileStream, const TFileHeaderCheckOptions& CheckOptions,
                                   uint32_t& ResultCode) const {
  // Preset so that an exception from the stream leaves UnknownError and a false result.
  ResultCode = TFileHeaderCheckReturnCode::UnknownError;
  try {
    ResultCode = FileHeaderCheckCodes(FileStream, CheckOptions);
  } catch (...) {
    // A stream that fails instead of returning fewer bytes leaves the code undecided.
  }
  return ResultCode == TFileHeaderCheckReturnCode::OK;
}

uint32_t TProgramInfo::FileHeaderCheckCodes(TFileHeaderStream& FileStream,
                                            const TFileHeaderCheckOptions& CheckOptions) const {
  using Code = TFileHeaderCheckReturnCode;
  // The first failure is returned, in this order: pattern, header version, stream size, full read,
  // the three codes, the four version numbers. A negative start fails as PatternReadError.
  const int64_t start = CheckOptions.HeaderBeginsFrom;
  char pattern[sizeof kPattern];
  if (start < 0 || FileStream.ReadAt(start, pattern, sizeof pattern) < sizeof pattern)
    return Code::PatternReadError;
  if (!CheckOptions.PatternIgnore && std::memcmp(pattern, kPattern, sizeof kPattern) != 0) {
    return Code::PatternIncorrect;
  }
  char version[4];
  if (FileStream.ReadAt(start + 8, version, sizeof version) < sizeof version)
    return Code::HeaderVersionReadError;
  // The header version has no ignore flag and must equal the one this class writes.
  if (platform::Le32(version) != LocalVariables.ProgramInfoHeaderVersion) return Code::HeaderVersionUnknown;

  if (FileStream.Size() - start < static_cast<int64_t>(TFileHeaderData::Size)) return Code::StreamTooSmall;
  std::string bytes(TFileHeaderData::Size, '\0');
  if (FileStream.ReadAt(start, bytes.data(), bytes.size()) < bytes.size()) return Code::HeaderReadError;
  const TFileHeaderData header = TFileHeaderData::FromBytes(bytes);

  // Each code is compared as the text before its first zero byte against the description's string.
  if (!CheckOptions.KestrovaProductCodeIgnore &&
      CodeOf(header.KestrovaProductCode) != LocalData.KestrovaProductCode) {
    return Code::KestrovaProductCodeIncorrect;
  }
  if (!CheckOptions.KestrovaProgramCodeIgnore &&
      CodeOf(header.KestrovaProgramCode) != LocalData.KestrovaProgramCode) {
    return Code::KestrovaProgramCodeIncorrect;
  }
  if (!CheckOptions.KestrovaBinaryCodeIgnore &&
      CodeOf(header.KestrovaBinaryCode) != LocalData.KestrovaBinaryCode) {
    return Code::KestrovaBinaryCodeIncorrect;
  }
  const TProgramVersionData& own = LocalData.ProgramVersion;
  if (!CheckOptions.ProgramVersionMainIgnore && header.ProgramVersionMain != own.Main) {
    return Code::ProgramVersionMainIncorrect;
  }
  if (!CheckOptions.ProgramVersionSecondIgnore && header.ProgramVersionSecond != own.Second) {
    return Code::ProgramVersionSecondIncorrect;
  }
  if (!CheckOptions.ProgramVersionThirdIgnore && header.ProgramVersionThird != own.Third) {
    return Code::ProgramVersionThirdIncorrect;
  }
  if (!CheckOptions.ProgramVersionFourthIgnore && header.ProgramVersionFourth != own.Fourth) {
    return Code::ProgramVersionFourthIncorrect;
  }
  return Code::OK;
}

bool TProgramInfo::HeaderCheckTry(const TFileHeaderData& HeaderForCheck) const {
  // Works on a header already in memory, takes no options and checks neither the pattern nor the
  // version numbers.
  return HeaderForCheck.ProgramInfoHeaderVersion == LocalVariables.ProgramInfoHeaderVersion &&
         CodeOf(HeaderForCheck.KestrovaProductCode) == LocalData.KestrovaProductCode &&
         CodeOf(HeaderForCheck.KestrovaProgramCode) == LocalData.KestrovaProgramCode &&
         CodeOf(HeaderForCheck.KestrovaBinaryCode) == LocalData.KestrovaBinaryCode;
}

bool TProgramInfo::HeaderVersionCheckTry(const TFileHeaderData& HeaderForCheck) const {
  // All four numbers must match, the fourth included even when it is 0.
  const TProgramVersionData& own = LocalData.ProgramVersion;
  return HeaderForCheck.ProgramVersionMain == own.Main && HeaderForCheck.ProgramVersionSecond == own.Second &&
         HeaderForCheck.ProgramVersionThird == own.Third && HeaderForCheck.ProgramVersionFourth == own.Fourth;
}

const TProgramInfo& ProgramInfoInUse() {
  // The global description is used whenever it is set. Without it, the default program's
  // description is built once, on the first such call (C++ makes this initialisation of a
  // function-local static thread-safe), and kept for the rest of the run.
  if (ProgramInfo != nullptr) return *ProgramInfo;
  static const TProgramInfo velloran = [] {
    TProgramInfo info;
    info.DataSet(ProductProgramInfoData(TProductProgram::Velloran));
    return info;
  }();
  return velloran;
}
