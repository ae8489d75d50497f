/*
 * Exercises the stream container through its public calls and then checks the bytes it leaves on
 * disk. Make applies a Settings value to a fresh container, Opened also opens it, and Stream
 * registers a TStreamIO whose reads and writes go through the container under a numeric stream ID.
 * Each test writes through such streams, closes and reopens the container (often read-only), and
 * compares what comes back. Patch and truncation damage a saved image at fixed offsets so that
 * each check in the loader can be reached, and MessageOf compares the exact exception texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ProgramInfoClass.h"
#include "container/FileSizeLimit.h"
#include "container/StreamEncryptionClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/FileApi.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

namespace {

using testsupport::Le32Bytes;
using testsupport::Le64Bytes;
using testsupport::PatternBytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Offset at which a shifted container starts; the precopied module fills the bytes before it and
// zero bytes pad the rest.
constexpr int64_t SFXShift = 1666666;
// Size of a container with no streams: the 100 header bytes built by EmptyContainerBytes plus 128
// stream records of 20 bytes each (100 + 2560 = 2660).
constexpr size_t EmptyContainerSize = 2660;

// Options that Make applies to a container before it is opened; the defaults give a plain,
// unshifted, writable container with the standard crypt array parameters.
struct Settings {
  bool encrypted = false;
  int64_t shift = -1;  // -1: not shifted
  std::string precopy = {};
  bool readOnly = false;
  bool overrideForce = false;
  // The four crypt array parameters only matter for encrypted images;
  // OtherCryptArraysDoNotYieldTheData changes them one at a time.
  uint32_t dataLength = StreamEncryptionDataLengthWhole;
  uint32_t dataSkip = StreamEncryptionDataSkipSequenceBytes;
  uint32_t metaLength = StreamEncryptionMetaDataLengthWhole;
  uint32_t metaSkip = StreamEncryptionMetaDataSkipSequenceBytes;
};

// Configures the container but does not open it, so tests can check what Open throws; a negative
// shift turns shifting off.
std::unique_ptr<TStreamIOContainer> Make(const std::string& path, const Settings& s = {}) {
  auto c = std::make_unique<TStreamIOContainer>();
  c->SetFileName(path);
  c->SetMoreReadOnly(s.readOnly);
  c->SetOverrideForce(s.overrideForce);
  c->SetEncryption(s.encrypted);
  c->SetShiftApplicable(s.shift >= 0);
  c->SetShiftCount(s.shift);
  c->SetShiftPrecopyFrom(s.precopy);
  c->SetEncryptionCryptArrayDataLengthWhole(s.dataLength);
  c->SetEncryptionCryptArrayDataSkipSequenceBytes(s.dataSkip);
  c->SetEncryptionCryptArrayMetaDataLengthWhole(s.metaLength);
  c->SetEncryptionCryptArrayMetaDataSkipSequenceBytes(s.metaSkip);
  return c;
}

// Opens at once; any exception from Open passes through to the test.
std::unique_ptr<TStreamIOContainer> Opened(const std::string& path, const Settings& s = {}) {
  auto c = Make(path, s);
  c->Open();
  return c;
}

// Registers the new stream object with the container and checks that registering succeeded; the
// caller keeps ownership, and destroying the object affects its stream (see HandlerErrors).
std::unique_ptr<TStreamIO> Stream(TStreamIOContainer& c, int64_t id) {
  auto io = std::make_unique<TStreamIO>("", 0, TStreamIO::IOTypeContainer, id, "Stream" + std::to_string(id));
  EXPECT_TRUE(c.StreamIORegister(io.get()));
  return io;
}

// Fails the test unless the container reports that every byte was written.
void Write(TStreamIO& io, const std::string& bytes) {
  ASSERT_EQ(io.Write(bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
}

// Positions first, because a read of a container stream is checked against the trunk that holds
// that position.
std::string Read(TStreamIO& io, int64_t position, size_t count) {
  io.SetPosition(position);
  std::string bytes(count, '\0');
  EXPECT_EQ(io.Read(bytes.data(), static_cast<int32_t>(count)), static_cast<int32_t>(count));
  return bytes;
}

// Overwrites bytes in place without changing the file length; the offset must lie inside the file.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::string file = ReadFileBytes(path);
  file.replace(offset, bytes.size(), bytes);
  WriteFileBytes(path, file);
}

// Runs the call and returns the text of any std::exception, so both the type hierarchy and the
// exact wording are checked.
template <typename Call>
std::string MessageOf(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// Header layout: file header (64 bytes), Le32 at 64 and at 68, Le32 812 at 72, 8 encryption bytes
// at 76, stream table block at 84 (record count 128, Le32 flag at 88, Le64 next block at 92), then
// 128 empty 20-byte records from 100.
std::string EmptyContainerBytes() {
  return ProgramInfoInUse().FileHeader().ToBytes() + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(812) +
         std::string(8, '\0') + Le32Bytes(128) + Le32Bytes(0) + Le64Bytes(0) + std::string(2560, '\0');
}

TEST(StreamIOContainer, EmptyContainerLayout) {
  TempDir dir;
  // Opening a missing path writes the empty container at once; Close adds nothing when no stream
  // was written.
  Opened(dir.File("plain.qimg"))->Close();
  const std::string file = ReadFileBytes(dir.File("plain.qimg"));
  ASSERT_EQ(file.size(), EmptyContainerSize);
  EXPECT_EQ(file, EmptyContainerBytes());

  // Read-only on a missing path creates the same empty container.
  auto readOnly = Opened(dir.File("new.qimg"), {.readOnly = true});
  EXPECT_TRUE(readOnly->ContainerIsOpen());
  EXPECT_EQ(ReadFileBytes(dir.File("new.qimg")), EmptyContainerBytes());
}

TEST(StreamIOContainer, ShiftedBehindTheModule) {
  TempDir dir;
  const std::string module = PatternBytes(100000, 1);
  WriteFileBytes(dir.File("Vidodivi.exe"), module);
  // The module is 100000 bytes, well under the shift, so the test below can check the zero padding
  // between its end and the container.
  Settings s{.shift = SFXShift, .precopy = dir.File("Vidodivi.exe")};
  {
    auto c = Opened(dir.File("image.exe"), s);
    Write(*Stream(*c, 905), "frame");
    c->Close();
  }
  const std::string file = ReadFileBytes(dir.File("image.exe"));
  // Container (2660) plus one trunk: a 17-byte trunk header and the 5 data bytes, all after the
  // shift.
  ASSERT_EQ(file.size(), SFXShift + EmptyContainerSize + 17 + 5);
  EXPECT_EQ(file.substr(0, module.size()), module);
  EXPECT_EQ(file.substr(module.size(), SFXShift - module.size()),
            std::string(SFXShift - module.size(), '\0'));
  EXPECT_EQ(file.substr(SFXShift, 8), "Kestrova");
  // Offsets inside count from the container's start: the first trunk lies at 2660.
  EXPECT_EQ(file.substr(SFXShift + 100, 20), Le32Bytes(3) + Le64Bytes(905) + Le64Bytes(2660));

  auto c = Opened(dir.File("image.exe"), s);
  EXPECT_TRUE(c->StreamExists(905));
  auto io = Stream(*c, 905);
  EXPECT_EQ(Read(*io, 0, 5), "frame");

  // A module longer than the shift is cut; a missing one is refused.
  WriteFileBytes(dir.File("long.exe"), PatternBytes(SFXShift + 10, 2));
  // The module is 10 bytes longer than the shift, so only its first SFXShift bytes are kept and
  // the container header overwrites the rest.
  Opened(dir.File("cut.exe"), {.shift = SFXShift, .precopy = dir.File("long.exe")})->Close();
  const std::string cut = ReadFileBytes(dir.File("cut.exe"));
  EXPECT_EQ(cut.substr(0, SFXShift), PatternBytes(SFXShift + 10, 2).substr(0, SFXShift));
  EXPECT_EQ(cut.substr(SFXShift, 8), "Kestrova");
  auto missing = Make(dir.File("x.exe"), {.shift = SFXShift, .precopy = dir.File("gone.exe")});
  EXPECT_EQ(MessageOf([&] { missing->Open(); }), "Shift prefile not found: " + dir.File("gone.exe"));
  // The same failure raises the specific TShiftDataFileNotFound type, and no image file is
  // created.
  EXPECT_THROW(missing->Open(), TShiftDataFileNotFound);
  EXPECT_FALSE(missing->ContainerIsOpen());
  EXPECT_FALSE(platform::FileExists(dir.File("x.exe")));
  // Nor is an existing image emptied for nothing.
  WriteFileBytes(dir.File("x.exe"), "keep");
  // Even with overriding forced, the missing module is detected before the existing file is
  // touched.
  missing->SetOverrideForce(true);
  EXPECT_THROW(missing->Open(), TShiftDataFileNotFound);
  EXPECT_EQ(ReadFileBytes(dir.File("x.exe")), "keep");
}

TEST(StreamIOContainer, AtMost128Streams) {
  TempDir dir;
  auto c = Opened(dir.File("many.qimg"));
  std::vector<std::unique_ptr<TStreamIO>> streams;
  // Registers exactly 128 distinct IDs, 1000 through 1127, filling every record of the stream
  // table.
  for (int64_t id = 1000; id < 1128; ++id) streams.push_back(Stream(*c, id));
  streams.push_back(Stream(*c, 1005));  // known: does not count
  TStreamIO extra("", 0, TStreamIO::IOTypeContainer, 1128, "");
  // The 129th distinct ID is rejected with an exception and leaves no record behind.
  EXPECT_EQ(MessageOf([&] { c->StreamIORegister(&extra); }),
            "Can't add new StreamIONew, maximum supported 128");
  EXPECT_FALSE(c->StreamExists(1128));
  c->Close();
  // The stream objects are destroyed only after Close, so their records are saved and all 128 IDs
  // exist after reopening.
  streams.clear();
  c->Open();
  for (int64_t id = 1000; id < 1128; ++id) EXPECT_TRUE(c->StreamExists(id));
  // A null stream object is refused with a platform exception.
  EXPECT_THROW(c->StreamIORegister(nullptr), platform::Exception);
}

TEST(StreamIOContainer, TrunksReadAndOverwrite) {
  TempDir dir;
  auto c = Opened(dir.File("trunks.qimg"));
  auto io = Stream(*c, 7);
  const std::string first = PatternBytes(10, 3), second = PatternBytes(20, 4);
  Write(*io, first);
  Write(*io, second);
  EXPECT_EQ(io->Size(), 30);
  const std::string file = ReadFileBytes(dir.File("trunks.qimg"));
  // Each Write appends a new trunk: 17 header bytes plus its data, so two writes add 17 + 10 and
  // 17 + 20.
  ASSERT_EQ(file.size(), EmptyContainerSize + 17 + 10 + 17 + 20);
  // First trunk header: flag 1 (a next trunk follows), size 10, and the next trunk's offset 2660 +
  // 17 + 10 = 2687.
  EXPECT_EQ(file.substr(2660, 17), std::string(1, '\1') + Le64Bytes(10) + Le64Bytes(2660 + 27));
  // The last trunk has flag 0 and next offset 0.
  EXPECT_EQ(file.substr(2687, 17), std::string(1, '\0') + Le64Bytes(20) + Le64Bytes(0));
  EXPECT_EQ(file.substr(2704), second);

  io->SetPosition(5);
  char buffer[32];
  // A read may not cross a trunk end: position 5 plus 15 bytes runs past the 10-byte first trunk.
  EXPECT_EQ(MessageOf([&] { io->Read(buffer, 15); }), "Out of range when reading from container trunk");
  EXPECT_EQ(Read(*io, 5, 5), first.substr(5));
  EXPECT_EQ(Read(*io, 10, 20), second);
  EXPECT_EQ(io->Position(), 30);

  const std::string replaced = PatternBytes(10, 5);
  io->SetPosition(0);
  Write(*io, replaced);
  EXPECT_EQ(io->Position(), 10);
  EXPECT_EQ(Read(*io, 0, 10), replaced);
  io->SetPosition(0);
  // An overwrite at a trunk start may not be longer than that trunk; 11 exceeds the 10-byte first
  // trunk.
  EXPECT_EQ(MessageOf([&] { io->Write(buffer, 11); }), "Count > TrunkHeader.Size");
  io->SetPosition(3);
  // Position 3 is inside a trunk, not at its start, so the overwrite is refused.
  EXPECT_EQ(MessageOf([&] { io->Write(buffer, 2); }), "Common error at WriteToTheBodyOfVirtualStream");
  // None of the overwrites, failed or not, changed the file length.
  EXPECT_EQ(ReadFileBytes(dir.File("trunks.qimg")).size(), file.size());
}

TEST(StreamIOContainer, HandlerErrors) {
  TempDir dir;
  auto c = Opened(dir.File("errors.qimg"));
  auto io = Stream(*c, 3);
  Write(*io, "abc");
  char buffer[4];
  // The position may reach the end (3) but not go past it.
  EXPECT_EQ(MessageOf([&] { io->SetPosition(4); }), "Position is out of range when calling OnPositingSet");
  EXPECT_EQ(MessageOf([&] { io->SetSize(2); }),
            "Can't set new stream size - operation not supported. SteramID: 3");
  // Setting the size to the current size is accepted; only a different size is refused.
  io->SetSize(3);
  EXPECT_EQ(MessageOf([&] { c->SetMoreReadOnly(true); }),
            "Can't change Read Only mode when Container is open");
  EXPECT_EQ(MessageOf([&] { c->Open(); }), "Container is allready open");
  EXPECT_THROW(c->Open(), TContainerOpenException);

  // A second object for the same stream; destroying it leaves the stream not active for the first.
  auto other = Stream(*c, 3);
  // Destroying the second object for ID 3 marks the stream inactive, so the first object's reads
  // and writes fail.
  other.reset();
  EXPECT_EQ(MessageOf([&] { io->Write(buffer, 1); }), "StreamID is not active in OnStreamWrite");
  EXPECT_EQ(MessageOf([&] { io->Read(buffer, 1); }), "StreamID is not active in OnStreamRead");
  EXPECT_TRUE(c->StreamExists(3));

  c->Close();
  // After Close the container no longer knows ID 3, so each call on the old object throws naming
  // the handler that was reached.
  EXPECT_EQ(MessageOf([&] { io->Write(buffer, 1); }), "Unknown StreamID in OnStreamWrite");
  EXPECT_EQ(MessageOf([&] { io->Read(buffer, 1); }), "Unknown StreamID in OnStreamRead");
  EXPECT_EQ(MessageOf([&] { io->Position(); }),
            "No StreamID registed when calling OnPositingGet, StreamID: 3");
  EXPECT_EQ(MessageOf([&] { io->SetPosition(0); }),
            "No StreamID registed when calling OnPositingSet, StreamID: 3");
  EXPECT_EQ(MessageOf([&] { io->Size(); }), "No StreamID registed when calling OnSizeGet");
  EXPECT_EQ(MessageOf([&] { io->SetSize(0); }), "No StreamID registed when calling OnSizeSet");

  // Allowed here because the container is closed.
  c->SetMoreReadOnly(true);
  c->Open();
  auto reader = Stream(*c, 3);
  EXPECT_EQ(Read(*reader, 0, 3), "abc");
  EXPECT_EQ(MessageOf([&] { reader->Write(buffer, 1); }), "Can't write to Container - read only mode is ON");
  EXPECT_EQ(MessageOf([&] { reader->SetSize(3); }), "Can't write to Container - read only mode is ON");
  // A new stream in read-only mode lives in memory only.
  auto fresh = Stream(*c, 4);
  EXPECT_EQ(fresh->Size(), 0);
  c->Close();
  c->Open();
  EXPECT_FALSE(c->StreamExists(4));

  // A stream object that outlives its container fails instead of calling into it.
  c.reset();
  // The stream outlived its container, so the read raises a platform exception.
  EXPECT_THROW(reader->Read(buffer, 1), platform::Exception);
}

// Writes a few streams with trunks of many sizes (one longer than the data crypt array), overwrites one
// trunk, and returns what each stream must hold.
std::vector<std::string> WriteSample(TStreamIOContainer& c) {
  std::vector<std::string> expected(3);
  std::vector<std::unique_ptr<TStreamIO>> streams;
  for (int64_t id : {905, 74, 41}) streams.push_back(Stream(c, id));
  // Seven trunk sizes per stream; 1572864 + 7 is the case longer than the data crypt array.
  const size_t sizes[] = {64, 1, 524288, 64, 1572864 + 7, 4095, 12};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    for (size_t s = 0; s < streams.size(); ++s) {
      // Stream s gets sizes[i]/(s+1)+1 bytes, so stream 74 (s = 1) gets 33, 1, 262145, and so on;
      // the +1 keeps every piece at least one byte.
      const std::string piece = PatternBytes(sizes[i] / (s + 1) + 1, static_cast<unsigned>(i * 10 + s));
      Write(*streams[s], piece);
      expected[s] += piece;
    }
  }
  // Over the start of the third trunk of stream 74.
  const std::string over = PatternBytes(30, 99);
  // For stream 74 this is (64/2+1) + (1/2+1) = 33 + 1 = 34, the start of its third trunk, which
  // holds 262145 bytes, so the 30 bytes fit.
  const size_t at = (sizes[0] / 2 + 1) + (sizes[1] / 2 + 1);
  streams[1]->SetPosition(static_cast<int64_t>(at));
  Write(*streams[1], over);
  expected[1].replace(at, over.size(), over);
  return expected;
}

// Reads every stream back trunk by trunk, as the collections do.
std::vector<std::string> ReadSample(TStreamIOContainer& c, const std::vector<std::string>& expected) {
  std::vector<std::string> got;
  const size_t sizes[] = {64, 1, 524288, 64, 1572864 + 7, 4095, 12};
  int64_t ids[] = {905, 74, 41};
  for (size_t s = 0; s < 3; ++s) {
    auto io = Stream(c, ids[s]);
    EXPECT_EQ(io->Size(), static_cast<int64_t>(expected[s].size()));
    std::string all;
    for (size_t size : sizes) {
      const size_t n = size / (s + 1) + 1;
      std::string piece(n, '\0');
      // The last bytes first, then the rest, so reads inside a trunk start at any offset.
      const int64_t at = static_cast<int64_t>(all.size());
      // Reads the back half first, starting mid-trunk, then the front half; for n = 1 the front
      // read asks for 0 bytes.
      io->SetPosition(at + static_cast<int64_t>(n / 2));
      io->Read(piece.data() + n / 2, static_cast<int32_t>(n - n / 2));
      io->SetPosition(at);
      io->Read(piece.data(), static_cast<int32_t>(n / 2));
      all += piece;
    }
    got.push_back(all);
  }
  return got;
}

TEST(StreamIOContainer, WrittenClosedReopenedReadBack) {
  TempDir dir;
  WriteFileBytes(dir.File("module"), PatternBytes(5000, 6));
  const Settings cases[] = {{},
                            {.encrypted = true},
                            {.shift = SFXShift, .precopy = dir.File("module")},
                            {.encrypted = true, .shift = SFXShift, .precopy = dir.File("module")}};
  for (const Settings& s : cases) {
    SCOPED_TRACE(std::to_string(s.encrypted) + " " + std::to_string(s.shift));
    const std::string path = dir.File("round-" + std::to_string(s.encrypted) + std::to_string(s.shift));
    std::vector<std::string> expected;
    {
      auto c = Opened(path, s);
      expected = WriteSample(*c);
      c->Close();
    }
    const std::string file = ReadFileBytes(path);
    // Offsets in the image count from the container start, which is SFXShift for shifted cases.
    const size_t start = s.shift < 0 ? 0 : SFXShift;
    // The 8 bytes at 76 are Le32 1 and Le32 1 for an encrypted image and zero for a plain one.
    EXPECT_EQ(file.substr(start + 76, 8), s.encrypted ? Le32Bytes(1) + Le32Bytes(1) : std::string(8, '\0'));
    // Scrambled: neither the stream table nor the data appear as written.
    EXPECT_EQ(file.find(expected[0].substr(0, 64)) == std::string::npos, s.encrypted);
    // The table's record count of 128 at offset 84 is readable only in a plain image.
    EXPECT_EQ(file.substr(start + 84, 4) == Le32Bytes(128), !s.encrypted);

    Settings reader = s;
    reader.readOnly = true;
    // Encryption is read from the image header, so the reader's own setting does not decide it.
    reader.encrypted = false;  // taken from the image
    auto c = Opened(path, reader);
    EXPECT_EQ(c->Encryption(), s.encrypted);
    EXPECT_EQ(ReadSample(*c, expected), expected);
  }
}

TEST(StreamIOContainer, OtherCryptArraysDoNotYieldTheData) {
  TempDir dir;
  std::vector<std::string> expected;
  {
    auto c = Opened(dir.File("secret.qimg"), {.encrypted = true});
    expected = WriteSample(*c);
    c->Close();
  }
  // Each entry changes one crypt array parameter from the one used for writing.
  const Settings others[] = {
      {.dataLength = StreamEncryptionDataLengthWhole / 2},
      {.dataSkip = StreamEncryptionDataSkipSequenceBytes + 1},
      {.metaSkip = StreamEncryptionMetaDataSkipSequenceBytes + 1},
      {.metaLength = 16},
  };
  for (const Settings& s : others) {
    SCOPED_TRACE(std::to_string(s.dataLength) + " " + std::to_string(s.dataSkip) + " " +
                 std::to_string(s.metaLength) + " " + std::to_string(s.metaSkip));
    Settings reader = s;
    reader.readOnly = true;
    try {
      auto c = Opened(dir.File("secret.qimg"), reader);
      // A wrong crypt array either yields different bytes or makes Open or a read throw; either
      // outcome is accepted.
      EXPECT_NE(ReadSample(*c, expected), expected);
    } catch (const platform::Exception&) {
      // Garbled metadata may also be refused outright.
    }
  }
  auto noArray = Make(dir.File("secret.qimg"), {.readOnly = true, .dataLength = 0});
  EXPECT_EQ(MessageOf([&] { noArray->Open(); }), "Crypt array length must be at least 1");
  const std::string image = ReadFileBytes(dir.File("secret.qimg"));
  // A zero meta length is refused before anything is written, even with overriding forced, so the
  // image stays unchanged.
  auto refused = Make(dir.File("secret.qimg"), {.encrypted = true, .overrideForce = true, .metaLength = 0});
  EXPECT_EQ(MessageOf([&] { refused->Open(); }), "Crypt array length must be at least 1");
  EXPECT_EQ(ReadFileBytes(dir.File("secret.qimg")), image);
}

TEST(StreamIOContainer, HeaderChecks) {
  TempDir dir;
  const std::string path = dir.File("header.qimg");
  struct Case {
    size_t offset;
    std::string bytes;
    size_t truncate;
    std::string message;
  };
  // Each case patches bytes at an offset or, when truncate is set, cuts the image to that length,
  // and expects this exact message from Open.
  const Case cases[] = {
      {0, "X", 0, "Error loading contaner, code 0x00000003"},
      {12, "Z", 0, "Error loading contaner, code 0x00000008"},
      {64, Le32Bytes(1), 0, "Error loading contaner, code 0x00000002"},
      {68, Le32Bytes(1), 0, "Error loading contaner, code 0x00000005"},
      {72, Le32Bytes(813), 0, "Error loading contaner, code 0x00000006"},
      {0, "", 66, "Error loading contaner, code 0x00000001"},
      {0, "", 70, "Error loading contaner, code 0x00000003"},
      {0, "", 80, "ReadCount is not equal to Size"},
      {0, "", 1000,
       "The image is incomplete (truncated at 1000 bytes): the stream table block at 84 claims 128 records, more "
       "than the file holds"},
      {76, Le32Bytes(1) + Le32Bytes(2), 0, "Encryption type not supported, type: 0x00000002"},
  };
  for (const Case& k : cases) {
    // Rebuilds a fresh empty image for each case so the damage does not accumulate.
    Opened(path, {.overrideForce = true})->Close();
    if (k.truncate > 0) {
      WriteFileBytes(path, ReadFileBytes(path).substr(0, k.truncate));
    } else {
      Patch(path, k.offset, k.bytes);
    }
    // Opened as encrypted so that a plain image fails with TEncriptionTypeError, as checked after
    // the loop.
    auto c = Make(path, {.encrypted = true});
    EXPECT_EQ(MessageOf([&] { c->Open(); }), k.message);
    EXPECT_FALSE(c->ContainerIsOpen());
  }
  // The image still carries the last case's unsupported encryption type at 76.
  auto c = Make(path);
  EXPECT_THROW(c->Open(), TEncriptionTypeError);
  Patch(path, 0, "X");
  EXPECT_THROW(c->Open(), TFileHeaderCheckException);
  Patch(path, 0, "K");
  Patch(path, 72, Le32Bytes(1));
  EXPECT_THROW(c->Open(), TFileDataHeaderCheckException);

  // The program and build codes and the version numbers of the writer do not matter.
  Opened(path, {.overrideForce = true})->Close();
  // Bytes 24 to 35 and the Le32 at 48 lie inside the 64-byte file header and are not checked on
  // load.
  Patch(path, 24, "other-progrm");
  Patch(path, 48, Le32Bytes(77));
  EXPECT_NO_THROW(Opened(path));
}

TEST(StreamIOContainer, DamagedImagesAreRefused) {
  TempDir dir;
  const std::string path = dir.File("damaged.qimg");
  // Stream 5: trunks at 2660 (10 bytes) and 2687 (20 bytes).
  const auto build = [&] {
    auto c = Opened(path, {.overrideForce = true});
    auto io = Stream(*c, 5);
    Write(*io, PatternBytes(10, 1));
    Write(*io, PatternBytes(20, 2));
    c->Close();
  };
  struct Case {
    const char* what;
    size_t offset;
    std::string bytes;
    size_t truncate;
  };
  // Each case damages a freshly built image with stream 5 (trunks at 2660 and 2687); every one
  // must make a read-only Open throw and leave the container closed.
  const Case cases[] = {
      {"cut inside the last trunk", 0, "", 2687 + 17 + 5},
      {"cut inside a trunk header", 0, "", 2687 + 3},
      {"cut inside the stream table", 0, "", 1000},
      {"chain loops to its first trunk", 2687, std::string(1, '\1') + Le64Bytes(20) + Le64Bytes(2660), 0},
      {"trunk points to itself", 2660 + 9, Le64Bytes(2660), 0},
      {"chain goes back into the table", 2660 + 9, Le64Bytes(100), 0},
      {"next beyond the file", 2660 + 9, Le64Bytes(int64_t{1} << 40), 0},
      {"negative trunk size", 2687 + 1, Le64Bytes(-5), 0},
      {"oversized trunk", 2687 + 1, Le64Bytes(int64_t{1} << 62), 0},
      {"first trunk outside the file", 100 + 12, Le64Bytes(1 << 30), 0},
      {"negative first trunk", 100 + 12, Le64Bytes(-17), 0},
      {"table block loops", 84 + 4, Le32Bytes(1) + Le64Bytes(84), 0},
      {"table block outside the file", 84 + 4, Le32Bytes(1) + Le64Bytes(int64_t{1} << 40), 0},
      {"forged record count", 84, Le32Bytes(0xFFFFFFFF), 0},
      {"duplicate stream", 120, Le32Bytes(1) + Le64Bytes(5), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    build();
    if (k.truncate > 0) {
      WriteFileBytes(path, ReadFileBytes(path).substr(0, k.truncate));
    } else {
      Patch(path, k.offset, k.bytes);
    }
    // Read-only, so the damaged image is only read and is not recreated.
    auto c = Make(path, {.readOnly = true});
    EXPECT_THROW(c->Open(), platform::Exception);
    EXPECT_FALSE(c->ContainerIsOpen());
  }

  // More than 128 streams in use: a second block of records behind the first.
  build();
  std::string file = ReadFileBytes(path);
  // Sets the flag at 88 and points the next-block offset at 92 to the current file end, where a
  // second block is appended.
  file.replace(84 + 4, 12, Le32Bytes(1) + Le64Bytes(static_cast<int64_t>(file.size())));
  // The appended block header: 128 records, no further block.
  file += Le32Bytes(128) + Le32Bytes(0) + Le64Bytes(0);
  // 128 records with new IDs in the second block bring the total past 128.
  for (int64_t id = 0; id < 128; ++id) file += Le32Bytes(1) + Le64Bytes(10000 + id) + Le64Bytes(0);
  WriteFileBytes(path, file);
  auto c = Make(path, {.readOnly = true});
  EXPECT_EQ(MessageOf([&] { c->Open(); }),
            "Container is damaged: the stream table holds more than 128 streams");
  EXPECT_THROW(c->Open(), TContainerDamagedException);
}

// Found by fuzzing: the empty read of such a block's records copied into no buffer at all.
TEST(StreamIOContainer, AStreamTableBlockOfNoRecordsHoldsNoStreams) {
  TempDir dir;
  const std::string path = dir.File("empty-block.qimg");
  auto c = Opened(path, {.overrideForce = true});
  auto io = Stream(*c, 5);
  Write(*io, PatternBytes(10, 1));
  c->Close();
  // A record count of 0 in the only table block: Open must succeed and find no streams.
  Patch(path, 84, Le32Bytes(0));
  auto reader = Make(path, {.readOnly = true});
  reader->Open();
  EXPECT_TRUE(reader->ContainerIsOpen());
  EXPECT_FALSE(reader->StreamExists(5));
}

TEST(StreamIOContainer, FailedWriteRaisesAndLeavesTheChainIntact) {
  TempDir dir;
  const std::string path = dir.File("full.qimg");
  auto c = Opened(path, {.encrypted = true});
  auto io = Stream(*c, 9);
  const std::string kept = PatternBytes(1000, 7);
  Write(*io, kept);
  {
    // Caps the file at 500 bytes past the first trunk, so the 4096-byte trunk cannot be written;
    // the cap ends with this scope.
    FileSizeLimit full(EmptyContainerSize + 17 + 1000 + 17 + 500);
    char buffer[4096] = {};
    EXPECT_THROW(io->Write(buffer, sizeof buffer), platform::Exception);
  }
  // The failed write adds no data to the stream, and the next write appends after the 1000 kept
  // bytes.
  EXPECT_EQ(io->Size(), 1000);
  const std::string more = PatternBytes(3000, 8);
  Write(*io, more);
  c->Close();
  c->SetMoreReadOnly(true);
  c->Open();
  auto reader = Stream(*c, 9);
  EXPECT_EQ(reader->Size(), 4000);
  EXPECT_EQ(Read(*reader, 0, 1000), kept);
  EXPECT_EQ(Read(*reader, 1000, 3000), more);
}

TEST(StreamIOContainer, ManyTrunksFoundByPosition) {
  TempDir dir;
  auto c = Opened(dir.File("frames.qimg"), {.encrypted = true});
  auto io = Stream(*c, 905);
  std::string all;
  std::vector<int64_t> starts;
  // 3000 trunks of 1 to 200 bytes; starts records where each trunk begins in the stream.
  for (unsigned i = 0; i < 3000; ++i) {
    starts.push_back(static_cast<int64_t>(all.size()));
    const std::string piece = PatternBytes(1 + (i * 37) % 200, i);
    Write(*io, piece);
    all += piece;
  }
  c->Close();
  c->Open();
  io = Stream(*c, 905);
  for (size_t i = 0; i < starts.size(); i += 7) {
    const int64_t end = i + 1 < starts.size() ? starts[i + 1] : static_cast<int64_t>(all.size());
    // Starts a third of the way into trunk i and reads to its end, so the trunk must be found by a
    // position inside it.
    const int64_t at = starts[i] + (end - starts[i]) / 3;
    ASSERT_EQ(Read(*io, at, static_cast<size_t>(end - at)),
              all.substr(static_cast<size_t>(at), static_cast<size_t>(end - at)));
    io->SetPosition(starts[i]);
    char buffer[256];
    // One byte more than the trunk holds crosses into the next trunk and must throw.
    EXPECT_THROW(io->Read(buffer, static_cast<int32_t>(end - starts[i] + 1)), platform::Exception);
  }
  // Overwrites find the trunk that starts at the position.
  io->SetPosition(starts[1500]);
  Write(*io, "Z");
  all[static_cast<size_t>(starts[1500])] = 'Z';
  EXPECT_EQ(Read(*io, starts[1500], static_cast<size_t>(starts[1501] - starts[1500])),
            all.substr(static_cast<size_t>(starts[1500]), static_cast<size_t>(starts[1501] - starts[1500])));
  io.reset();
  c->Close();
  // Read only, the small reads come from a window of the file: backwards, and across trunk ends.
  auto readOnly = Opened(dir.File("frames.qimg"), {.readOnly = true});
  io = Stream(*readOnly, 905);
  for (size_t back = 0; back + 1 < starts.size(); back += 5) {
    // Walks from the last trunk towards the first, every fifth trunk, to read backwards through
    // the file.
    const size_t i = starts.size() - 1 - back;
    const int64_t end = i + 1 < starts.size() ? starts[i + 1] : static_cast<int64_t>(all.size());
    ASSERT_EQ(Read(*io, starts[i], static_cast<size_t>(end - starts[i])),
              all.substr(static_cast<size_t>(starts[i]), static_cast<size_t>(end - starts[i])));
    // From the previous trunk's start to this trunk's end spans two trunks, so the read must
    // throw.
    io->SetPosition(starts[i - 1]);
    char buffer[512];
    EXPECT_THROW(io->Read(buffer, static_cast<int32_t>(end - starts[i - 1])), platform::Exception);
  }
}

}  // namespace
