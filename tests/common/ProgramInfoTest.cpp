/*
 * Tests how TProgramInfo formats its version, name and header, how it takes its data, and how it
 * writes and checks the 64-byte file header. InfoOf and VersionedData build an info from a
 * product's preset data, optionally with other version numbers. CheckCode runs FileHeaderCheck on
 * an in-memory stream and also checks that the boolean result agrees with the returned code. The
 * check tests walk the failure codes in the order the checker reaches them: the pattern read, the
 * header version, the full size, the three codes and the version numbers. Options can skip some of
 * these steps or move the start offset.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/Globals.h"
#include "common/ProductIdentity.h"
#include "common/ProgramInfoClass.h"

namespace {

using Code = TFileHeaderCheckReturnCode;

// DataSet is called once, on a fresh info; a second call would be refused, as the DataIsTakenOnce
// test shows.
TProgramInfo InfoOf(const TProgramInfoData& data) {
  TProgramInfo info;
  info.DataSet(data);
  return info;
}

// Only the four version numbers differ from the preset, so the header bytes differ from the
// preset's only in the version field.
TProgramInfoData VersionedData(uint32_t main, uint32_t second, uint32_t third, uint32_t fourth) {
  TProgramInfoData data = ProductProgramInfoData(TProductProgram::Velloran);
  data.ProgramVersion.Main = main;
  data.ProgramVersion.Second = second;
  data.ProgramVersion.Third = third;
  data.ProgramVersion.Fourth = fourth;
  return data;
}

uint32_t CheckCode(const TProgramInfo& info, const std::string& bytes,
                   const TFileHeaderCheckOptions& options) {
  TFileHeaderMemoryStream stream(bytes);
  // 99 is a start value that the check must overwrite for the expectations to pass.
  uint32_t code = 99;
  const bool ok = info.FileHeaderCheck(stream, options, code);
  // FileHeaderCheck must return true exactly when the code is OK.
  EXPECT_EQ(ok, code == Code::OK);
  return code;
}

// Default-constructed options turn on every check, while FileHeaderCheckOptionsDefault skips the
// version numbers, as the VersionNumbers test shows.
TFileHeaderCheckOptions AllChecksOn() { return TFileHeaderCheckOptions{}; }

}  // namespace

TEST(ProgramInfo, VersionPadsEachNumberAndShowsFourthOnlyWhenSet) {
  struct Case {
    uint32_t main, second, third, fourth;
    uint8_t thirdWidth;
    const char* expected;
  };
  // Thirdlength pads the third number with leading zeros to that width: 0 at width 4 gives 0000,
  // and width 0 leaves 5 as it is. The fourth number appears only when it is non-zero; 7 shows as
  // 0007.
  const Case cases[] = {
      {0, 2, 0, 0, 4, "0.2.0000 beta"},
      {0, 2, 0, 7, 4, "0.2.0000.0007 beta"},
      {1, 10, 123456, 0, 4, "1.10.123456 beta"},  // a longer number is not cut
      {3, 1, 5, 0, 0, "3.1.5 beta"},
  };
  for (const Case& c : cases) {
    TProgramInfoData data = VersionedData(c.main, c.second, c.third, c.fourth);
    data.ProgramVersion.Thirdlength = c.thirdWidth;
    EXPECT_EQ(InfoOf(data).Version(), c.expected);
  }
}

TEST(ProgramInfo, NameAndHeaderFollowTheFlags) {
  TProgramInfoData data = ProductProgramInfoData(TProductProgram::Velloran);
  // With no flags set, Name and Header give the same text.
  EXPECT_EQ(InfoOf(data).Name(), "Kestrova Velloran");
  EXPECT_EQ(InfoOf(data).Header(), "Kestrova Velloran");

  // UseCodeName replaces the program name with the code name, and UseProgramType appends
  // ProgramType.
  data.UseCodeName = true;
  data.ProgramType = "portable";
  data.UseProgramType = true;
  EXPECT_EQ(InfoOf(data).Name(), "Kestrova Code name Vessaline portable");

  // IngerearingRelease adds the version and date to Header, joined by the two words from
  // Language(). Those words are set on the info after DataSet, which is why they are changed here.
  data.IngerearingRelease = true;
  TProgramInfo info = InfoOf(data);
  info.Language().Version = "версия";
  info.Language().VersuionOf = "от";
  EXPECT_EQ(info.Header(), "Kestrova Code name Vessaline portable, версия 0.2.0000 beta от 05/08/2013");

  EXPECT_EQ(InfoOf(ProductProgramInfoData(TProductProgram::Vidodivi)).Name(),
            "Kestrova Velloran Self Extracting Image");
}

TEST(ProgramInfo, DataIsTakenOnceAndKeepsTheInfoVersion) {
  TProgramInfo info;
  // Before DataSet, Data returns built-in defaults.
  EXPECT_EQ(info.Data().KestrovaProductCode, "000000000000");
  EXPECT_EQ(info.Data().ProgramDate, "12/31/2003");
  TProgramInfoData first = ProductProgramInfoData(TProductProgram::Velloran);
  // The ProgramInfoVersion in the given data is ignored; the info keeps its own value, 2.
  first.ProgramInfoVersion = 9;
  EXPECT_TRUE(info.DataSet(first));
  EXPECT_EQ(info.Data().ProgramInfoVersion, 2u);
  EXPECT_EQ(info.Data().ProgramName, "Velloran");

  TProgramInfoData second = first;
  second.ProgramName = "Other";
  // A second DataSet returns false and leaves the first data in place.
  EXPECT_FALSE(info.DataSet(second));
  EXPECT_EQ(info.Data().ProgramName, "Velloran");
}

TEST(ProgramInfo, FileHeaderBytesAreTheStoredLayout) {
  // Distinct bytes in Main and Fourth reveal the byte order: 0x01020304 is written as 04 03 02 01,
  // so the numbers are stored little-endian.
  TProgramInfoData data = VersionedData(0x01020304, 5, 6, 0xA0B0C0D0);
  data.KestrovaProductCode = "ABC";
  data.KestrovaProgramCode = "123456789012";
  data.KestrovaBinaryCode = "1234567890123";  // too long: the field stays empty
  const std::string bytes = InfoOf(data).FileHeader().ToBytes();

  // Layout traced below: an 8-byte pattern, a 4-byte header version, then the product, program and
  // binary codes, each 12 bytes padded with zeros, then four 4-byte version numbers. That gives 8
  // + 4 + 36 + 16 = 64 bytes.
  std::string expected = "Kestrova";
  expected += std::string("\x01\0\0\0", 4);
  expected += std::string("ABC") + std::string(9, '\0');
  expected += "123456789012";
  expected += std::string(12, '\0');
  expected += std::string(
      "\x04\x03\x02\x01"
      "\x05\0\0\0"
      "\x06\0\0\0"
      "\xD0\xC0\xB0\xA0",
      16);
  ASSERT_EQ(bytes.size(), TFileHeaderData::Size);
  EXPECT_EQ(bytes, expected);
  // FromBytes followed by ToBytes gives back the same bytes.
  EXPECT_EQ(TFileHeaderData::FromBytes(bytes).ToBytes(), bytes);

  // The data header is three 4-byte numbers; 812 is 0x32C, hence the bytes 2C 03 at the start of
  // the last field.
  EXPECT_EQ(TFileDataHeader({0, 0, 812}).ToBytes(), std::string("\0\0\0\0\0\0\0\0\x2C\x03\0\0", 12));
  const TFileDataHeader parsed = TFileDataHeader::FromBytes(std::string("\1\0\0\0\2\0\0\0\x29\0\0\0", 12));
  EXPECT_EQ(parsed.HeaderVersion, 1u);
  EXPECT_EQ(parsed.DataStructureVersion, 2u);
  EXPECT_EQ(parsed.UnicleFileID, 41u);
}

TEST(ProgramInfo, FileHeaderCheckGivesEveryCode) {
  const TProgramInfo info = InfoOf(ProductProgramInfoData(TProductProgram::Velloran));
  // A data header follows the file header, so a longer stream can be compared with one cut to
  // exactly 64 bytes.
  const std::string good = info.FileHeader().ToBytes() + TFileDataHeader{0, 0, 812}.ToBytes();
  // Overwrites bytes at an offset. Offsets 12, 24 and 36 are the first bytes of the product,
  // program and binary codes.
  auto changed = [&](size_t offset, const std::string& with) {
    std::string bytes = good;
    bytes.replace(offset, with.size(), with);
    return bytes;
  };
  const std::string version2 = std::string("\x02\0\0\0", 4);

  struct Case {
    const char* what;
    std::string bytes;
    uint32_t expected;
  };
  // Fewer than 8 bytes fail the pattern read, 8 to 11 bytes fail the header version read, and 12
  // to 63 bytes give StreamTooSmall, so the size is checked after the header version. A wrong
  // product and binary code together report the product code first. A zero in the product code's
  // last byte still fails, so a prefix of the code is not accepted.
  const Case cases[] = {
      {"whole header", good, Code::OK},
      {"exactly 64 bytes", good.substr(0, 64), Code::OK},
      {"empty stream", "", Code::PatternReadError},
      {"7 bytes", good.substr(0, 7), Code::PatternReadError},
      {"other pattern", changed(0, "kestrova"), Code::PatternIncorrect},
      {"11 bytes", good.substr(0, 11), Code::HeaderVersionReadError},
      // The header version decides before any code is looked at.
      {"header version 2", changed(8, version2 + "XXXX"), Code::HeaderVersionUnknown},
      {"63 bytes", good.substr(0, 63), Code::StreamTooSmall},
      {"product code", changed(12, "X"), Code::KestrovaProductCodeIncorrect},
      {"program code", changed(24, "X"), Code::KestrovaProgramCodeIncorrect},
      {"binary code", changed(36, "X"), Code::KestrovaBinaryCodeIncorrect},
      {"product and binary code", changed(12, "X").replace(36, 1, "X"), Code::KestrovaProductCodeIncorrect},
      {"shorter code", changed(12 + 11, std::string(1, '\0')), Code::KestrovaProductCodeIncorrect},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckCode(info, c.bytes, AllChecksOn()), c.expected) << c.what;

  // Ignoring the pattern and the program and binary codes lets a header with all three changed
  // pass, but the product code is still compared.
  TFileHeaderCheckOptions ignoring = AllChecksOn();
  ignoring.PatternIgnore = true;
  ignoring.KestrovaProgramCodeIgnore = true;
  ignoring.KestrovaBinaryCodeIgnore = true;
  EXPECT_EQ(CheckCode(info, changed(0, "kestrova").replace(24, 1, "X").replace(36, 1, "X"), ignoring),
            Code::OK);
  EXPECT_EQ(CheckCode(info, changed(12, "X"), ignoring), Code::KestrovaProductCodeIncorrect);
}

TEST(ProgramInfo, VersionNumbersCountOnlyWithAllChecksOn) {
  const TProgramInfo reader = InfoOf(VersionedData(0, 2, 0, 0));
  const uint32_t versions[4][4] = {{1, 2, 0, 0}, {0, 3, 0, 0}, {0, 2, 1, 0}, {0, 2, 0, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const auto& v = versions[i];
    const std::string written = InfoOf(VersionedData(v[0], v[1], v[2], v[3])).FileHeader().ToBytes();
    EXPECT_EQ(CheckCode(reader, written, reader.FileHeaderCheckOptionsDefault()), Code::OK);
    // The codes for the four numbers are consecutive from ProgramVersionMainIncorrect, so row i
    // yields that code plus i.
    EXPECT_EQ(CheckCode(reader, written, AllChecksOn()), Code::ProgramVersionMainIncorrect + i);
    // HeaderCheckTry accepts all four headers, while HeaderVersionCheckTry rejects each one, so
    // the latter is the check that looks at the version numbers.
    EXPECT_TRUE(reader.HeaderCheckTry(TFileHeaderData::FromBytes(written)));
    EXPECT_FALSE(reader.HeaderVersionCheckTry(TFileHeaderData::FromBytes(written)));
  }
}

TEST(ProgramInfo, FileHeaderCheckReadsAtTheGivenOffset) {
  const TProgramInfo info = InfoOf(ProductProgramInfoData(TProductProgram::Velloran));
  const std::string header = info.FileHeader().ToBytes();
  TFileHeaderCheckOptions options = info.FileHeaderCheckOptionsDefault();
  // HeaderBeginsFrom moves where the header is read. With 1000 filler bytes before it, the header
  // passes; a cut header gives StreamTooSmall; and zeros at that offset fail the pattern.
  options.HeaderBeginsFrom = 1000;
  EXPECT_EQ(CheckCode(info, std::string(1000, 'Z') + header, options), Code::OK);
  EXPECT_EQ(CheckCode(info, std::string(1000, 'Z') + header.substr(0, 63), options), Code::StreamTooSmall);
  EXPECT_EQ(CheckCode(info, header + std::string(1000, '\0'), options), Code::PatternIncorrect);
  // A negative offset fails at the first read, with PatternReadError.
  options.HeaderBeginsFrom = -1;
  EXPECT_EQ(CheckCode(info, header, options), Code::PatternReadError);
}

TEST(ProgramInfo, FailingStreamsGiveReadErrorOrUnknown) {
  // Claims a size it cannot deliver, or fails outright after a number of reads.
  class FlakyStream : public TFileHeaderStream {
   public:
    // claimedSize is what Size reports, whatever bytes are held. readsBeforeThrow counts down on
    // each ReadAt, and the read that finds it at zero throws.
    FlakyStream(std::string bytes, int64_t claimedSize, int readsBeforeThrow)
        : bytes_(std::move(bytes)), claimed_(claimedSize), reads_(readsBeforeThrow) {}
    int64_t Size() override { return claimed_; }
    size_t ReadAt(int64_t position, void* buffer, size_t count) override {
      if (reads_-- == 0) throw std::runtime_error("device gone");
      // Each read is served from a fresh memory stream over the held bytes, so claiming 64 bytes
      // over 40 gives a short read.
      return TFileHeaderMemoryStream(bytes_).ReadAt(position, buffer, count);
    }

   private:
    std::string bytes_;
    int64_t claimed_;
    int reads_;
  };
  const TProgramInfo info = InfoOf(ProductProgramInfoData(TProductProgram::Velloran));
  const std::string header = info.FileHeader().ToBytes();
  uint32_t code = 99;

  // Size claims 64, so the size check passes, but only 40 bytes can be read, which gives
  // HeaderReadError.
  FlakyStream shortRead(header.substr(0, 40), 64, 100);
  EXPECT_FALSE(info.FileHeaderCheck(shortRead, AllChecksOn(), code));
  EXPECT_EQ(code, Code::HeaderReadError);

  // The first read succeeds and the second throws. FileHeaderCheck returns false rather than
  // letting the exception out, and reports UnknownError.
  FlakyStream throwing(header, 64, 1);
  EXPECT_FALSE(info.FileHeaderCheck(throwing, AllChecksOn(), code));
  EXPECT_EQ(code, Code::UnknownError);
}

TEST(ProgramInfo, ProgramsShareTheProductCode) {
  const TProgramInfo velloran = InfoOf(ProductProgramInfoData(TProductProgram::Velloran));
  const TProgramInfo vidodivi = InfoOf(ProductProgramInfoData(TProductProgram::Vidodivi));
  const TProgramInfo cli = InfoOf(ProductProgramInfoData(TProductProgram::VelloranCli));
  // How a container is checked: magic, header version and product code only.
  TFileHeaderCheckOptions container = velloran.FileHeaderCheckOptionsDefault();
  container.KestrovaProgramCodeIgnore = true;
  container.KestrovaBinaryCodeIgnore = true;
  // With the program and binary codes ignored, a header written by one program is accepted by
  // another that has the same product code.
  EXPECT_EQ(CheckCode(vidodivi, velloran.FileHeader().ToBytes(), container), Code::OK);
  // With all checks on, the program code is the first field that differs.
  EXPECT_EQ(CheckCode(vidodivi, velloran.FileHeader().ToBytes(), AllChecksOn()),
            Code::KestrovaProgramCodeIncorrect);
  // The command-line program writes identical header bytes, so all three codes and the version
  // match.
  EXPECT_EQ(cli.FileHeader().ToBytes(), velloran.FileHeader().ToBytes());
}

TEST(ProgramInfo, InUseIsTheProgramsOwnOrVelloran) {
  // ProgramInfo is a global pointer that must be null at this point. While it is null,
  // ProgramInfoInUse falls back to the default program's info.
  ASSERT_EQ(ProgramInfo, nullptr);
  EXPECT_EQ(ProgramInfoInUse().FileHeader().ToBytes(),
            InfoOf(ProductProgramInfoData(TProductProgram::Velloran)).FileHeader().ToBytes());
  TProgramInfo vidodivi = InfoOf(ProductProgramInfoData(TProductProgram::Vidodivi));
  ProgramInfo = &vidodivi;
  EXPECT_EQ(&ProgramInfoInUse(), &vidodivi);
  // Reset so that the global does not keep pointing at a local object after this test.
  ProgramInfo = nullptr;
}
