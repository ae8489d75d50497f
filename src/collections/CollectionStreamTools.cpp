#include "collections/CollectionStreamTools.h"

#include <algorithm>
#include <limits>

#include "collections/CollectionRecordBytes.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Exceptions.h"
#include "platform/FileApi.h"

namespace {

constexpr int64_t kDataHeaderOffset = 64;
constexpr size_t kLargestPiece = std::numeric_limits<int32_t>::max();

}  // namespace

bool CollectionStreamExists(const TCollectionStreamPlace& Place) {
  if (Place.OutputTo == 1) return platform::FileExists(Place.FilePath);
  if (Place.OutputTo == 2 && Place.StreamIOContainer != nullptr) {
    return Place.StreamIOContainer->StreamExists(Place.StreamIOIOID);
  }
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
  if (Place.OutputTo == TStreamIO::IOTypeContainer) Place.StreamIOContainer->StreamIORegister(stream.get());
  return stream;
}

std::string CollectionHeaderBytes(const TProgramInfo* ProgramInfo, uint32_t UnicleFileID) {
  const TProgramInfo& info = ProgramInfo != nullptr ? *ProgramInfo : ProgramInfoInUse();
  return info.FileHeader().ToBytes() + TFileDataHeader{0, 0, UnicleFileID}.ToBytes();
}

bool CollectionDataHeaderCheck(TStreamIO& Stream, uint32_t UnicleFileID, uint32_t FirstCode, uint32_t& ErrorCode) {
  try {
    // Reads never reach past the end: a container stream raises there, a file reads short, and both
    // must give the same code.
    const int64_t available = std::max<int64_t>(0, Stream.Size() - kDataHeaderOffset);
    if (available < 4) {
      ErrorCode = FirstCode;
      return false;
    }
    Stream.SetPosition(kDataHeaderOffset);
    std::string version(4, '\0');
    if (!CollectionStreamRead(Stream, version.data(), version.size())) {
      ErrorCode = FirstCode;
      return false;
    }
    if (TRecordReader(version).UInt32() != 0) {
      ErrorCode = FirstCode + 1;
      return false;
    }
    if (available < static_cast<int64_t>(TFileDataHeader::Size)) {
      ErrorCode = FirstCode + 2;
      return false;
    }
    Stream.SetPosition(kDataHeaderOffset);
    std::string bytes(TFileDataHeader::Size, '\0');
    if (!CollectionStreamRead(Stream, bytes.data(), bytes.size())) {
      ErrorCode = FirstCode + 3;
      return false;
    }
    const TFileDataHeader header = TFileDataHeader::FromBytes(bytes);
    if (header.DataStructureVersion != 0) {
      ErrorCode = FirstCode + 4;
      return false;
    }
    if (header.UnicleFileID != UnicleFileID) {
      ErrorCode = FirstCode + 5;
      return false;
    }
  } catch (...) {
    ErrorCode = 0;
    return false;
  }
  ErrorCode = 0;
  return true;
}

void CollectionStreamWrite(TStreamIO& Stream, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const size_t piece = std::min(Bytes.size(), kLargestPiece);
    const int32_t written = Stream.Write(Bytes.data(), static_cast<int32_t>(piece));
    if (written != static_cast<int32_t>(piece)) throw platform::Exception("Collection stream write incomplete");
    Bytes.remove_prefix(piece);
  }
}

bool CollectionStreamRead(TStreamIO& Stream, void* Buffer, size_t Count) {
  auto* bytes = static_cast<char*>(Buffer);
  while (Count > 0) {
    const size_t piece = std::min(Count, kLargestPiece);
    const int32_t read = Stream.Read(bytes, static_cast<int32_t>(piece));
    if (read != static_cast<int32_t>(piece)) return false;
    bytes += piece;
    Count -= piece;
  }
  return true;
}
