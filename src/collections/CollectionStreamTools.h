// What the collections (folders, files, partitioning) share about their streams: where a collection lives
// (a plain file or a stream of the image container), the 76-byte header at its start and its check, and
// whole reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TProgramInfo;
class TStreamIO;
class TStreamIOContainer;

// Where a collection lives.
struct TCollectionStreamPlace {
  uint32_t OutputTo = 1;  // 1: the plain file FilePath; 2: stream StreamIOIOID of StreamIOContainer
  std::string FilePath;
  int64_t StreamIOIOID = 0;
  std::string StreamIOIOName;
  TStreamIOContainer* StreamIOContainer = nullptr;
};

// The place that a collection's options name with the fields every collection has.
template <typename TOptions>
TCollectionStreamPlace CollectionStreamPlaceOf(const TOptions& Options) {
  TCollectionStreamPlace place;
  place.OutputTo = Options.OutputTo;
  place.FilePath = Options.CollectionFileFolder + Options.CollectionFileName;
  place.StreamIOIOID = Options.StreamIOIOID;
  place.StreamIOIOName = Options.StreamIOIOName;
  place.StreamIOContainer = Options.StreamIOContainer;
  return place;
}

constexpr uint16_t CollectionStreamModeCreate = 0xFF10;  // create, exclusive
constexpr uint16_t CollectionStreamModeOpen = 0x12;      // read and write, exclusive
constexpr int64_t CollectionHeaderSize = 76;

[[nodiscard]] bool CollectionStreamExists(const TCollectionStreamPlace& Place);
// Opens the stream in the mode given and registers it with the container; raises on every failure,
// including an OutputTo other than 1 and 2 and a container stream without a container.
std::unique_ptr<TStreamIO> CollectionStreamOpen(const TCollectionStreamPlace& Place, uint16_t Mode);

// The program file header (of ProgramInfo, or of the program in use when null) and the data header 0, 0,
// UnicleFileID.
std::string CollectionHeaderBytes(const TProgramInfo* ProgramInfo, uint32_t UnicleFileID);
// A new stream at the place, holding the header of CollectionHeaderBytes; raises on every failure.
std::unique_ptr<TStreamIO> CollectionStreamCreate(const TCollectionStreamPlace& Place,
                                                  const TProgramInfo* ProgramInfo, uint32_t UnicleFileID);
// The existing stream at the place, opened with its data header checked as CollectionDataHeaderCheck does:
// null, with the check's code in ErrorCode, when the header is not that of UnicleFileID. Raises when the
// stream cannot be opened.
std::unique_ptr<TStreamIO> CollectionStreamOpenChecked(const TCollectionStreamPlace& Place,
                                                       uint32_t UnicleFileID, uint32_t FirstCode,
                                                       uint32_t& ErrorCode);
// The records of a collection that is written whole as it closes: the bytes behind the header, in one piece
// (one trunk inside a container), and nothing after them.
void CollectionRecordsWrite(TStreamIO& Stream, std::string_view Bytes);

// Checks the data header at offset 64 (TFileDataHeader::Check). Its six failures get the codes FirstCode to
// FirstCode + 5: header version not readable, header version unknown, fewer than 12 bytes from 64 to the
// end, data header not readable, structure version wrong, UnicleFileID wrong. An exception gives false with
// code 0.
[[nodiscard]] bool CollectionDataHeaderCheck(TStreamIO& Stream, uint32_t UnicleFileID, uint32_t FirstCode,
                                             uint32_t& ErrorCode);

// Writes every byte at the position (in one call when it fits one) or raises.
void CollectionStreamWrite(TStreamIO& Stream, std::string_view Bytes);
// Reads Count bytes at the position; false when fewer could be read.
[[nodiscard]] bool CollectionStreamRead(TStreamIO& Stream, void* Buffer, size_t Count);
