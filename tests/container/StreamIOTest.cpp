/*
 * Checks TStreamIO on its own: with the file type it reads, writes and resizes a file of its own,
 * with an unbound or unknown type every call does nothing, and with the container type each call
 * goes to the handler set on it with the object's ID.
 */
#include <gtest/gtest.h>

#include <string>

#include "container/StreamIOClass.h"
#include "platform/FileApi.h"
#include "support/TempDir.h"

namespace {

TEST(StreamIO, FileOfItsOwn) {
  testsupport::TempDir dir;
  const std::string path = dir.File("own.bin");
  {
    TStreamIO io(path, platform::fmCreate | platform::fmShareExclusive, TStreamIO::IOTypeFile, 905,
                 "ignored");
    // With the file type the name and ID passed in are not kept; defaults are reported instead.
    EXPECT_EQ(io.IOName(), "IO Name Not Set");
    EXPECT_EQ(io.IOID(), 0);
    EXPECT_EQ(io.Write("0123456789", 10), 10);
    EXPECT_EQ(io.Position(), 10);
    io.SetPosition(4);
    char bytes[4] = {};
    EXPECT_EQ(io.Read(bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "4567");
    // Shrinks the file to 6 bytes; reopening below shows that the shrink persisted.
    io.SetSize(6);
    EXPECT_EQ(io.Size(), 6);
    // An exclusive file cannot be opened a second time.
    EXPECT_THROW(
        TStreamIO(path, platform::fmOpenReadWrite | platform::fmShareExclusive, TStreamIO::IOTypeFile, 0, ""),
        platform::EFileError);
  }
  TStreamIO again(path, platform::fmOpenReadWrite | platform::fmShareExclusive, TStreamIO::IOTypeFile, 0, "");
  EXPECT_EQ(again.Size(), 6);
  char bytes[10] = {};
  EXPECT_EQ(again.Read(bytes, 10), 6);
  EXPECT_EQ(std::string(bytes, 6), "012345");
}

TEST(StreamIO, UnboundOrUnknownTypeDoesNothing) {
  // Container type without handlers, type 0 and type 3: none opens the path, and writes, reads,
  // position and size stay at zero.
  for (uint8_t type : {uint8_t{2}, uint8_t{0}, uint8_t{3}}) {
    TStreamIO io("/no/such/file", platform::fmCreate, type, 41, "FoldersCollection.bin");
    char bytes[8] = {1, 2, 3};
    EXPECT_EQ(io.Write(bytes, 8), 0);
    EXPECT_EQ(io.Read(bytes, 8), 0);
    // The failed read left the buffer untouched.
    EXPECT_EQ(bytes[0], 1);
    io.SetPosition(5);
    io.SetSize(7);
    EXPECT_EQ(io.Position(), 0);
    EXPECT_EQ(io.Size(), 0);
  }
  TStreamIO named("", 0, TStreamIO::IOTypeContainer, 41, "FoldersCollection.bin");
  EXPECT_EQ(named.IOID(), 41);
  EXPECT_EQ(named.IOName(), "FoldersCollection.bin");
}

TEST(StreamIO, ForwardsToItsEventsWithItsID) {
  int64_t destroyed = -1;
  {
    TStreamIO io("", 0, TStreamIO::IOTypeContainer, 74, "FilesCollection.bin");
    int64_t seenID = -1;
    int64_t position = 0;
    // rslt starts at 0, and the value the handler stores is what Write returns.
    io.SetOnWrite([&](int64_t id, const void*, int32_t count, int32_t& rslt) {
      seenID = id;
      EXPECT_EQ(rslt, 0);
      rslt = count - 1;
    });
    io.SetOnRead([&](int64_t, void*, int32_t count, int32_t& rslt) { rslt = count / 2; });
    io.SetOnPositingSet([&](int64_t, int64_t p) { position = p; });
    io.SetOnPositingGet([&](int64_t, int64_t& result) { result = position; });
    io.SetOnSizeGet([&](int64_t, int64_t& result) { result = 99; });
    io.SetOnDestroy([&](int64_t id) { destroyed = id; });
    char bytes[8] = {};
    EXPECT_EQ(io.Write(bytes, 8), 7);
    EXPECT_EQ(seenID, 74);
    EXPECT_EQ(io.Read(bytes, 8), 4);
    io.SetPosition(12);
    EXPECT_EQ(io.Position(), 12);
    EXPECT_EQ(io.Size(), 99);
  }
  // Destroying the object calls the destroy handler with its ID.
  EXPECT_EQ(destroyed, 74);
}

}  // namespace
