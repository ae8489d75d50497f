/*
 * Opens an image read-only through TStreamIOContainer. When it is not scrambled, the constructor
 * reads the whole file into bytes_ and maps every in-use stream of the stream-table block to the
 * trunks that hold it, checking each map against what the container reads. The edit methods change
 * only bytes_, finding their place through the map, and Bytes hands out the result. streams_ keeps
 * the trunk sizes and positions found at open time, so edits of headers do not move the map.
 */
#include "support/ImageEditor.h"

#include <algorithm>
#include <stdexcept>

#include "container/StreamEncryptionClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "support/LittleEndianBytes.h"
#include "support/TempDir.h"

namespace testsupport {
namespace {

// The fields of the container's records, from their first byte.
constexpr size_t kBlockCountAt = 0, kBlockFlagsAt = 4;
// Byte offsets within a stream record (4-byte bits, 8-byte ID, 8-byte first trunk) and a trunk
// header (1-byte flags, 8-byte size, 8-byte next).
constexpr size_t kRecordBitsAt = 0, kRecordIdAt = 4, kRecordFirstTrunkAt = 12;
constexpr size_t kTrunkFlagsAt = 0, kTrunkSizeAt = 1, kTrunkNextAt = 9;

// Joins the data of the trunks in chain order; Map has already checked that each trunk lies within
// the file.
std::string Mapped(const std::string& file, const ImageStream& stream) {
  std::string bytes;
  for (const ImageTrunk& trunk : stream.Trunks) bytes.append(file, trunk.DataAt, trunk.Size);
  return bytes;
}

}  // namespace

ImageEditor::ImageEditor(const std::string& path) : container_(std::make_unique<TStreamIOContainer>()) {
  container_->SetFileName(path);
  container_->SetMoreReadOnly(true);
  container_->SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  container_->SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  container_->SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  container_->SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  container_->Open();
  // For a scrambled image nothing is read or mapped; Plain reports that later as std::logic_error.
  if (container_->Encryption()) return;
  bytes_ = ReadFileBytes(path);
  Map();
}

ImageEditor::~ImageEditor() = default;

std::string ImageEditor::StreamBytes(int64_t id) {
  if (!container_->StreamExists(id)) throw std::out_of_range("the image has no stream " + std::to_string(id));
  TStreamIO stream("", 0, TStreamIO::IOTypeContainer, id, "");
  container_->StreamIORegister(&stream);
  // A read never spans two trunks of the stream, and where they begin is the container's business: each
  // piece is halved until it fits.
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  // The stream is read in pieces of 1 MiB, clipped to what remains; a read that throws is retried
  // at half the size, down to one byte, where the exception is passed on, and after each success
  // the piece goes back to 1 MiB.
  for (size_t done = 0, piece = 1 << 20; done < bytes.size();) {
    piece = std::min(piece, bytes.size() - done);
    try {
      done += static_cast<size_t>(stream.Read(bytes.data() + done, static_cast<int32_t>(piece)));
      piece = 1 << 20;
    } catch (const std::exception&) {
      if (piece == 1) throw;
      piece /= 2;
    }
  }
  return bytes;
}

void ImageEditor::Map() {
  // LeField reads bytes past the end as zero, so a cut file gives zero fields instead of an
  // exception.
  const auto field = [&](uint64_t at, int length) { return LeField(bytes_, at, length); };
  const uint64_t block = ContainerStreamTableOffset;
  // Only the one block at ContainerStreamTableOffset is mapped; a table that goes on elsewhere is
  // refused rather than mapped in part.
  if ((field(block + kBlockFlagsAt, 4) & TStreamIOFileBlockHeader::NextExists) != 0) {
    throw std::runtime_error("the stream table goes on in a second block, which the map does not follow");
  }
  const uint64_t count = field(block + kBlockCountAt, 4);
  for (uint64_t i = 0; i < count; ++i) {
    // Records follow the block header at a fixed length; records not in use are skipped, so i is
    // the table slot, not the stream's ID.
    const uint64_t record = block + TStreamIOFileBlockHeader::Length + i * TStreamIOFileRecord::Length;
    const uint64_t bits = field(record + kRecordBitsAt, 4);
    if ((bits & TStreamIOFileRecord::InUse) == 0) continue;
    ImageStream stream{static_cast<int64_t>(field(record + kRecordIdAt, 8)), record, {}};
    bool more = (bits & TStreamIOFileRecord::FirstTrunkExists) != 0;
    for (uint64_t at = field(record + kRecordFirstTrunkAt, 8), streamAt = 0; more;) {
      // A trunk's data follows its header, and StreamAt is the sum of the sizes of the trunks
      // before it.
      const ImageTrunk trunk{at, at + TTrunkHeader::Length, field(at + kTrunkSizeAt, 8), streamAt};
      // The second test catches a size so large that the sum wraps past 2^64.
      if (trunk.DataAt + trunk.Size > bytes_.size() || trunk.DataAt + trunk.Size < trunk.DataAt) {
        throw std::runtime_error("a trunk of stream " + std::to_string(stream.Id) + " leaves the file");
      }
      stream.Trunks.push_back(trunk);
      streamAt += trunk.Size;
      more = (field(at + kTrunkFlagsAt, 1) & TTrunkHeader::NextExists) != 0;
      const uint64_t next = field(at + kTrunkNextAt, 8);
      // Requiring each next trunk to lie at or after the end of the current one keeps a looping
      // chain from running forever.
      if (more && next < trunk.DataAt + trunk.Size) {
        throw std::runtime_error("the trunks of stream " + std::to_string(stream.Id) + " go back");
      }
      at = next;
    }
    if (Mapped(bytes_, stream) != StreamBytes(stream.Id)) {
      throw std::runtime_error("the map of stream " + std::to_string(stream.Id) +
                               " disagrees with what the container reads");
    }
    streams_.push_back(std::move(stream));
  }
}

void ImageEditor::Plain() const {
  if (container_->Encryption()) throw std::logic_error("the image is scrambled: its bytes are not mapped");
}

size_t ImageEditor::StreamIndex(int64_t id) const {
  // Plain comes first, so a scrambled image throws std::logic_error rather than std::out_of_range.
  Plain();
  for (size_t i = 0; i < streams_.size(); ++i) {
    if (streams_[i].Id == id) return i;
  }
  throw std::out_of_range("the image has no stream " + std::to_string(id));
}

const std::vector<ImageStream>& ImageEditor::Streams() const {
  Plain();
  return streams_;
}

size_t ImageEditor::Find(int64_t id, const std::string& bytes, size_t from) {
  // Positions are in the stream, not the file, and the search runs over bytes_, so earlier edits
  // count.
  return Mapped(bytes_, Stream(id)).find(bytes, from);
}

const ImageTrunk& ImageEditor::TrunkAt(int64_t id, uint64_t position) const {
  for (const ImageTrunk& trunk : Stream(id).Trunks) {
    // The test is written as a subtraction so that StreamAt + Size cannot overflow; a trunk of
    // size 0 never matches.
    if (position >= trunk.StreamAt && position - trunk.StreamAt < trunk.Size) return trunk;
  }
  throw std::out_of_range("stream " + std::to_string(id) + " ends before " + std::to_string(position));
}

void ImageEditor::Write(int64_t id, uint64_t position, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The trunk is looked up for each byte, so a write that crosses a trunk boundary goes on at
    // the next trunk's data; a write past the stream's end throws, with the earlier bytes already
    // changed.
    const ImageTrunk& trunk = TrunkAt(id, position + i);
    bytes_[trunk.DataAt + (position + i - trunk.StreamAt)] = bytes[i];
  }
}

void ImageEditor::TrunkSizeWrite(int64_t id, uint64_t position, uint64_t size) {
  const ImageTrunk& trunk = TrunkAt(id, position);
  if (trunk.StreamAt != position) {
    throw std::out_of_range("no trunk of stream " + std::to_string(id) + " begins at " +
                            std::to_string(position));
  }
  // Only the header changes; the map keeps the old size, so later Write, Find and TrunkAt use the
  // old extent.
  bytes_.replace(trunk.HeaderAt + kTrunkSizeAt, 8, Le64Bytes(size));
}

void ImageEditor::StreamRemove(int64_t id) {
  const size_t i = StreamIndex(id);
  // The record becomes all zero, so its in-use bit is clear.
  bytes_.replace(streams_[i].RecordAt, TStreamIOFileRecord::Length, TStreamIOFileRecord::Length, '\0');
  streams_.erase(streams_.begin() + static_cast<std::ptrdiff_t>(i));
}

void ImageEditor::StreamRenumber(int64_t id, int64_t newId) {
  ImageStream& stream = streams_[StreamIndex(id)];
  bytes_.replace(stream.RecordAt + kRecordIdAt, 8, Le64Bytes(static_cast<uint64_t>(newId)));
  // The map follows the new ID, so later calls must use newId.
  stream.Id = newId;
}

const std::string& ImageEditor::Bytes() const {
  Plain();
  return bytes_;
}

}  // namespace testsupport
