// Records of the program information: the program's description, its version, and the 64-byte program
// file header (followed by the 12-byte data header) that starts every data file, container and collection
// stream of the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class FileStream;
}

struct TProgramVersionData {
  uint32_t Main = 0;
  uint8_t MainLengtn = 1;
  uint32_t Second = 0;
  uint8_t SecondLength = 1;
  uint32_t Third = 0;
  uint8_t Thirdlength = 4;
  uint32_t Fourth = 0;
  uint8_t Fourthlength = 4;
};

struct TProgramInfoData {
  uint32_t ProgramInfoVersion = 2;
  std::string KestrovaProductCode = "000000000000";
  std::string KestrovaProgramCode = "000000000000";
  std::string KestrovaBinaryCode = "000000000000";
  TProgramVersionData ProgramVersion;
  std::string ProgramStatus;
  bool IngerearingRelease = false;
  std::string ProgramDate = "12/31/2003";
  std::string ManufactorName;
  std::string ProgramName;
  std::string ProgramCodeName;
  bool UseCodeName = false;
  std::string ProgramType;
  bool UseProgramType = false;
};

// The localisable words of the version texts.
struct TProgramInfoLanguageStrings {
  std::string CodeName = "Code name";
  std::string Version = "version";
  std::string VersuionOf = "of";
};

constexpr size_t kFileHeaderCodeLength = 12;
constexpr uint32_t kProgramInfoHeaderVersion = 1;

// The 64-byte program file header, little-endian on disk.
struct TFileHeaderData {
  static constexpr size_t Size = 64;

  char Pattern[8] = {'K', 'e', 's', 't', 'r', 'o', 'v', 'a'};
  uint32_t ProgramInfoHeaderVersion = kProgramInfoHeaderVersion;
  char KestrovaProductCode[kFileHeaderCodeLength] = {};
  char KestrovaProgramCode[kFileHeaderCodeLength] = {};
  char KestrovaBinaryCode[kFileHeaderCodeLength] = {};
  uint32_t ProgramVersionMain = 0;
  uint32_t ProgramVersionSecond = 0;
  uint32_t ProgramVersionThird = 0;
  uint32_t ProgramVersionFourth = 0;

  // The 64 bytes as stored.
  std::string ToBytes() const;
  // Takes the first 64 bytes; bytes.size() must be at least 64.
  static TFileHeaderData FromBytes(std::string_view bytes);
};

class TFileHeaderStream;

// Result codes of the data-header check (TFileDataHeader::Check). The container and the frames collection
// number the same failures from codes of their own (TFileDataHeader::FailureCode).
struct TFileDataHeaderCheckOptionsReturnCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t UnknownError = 1;
  static constexpr uint32_t HeaderVersionReadError = 2;
  static constexpr uint32_t HeaderVersionUnknown = 3;
  static constexpr uint32_t StreamTooSmall = 4;
  static constexpr uint32_t HeaderReadError = 5;
  static constexpr uint32_t DataStructureVersionIncorrect = 6;
  static constexpr uint32_t UnicleFileIDIncorrect = 7;
};

// The 12-byte data header that follows the program file header; each kind of file fixes its values.
struct TFileDataHeader {
  static constexpr size_t Size = 12;

  uint32_t HeaderVersion = 0;
  uint32_t DataStructureVersion = 0;
  uint32_t UnicleFileID = 0;

  std::string ToBytes() const;
  // Takes the first 12 bytes; bytes.size() must be at least 12.
  static TFileDataHeader FromBytes(std::string_view bytes);
  // Checks the data header at Offset of an untrusted stream: header version 0, 12 bytes there, structure
  // version 0 and the file's UnicleFileID, the last two unless ignored. Returns a code of
  // TFileDataHeaderCheckOptionsReturnCode, UnknownError when the stream raised; raises nothing.
  static uint32_t Check(TFileHeaderStream& Stream, int64_t Offset, uint32_t UnicleFileID,
                        bool IgnoreDataStructureVersion = false, bool IgnoreUnicleFileID = false);
  // A failed check's code numbered from FirstCode on (HeaderVersionReadError gives FirstCode); UnknownError
  // gives 0.
  static uint32_t FailureCode(uint32_t Code, uint32_t FirstCode);
};

struct TFileHeaderCheckOptions {
  int64_t HeaderBeginsFrom = 0;
  bool PatternIgnore = false;
  bool KestrovaProductCodeIgnore = false;
  bool KestrovaProgramCodeIgnore = false;
  bool KestrovaBinaryCodeIgnore = false;
  bool ProgramVersionMainIgnore = false;
  bool ProgramVersionSecondIgnore = false;
  bool ProgramVersionThirdIgnore = false;
  bool ProgramVersionFourthIgnore = false;
};

struct TFileHeaderCheckReturnCode {
  static constexpr uint32_t OK = 0;
  static constexpr uint32_t UnknownError = 1;
  static constexpr uint32_t PatternReadError = 2;
  static constexpr uint32_t PatternIncorrect = 3;
  static constexpr uint32_t HeaderVersionReadError = 4;
  static constexpr uint32_t HeaderVersionUnknown = 5;
  static constexpr uint32_t StreamTooSmall = 6;
  static constexpr uint32_t HeaderReadError = 7;
  static constexpr uint32_t KestrovaProductCodeIncorrect = 8;
  static constexpr uint32_t KestrovaProgramCodeIncorrect = 9;
  static constexpr uint32_t KestrovaBinaryCodeIncorrect = 10;
  static constexpr uint32_t ProgramVersionMainIncorrect = 11;
  static constexpr uint32_t ProgramVersionSecondIncorrect = 12;
  static constexpr uint32_t ProgramVersionThirdIncorrect = 13;
  static constexpr uint32_t ProgramVersionFourthIncorrect = 14;
};

// What the header check reads from: any stream of bytes with random access (a file, a container's virtual
// stream, bytes in memory). Either call may throw; the check then fails with UnknownError.
class TFileHeaderStream {
 public:
  virtual ~TFileHeaderStream() = default;
  virtual int64_t Size() = 0;
  // Reads up to Count bytes from Position on; returns how many were read (fewer at the end of the stream).
  virtual size_t ReadAt(int64_t Position, void* Buffer, size_t Count) = 0;
};

// An open file as a header stream; the file must outlive it.
class TFileHeaderFileStream : public TFileHeaderStream {
 public:
  explicit TFileHeaderFileStream(platform::FileStream& File) : file_(File) {}
  int64_t Size() override;
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override;

 private:
  platform::FileStream& file_;
};

// Bytes in memory as a header stream; the bytes must outlive it.
class TFileHeaderMemoryStream : public TFileHeaderStream {
 public:
  explicit TFileHeaderMemoryStream(std::string_view bytes) : bytes_(bytes) {}
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override;

 private:
  std::string_view bytes_;
};
