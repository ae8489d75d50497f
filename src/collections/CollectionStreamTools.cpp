/*
 * Implements the stream handling that every collection shares. A place resolves to a TStreamIO
 * over either a plain file or a stream registered with an image container. A new stream gets the
 * program file header and the data header written at offset 0. An existing stream has its data
 * header checked through an adapter that never reads past the end. Reads and writes are split into
 * pieces that fit the int32 counts TStreamIO takes, and CollectionRecordsWrite replaces everything
 * after the 76-byte header with the given records.
 */
#include "collections/CollectionStreamTools.h"

#include <algorithm>
#include <limits>

#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Exceptions.h"
#include "platform/FileApi.h"

namespace {

// The data header starts right after the program file header. With its 12 bytes from offset 64,
// the two headers together make CollectionHeaderSize, 76.
constexpr int64_t kDataHeaderOffset = TFileHeaderData::Size;
// TStreamIO Read and Write take int32 counts, so no single call may exceed this.
constexpr size_t kLargestPiece = std::numeric_limits<int32_t>::max();

// A collection's stream as the header checks read it. Reads never reach past the end: a container stream
// raises there where a file reads short, and both must give the same result.
class TCollectionHeaderStream : public TFileHeaderStream {
 public:
  explicit TCollectionHeaderStream(TStreamIO& Stream) : stream_(Stream) {}
  int64_t Size() override { return stream_.Size(); }
  size_t ReadAt(int64_t Position, void* Buffer, size_t Count) override {
    const int64_t size = stream_.Size();
    // A negative position, or one at or beyond the end, reads nothing, as a short file read would.
    if (Position < 0 || Position >= size) return 0;
    // Clamps the count to what lies before the end. With size 70, position 64 and count 12, it
    // reads 6 bytes, so the check sees a short read instead of a container exception.
    const size_t length =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), size - Position));
    stream_.SetPosition(Position);
    // All or nothing: a partial read reports zero bytes.
    return CollectionStreamRead(stream_, Buffer, length) ? length : 0;
  }

 private:
  TStreamIO& stream_;
};

}  // namespace

bool CollectionStreamExists(const TCollectionStreamPlace& Place) {
  if (Place.OutputTo == 1) return platform::FileExists(Place.FilePath);
  if (Place.OutputTo == 2 && Place.StreamIOContainer != nullptr) {
    return Place.StreamIOContainer->StreamExists(Place.StreamIOIOID);
  }
  // Any other OutputTo, or a container place without a container, counts as absent.
  return false;
}

std::unique_ptr<TStreamIO> CollectionStreamOpen(const TCollectionStreamPlace& Place, uint16_t Mode) {
  if (Place.OutputTo != TStreamIO::IOTypeFile && Place.OutputTo != TStreamIO::IOTypeContainer) {
    throw platform::Exception("Unknown collection output " + std::to_string(Place.OutputTo));
  }
  if (Place.OutputTo == TStreamIO::IOTypeContainer && Place.StreamIOContainer == nullptr) {
    throw platform::Exception("No container for the collection stream");
  }
  auto stream = std::make_unique<TStreamIO>(Place.FilePath, Mode, static_cast<uint8_t>(Place.OutputTo),
                                            Place.StreamIOIOID, Place.StreamIOIOName);
  // The container is told of the stream while the returned unique_ptr still owns it.
  if (Place.OutputTo == TStreamIO::IOTypeContainer) Place.StreamIOContainer->StreamIORegister(stream.get());
  return stream;
}

std::string CollectionHeaderBytes(const TProgramInfo* ProgramInfo, uint32_t UnicleFileID) {
  const TProgramInfo& info = ProgramInfo != nullptr ? *ProgramInfo : ProgramInfoInUse();
  // The program file header, followed by the data header whose first two fields are zero and whose
  // last is the collection's file ID.
  return info.FileHeader().ToBytes() + TFileDataHeader{0, 0, UnicleFileID}.ToBytes();
}

std::unique_ptr<TStreamIO> CollectionStreamCreate(const TCollectionStreamPlace& Place,
                                                  const TProgramInfo* ProgramInfo, uint32_t UnicleFileID) {
  std::unique_ptr<TStreamIO> stream = CollectionStreamOpen(Place, CollectionStreamModeCreate);
  // The header must land at offset 0, where the check later reads it.
  stream->SetPosition(0);
  CollectionStreamWrite(*stream, CollectionHeaderBytes(ProgramInfo, UnicleFileID));
  return stream;
}

std::unique_ptr<TStreamIO> CollectionStreamOpenChecked(const TCollectionStreamPlace& Place,
                                                       uint32_t UnicleFileID, uint32_t FirstCode,
                                                       uint32_t& ErrorCode) {
  std::unique_ptr<TStreamIO> stream = CollectionStreamOpen(Place, CollectionStreamModeOpen);
  // Returning null here destroys the stream just opened.
  if (!CollectionDataHeaderCheck(*stream, UnicleFileID, FirstCode, ErrorCode)) return nullptr;
  return stream;
}

void CollectionRecordsWrite(TStreamIO& Stream, std::string_view Bytes) {
  // Records start right behind the 76-byte header.
  Stream.SetPosition(CollectionHeaderSize);
  CollectionStreamWrite(Stream, Bytes);
  // Truncates at the end of what was written, so leftover bytes of a longer earlier catalogue are
  // dropped.
  Stream.SetSize(Stream.Position());
}

bool CollectionDataHeaderCheck(TStreamIO& Stream, uint32_t UnicleFileID, uint32_t FirstCode,
                               uint32_t& ErrorCode) {
  TCollectionHeaderStream stream(Stream);
  const uint32_t code = TFileDataHeader::Check(stream, kDataHeaderOffset, UnicleFileID);
  ErrorCode =
      code == TFileDataHeaderCheckOptionsReturnCode::OK ? 0 : TFileDataHeader::FailureCode(code, FirstCode);
  return code == TFileDataHeaderCheckOptionsReturnCode::OK;
}

void CollectionStreamWrite(TStreamIO& Stream, std::string_view Bytes) {
  while (!Bytes.empty()) {
    // For example, a 2^31-byte buffer goes out as 2147483647 bytes and then 1.
    const size_t piece = std::min(Bytes.size(), kLargestPiece);
    const int32_t written = Stream.Write(Bytes.data(), static_cast<int32_t>(piece));
    // A short write raises instead of retrying the rest.
    if (written != static_cast<int32_t>(piece))
      throw platform::Exception("Collection stream write incomplete");
    Bytes.remove_prefix(piece);
  }
}

bool CollectionStreamRead(TStreamIO& Stream, void* Buffer, size_t Count) {
  auto* bytes = static_cast<char*>(Buffer);
  while (Count > 0) {
    const size_t piece = std::min(Count, kLargestPiece);
    const int32_t read = Stream.Read(bytes, static_cast<int32_t>(piece));
    // A short piece ends the read with false.
    if (read != static_cast<int32_t>(piece)) return false;
    bytes += piece;
    Count -= piece;
  }
  return true;
}
