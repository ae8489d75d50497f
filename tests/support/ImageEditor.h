// A regular image file opened through the real container, for tests that look into its streams or damage
// them on purpose. The container reads each stream; in an image that is not scrambled, the trunks of every
// stream are mapped to the places of the file that hold them, and the map is checked against what the
// container reads, so that an edit of a stream's bytes lands on the bytes meant, whatever lies around them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStreamIOContainer;

namespace testsupport {

// One trunk of a stream: where its header and its bytes lie in the file, and where its bytes begin in the
// stream.
struct ImageTrunk {
  uint64_t HeaderAt = 0;
  uint64_t DataAt = 0;
  uint64_t Size = 0;
  uint64_t StreamAt = 0;
};

// A stream in use: its record in the stream table, and its trunks in chain order.
struct ImageStream {
  int64_t Id = 0;
  uint64_t RecordAt = 0;
  std::vector<ImageTrunk> Trunks;
};

class ImageEditor {
 public:
  // Opens the image read-only; throws what the container throws, and std::runtime_error when the map of
  // an image that is not scrambled disagrees with what the container reads.
  explicit ImageEditor(const std::string& path);
  ~ImageEditor();
  ImageEditor(const ImageEditor&) = delete;
  ImageEditor& operator=(const ImageEditor&) = delete;

  // The stream's bytes as the container reads them, unscrambled.
  std::string StreamBytes(int64_t id);

  // The rest needs an image that is not scrambled; each throws std::logic_error for a scrambled one, and
  // std::out_of_range for a stream or a position the image does not have.

  // The streams in stream-table order, as the image was when it was opened.
  const std::vector<ImageStream>& Streams() const;
  // Where Bytes first stands in the stream at or after From; std::string::npos when nowhere.
  size_t Find(int64_t id, const std::string& bytes, size_t from = 0);
  // The trunk that holds the stream's byte at Position.
  const ImageTrunk& TrunkAt(int64_t id, uint64_t position) const;
  // Overwrites the stream's bytes from Position on, across trunks where they continue in the next one.
  void Write(int64_t id, uint64_t position, const std::string& bytes);
  // Sets the size that the header of the trunk beginning at Position gives it.
  void TrunkSizeWrite(int64_t id, uint64_t position, uint64_t size);
  // Takes the stream's record out of the stream table (its trunks stay in the file, reached by nothing), as
  // if the stream had never been written.
  void StreamRemove(int64_t id);
  // Gives the stream's record another ID.
  void StreamRenumber(int64_t id, int64_t newId);
  // The file with the edits made so far.
  const std::string& Bytes() const;

 private:
  const ImageStream& Stream(int64_t id) const { return streams_[StreamIndex(id)]; }
  size_t StreamIndex(int64_t id) const;
  void Plain() const;
  void Map();

  std::unique_ptr<TStreamIOContainer> container_;
  std::string bytes_;
  std::vector<ImageStream> streams_;
};

}  // namespace testsupport
