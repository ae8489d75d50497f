/*
 * Tests TShortNamesCollection, which maps file paths to stored short names, both in a standalone
 * file and as stream 1001 inside a container image. The ShortNames helper sets up a collection for
 * either target and closes it at scope exit. Header and Record build the expected bytes by hand,
 * so the tests can compare a written file byte for byte and can forge damaged ones. The three
 * tests cover adding names and reopening read-only, opening an image that lacks the stream, and
 * refusing forged files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "collections/CollectionTestSupport.h"
#include "collections/ShortNamesCollectionClass.h"
#include "common/ProgramInfoClass.h"
#include "platform/Strings.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

namespace {

using Code = TShortNamesCollectionErrorCode;
using testsupport::Le32Bytes;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Copies the short name bytes as given, and every caller passes exactly 11; the case flags are one
// byte.
platform::ExactShortName ShortName(const std::string& bytes, uint8_t caseFlags = 0) {
  platform::ExactShortName name;
  std::copy(bytes.begin(), bytes.end(), name.Bytes.begin());
  name.CaseFlags = caseFlags;
  return name;
}

// The program's file header, then two zero 32-bit words, then the id; 1001 matches the stream id
// the helper gives the container.
std::string Header(uint32_t id = 1001) {
  return ProgramInfoInUse().FileHeader().ToBytes() + Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(id);
}

// One record as stored: L, the path in UTF-16LE, the 11 bytes, the flags.
std::string Record(const std::string& path, const std::string& bytes, uint8_t caseFlags = 0) {
  // L counts UTF-16LE bytes, not characters, so "D:\\a.txt" gives L = 16.
  const std::string units = platform::Utf8ToUtf16LEBytes(path);
  return Le32Bytes(static_cast<uint32_t>(units.size())) + units + bytes +
         std::string(1, static_cast<char>(caseFlags));
}

class ShortNames {
 public:
  // With inContainer, the collection is pointed at stream 1001 of image.qimg in the same folder.
  ShortNames(const TempDir& dir, bool readOnly, bool inContainer = false) {
    collection.SetCollectionFileFolder(dir.Path() + "/");
    collection.SetCollectionFileName("ShortNames.collection");
    collection.SetModeReadOnly(readOnly);
    if (inContainer) {
      container = collectiontest::ContainerOpen(dir.File("image.qimg"), true, readOnly);
      collection.SetOutputTo(2);
      collection.SetStreamIOIOID(1001);
      collection.SetStreamIOIOName("ShortNamesCollection.bin");
      collection.SetStreamIOContainer(container.get());
    }
  }
  // The collection is closed before the container it may write through; close codes are dropped
  // because a destructor cannot report them.
  ~ShortNames() {
    uint32_t code = 0;
    if (collection.CollectionIsOpen()) (void)collection.CollectionClose(code);
    if (container) container->Close();
  }

  std::unique_ptr<TStreamIOContainer> container;
  TShortNamesCollection collection;
};

// An 11-byte short name whose first byte is above 0x7F, checked to come back unchanged after
// reopening.
const std::string kEacute = std::string("\x90") + "       TXT";

TEST(ShortNamesCollection, KeepsNamesByPathWithoutTheLetterAndStoresThemAsLaidOut) {
  TempDir dir;
  // Both passes share one folder, and the written file is checked after the loop.
  for (const bool inContainer : {false, true}) {
    SCOPED_TRACE(inContainer);
    {
      ShortNames names(dir, false, inContainer);
      uint32_t code = 99;
      ASSERT_TRUE(names.collection.CollectionOpen(code));
      struct Step {
        std::string path;
        platform::ExactShortName shortName;
        uint32_t code;
      };
      // Four steps succeed. The rest show that paths match without their drive letter and letter
      // case, that a short name may repeat across folders but not within one, and that a path
      // needs a drive and a name with no empty or trailing part. They also show that a short name
      // may not begin with a space or hold a dot, and that flags 0x01 are refused while 0x18 is
      // kept.
      const Step steps[] = {
          {"D:\\Program Files", ShortName("PROGRA~3   "), Code::OK},
          {"D:\\Program Files\\Р.TXT", ShortName(kEacute), Code::OK},
          {"D:\\readme.txt", ShortName("README  TXT", 0x18), Code::OK},
          // The same short name in another folder; the same path or short name again in one folder.
          {"D:\\Program Files\\readme.txt", ShortName("README  TXT", 0x18), Code::OK},
          {"E:\\PROGRAM FILES\\р.txt", ShortName("OTHER   TXT"), Code::AlreadyRecorded},
          {"D:\\Program Files\\other.txt", ShortName(kEacute), Code::AlreadyRecorded},
          {"D:\\", ShortName("ROOT       "), Code::RecordInvalid},
          {"Docs\\x.txt", ShortName("X       TXT"), Code::RecordInvalid},
          {"D:\\Docs\\\\x.txt", ShortName("X       TXT"), Code::RecordInvalid},
          {"D:\\Docs\\", ShortName("DOCS       "), Code::RecordInvalid},
          {"D:\\a.txt", ShortName(" A      TXT"), Code::RecordInvalid},
          {"D:\\b.txt", ShortName("B.C     TXT"), Code::RecordInvalid},
          {"D:\\c.txt", ShortName("C       TXT", 0x01), Code::RecordInvalid},
      };
      for (const Step& step : steps) {
        EXPECT_EQ(names.collection.Add(step.path, step.shortName, code), step.code == Code::OK) << step.path;
        EXPECT_EQ(code, step.code) << step.path;
      }
      ASSERT_TRUE(names.collection.CollectionClose(code));
    }
    ShortNames names(dir, true, inContainer);
    uint32_t code = 99;
    ASSERT_TRUE(names.collection.CollectionOpen(code));
    // Reopened read-only, only the four accepted records come back, and Find takes a path without
    // its drive letter, in any letter case.
    ASSERT_EQ(names.collection.Records().size(), 4u);
    ASSERT_NE(names.collection.Find("program files\\р.txt"), nullptr);
    EXPECT_EQ(*names.collection.Find("program files\\р.txt"), ShortName(kEacute));
    ASSERT_NE(names.collection.Find("readme.txt"), nullptr);
    EXPECT_EQ(*names.collection.Find("readme.txt"), ShortName("README  TXT", 0x18));
    EXPECT_EQ(names.collection.Find("other.txt"), nullptr);
    // Adding to a read-only collection fails with ReadOnly.
    EXPECT_FALSE(names.collection.Add("D:\\x.txt", ShortName("X       TXT"), code));
    EXPECT_EQ(code, Code::ReadOnly);
  }
  // The file from the first pass holds the header, a count of 4, then the records in the order
  // they were added.
  EXPECT_EQ(ReadFileBytes(dir.File("ShortNames.collection")),
            Header() + Le32Bytes(4) + Record("D:\\Program Files", "PROGRA~3   ") +
                Record("D:\\Program Files\\Р.TXT", kEacute) + Record("D:\\readme.txt", "README  TXT", 0x18) +
                Record("D:\\Program Files\\readme.txt", "README  TXT", 0x18));
}

TEST(ShortNamesCollection, AnImageWithoutTheStreamHasNoShortNamesAndStaysAsItWas) {
  TempDir dir;
  { ShortNames create(dir, false, true); }
  const std::string before = ReadFileBytes(dir.File("image.qimg"));
  {
    ShortNames names(dir, true, true);
    uint32_t code = 99;
    ASSERT_TRUE(names.collection.CollectionOpen(code));
    EXPECT_TRUE(names.collection.Records().empty());
    EXPECT_EQ(names.collection.Find("readme.txt"), nullptr);
    ASSERT_TRUE(names.collection.CollectionClose(code));
    // Opening and closing read-only neither creates the stream nor changes a byte of the image.
    EXPECT_FALSE(names.container->StreamExists(1001));
  }
  EXPECT_EQ(ReadFileBytes(dir.File("image.qimg")), before);
}

TEST(ShortNamesCollection, ForgedStreamsAreRefusedAsDamaged) {
  // One valid record, which the cases below cut, stretch or repeat.
  const std::string good = Record("D:\\a.txt", "A       TXT");
  struct Forged {
    const char* name;
    std::string bytes;
    uint32_t code;
  };
  // Every case but the last gives Damaged; "one path twice" relies on D:\\a.txt and E:\\A.TXT
  // counting as one path, and L = 9 cannot hold whole UTF-16 units. The last case has a valid
  // layout under another id and fails with a header code instead.
  const Forged cases[] = {
      {"no count", Header(), Code::Damaged},
      {"a count the bytes cannot hold", Header() + Le32Bytes(0xFFFFFFFF) + good, Code::Damaged},
      {"a record cut short", Header() + Le32Bytes(1) + good.substr(0, good.size() - 1), Code::Damaged},
      {"a path running past the end", Header() + Le32Bytes(1) + Le32Bytes(1000) + good.substr(4),
       Code::Damaged},
      {"an odd path length",
       Header() + Le32Bytes(1) + Le32Bytes(9) + good.substr(4, 9) + "A       TXT" + std::string(1, '\0'),
       Code::Damaged},
      {"bytes behind the last record", Header() + Le32Bytes(1) + good + "x", Code::Damaged},
      {"no drive path", Header() + Le32Bytes(1) + Record("a.txt", "A       TXT"), Code::Damaged},
      {"a path ending in a NUL", Header() + Le32Bytes(1) + Record(std::string("D:\\a\0", 5), "A       TXT"),
       Code::Damaged},
      {"a short name beginning with NUL",
       Header() + Le32Bytes(1) + Record("D:\\a.txt", std::string(1, '\0') + "       TXT"), Code::Damaged},
      {"unknown flags", Header() + Le32Bytes(1) + Record("D:\\a.txt", "A       TXT", 0x80), Code::Damaged},
      {"one path twice", Header() + Le32Bytes(2) + good + Record("E:\\A.TXT", "B       TXT"), Code::Damaged},
      {"one short name twice in a folder",
       Header() + Le32Bytes(2) + good + Record("D:\\b.txt", "A       TXT"), Code::Damaged},
      {"another kind of file", Header(41) + Le32Bytes(0), Code::DataHeaderFirst + 5},
  };
  for (const Forged& forged : cases) {
    SCOPED_TRACE(forged.name);
    TempDir dir;
    WriteFileBytes(dir.File("ShortNames.collection"), forged.bytes);
    ShortNames names(dir, true);
    uint32_t code = 99;
    EXPECT_FALSE(names.collection.CollectionOpen(code));
    EXPECT_EQ(code, forged.code);
    // A refused open leaves no records behind.
    EXPECT_TRUE(names.collection.Records().empty());
    // A Damaged refusal comes with error text, while the header mismatch leaves the text empty.
    EXPECT_EQ(names.collection.LastErrorText().empty(), forged.code != Code::Damaged);
  }
}

}  // namespace
