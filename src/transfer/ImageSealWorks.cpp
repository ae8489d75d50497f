/*
 * Seals an image and checks its seal. The seal is a stream of its own: a collection header, then a
 * record of the length and SHA-1 of the bytes in front of the container and of every other stream,
 * then a SHA-1 of all the bytes before it. Write digests the prefix and each existing stream, and
 * only then adds the seal stream. Check reads and validates the record, then compares which
 * streams there are, then their lengths, and last their digests. It stops at the first difference,
 * whose text becomes the refusal.
 */
#include "transfer/ImageSealWorks.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>

#include "collections/CollectionRecordBytes.h"
#include "collections/CollectionStreamTools.h"
#include "common/ProgramInfoClass.h"
#include "container/StreamIOClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Exceptions.h"
#include "transfer/TransferClassHeaders.h"

namespace {

constexpr size_t kDigestBytes = 20;
// Version, count, the length and digest of the bytes in front of the container.
constexpr size_t kRecordHeadBytes = 4 + 4 + 8 + kDigestBytes;
// Each listed stream takes its ID, its length and its digest: 36 bytes.
constexpr size_t kStreamBytes = 8 + 8 + kDigestBytes;
// The header, the record head and the trailing digest; RecordRead accepts a seal of n streams only
// at exactly kSealBytesMin + 36 n bytes.
constexpr size_t kSealBytesMin = CollectionHeaderSize + kRecordHeadBytes + kDigestBytes;
// The seal stream itself is never listed, so the record holds one stream fewer than the container
// can.
constexpr size_t kStreamsMax = ContainerStreamsMax - 1;
constexpr size_t kSealBytesMax = kSealBytesMin + kStreamsMax * kStreamBytes;
// How much of a stream is read at once for its digest.
constexpr size_t kPieceBytes = 1 << 20;

// What a refusal calls each stream it knows.
struct TStreamWhat {
  int64_t ID;
  const char* What;
};
// Used only for the wording of refusals; any other ID is named by its number alone.
constexpr TStreamWhat kStreamWhats[] = {
    {kFramesStream.ID, "frames collection"},
    {kFilesStream.ID, "files catalogue"},
    {kPartitioningStream.ID, "boot data"},
    {kFoldersStream.ID, "folders catalogue"},
    {kSealStream.ID, "seal"},
};
constexpr const char* kRestoreProgram = "its restore program";

std::string StreamWhat(int64_t ID) {
  const std::string number = "stream " + std::to_string(ID);
  for (const TStreamWhat& known : kStreamWhats) {
    // Example: the files catalogue becomes "its files catalogue (stream N)", while an ID not in
    // the table becomes "its stream N".
    if (known.ID == ID) return std::string("its ") + known.What + " (" + number + ")";
  }
  return "its " + number;
}

std::string Damaged(const std::string& What, const std::string& How) {
  return "the image is damaged: " + What + " " + How;
}

// The length and SHA-1 of Length bytes that Read(Offset, Buffer, Count) gives.
template <typename TRead>
TSealedBytes BytesSeal(int64_t Length, const TRead& Read) {
  TSHA1Context context;
  SHA1Init(context);
  // The buffer is no larger than the data, so an empty stream allocates and reads nothing and
  // gives the digest of no bytes.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(Length, kPieceBytes)));
  for (int64_t at = 0; at < Length;) {
    // Example: 2.5 MiB are read as 1 MiB, then 1 MiB, then 0.5 MiB.
    const size_t count = static_cast<size_t>(std::min<int64_t>(Length - at, kPieceBytes));
    Read(at, piece.data(), count);
    SHA1Update(context, piece.data(), count);
    at += static_cast<int64_t>(count);
  }
  return {Length, SHA1Final(context)};
}

TSealedBytes PrefixSeal(TStreamIOContainer& Container) {
  return BytesSeal(Container.PrefixLength(),
                   [&](int64_t at, void* buffer, size_t count) { Container.PrefixRead(at, buffer, count); });
}

TSealedBytes StreamSeal(TStreamIOContainer& Container, int64_t ID) {
  return BytesSeal(Container.StreamSize(ID), [&](int64_t at, void* buffer, size_t count) {
    Container.StreamBytesRead(ID, at, buffer, count);
  });
}

// Whether the bytes are still what the seal says; Refusal says how not. A read that fails is damage too.
template <typename TSeal>
bool BytesMatch(const TSealedBytes& Sealed, const std::string& What, const TSeal& Seal,
                std::string& Refusal) {
  try {
    // Length and digest are compared together; only a std::exception becomes a refusal, and
    // anything else passes on to the caller.
    if (Seal() == Sealed) return true;
    Refusal = Damaged(What, "does not match its seal");
  } catch (const std::exception& e) {
    Refusal = Damaged(What, std::string("cannot be read: ") + e.what());
  }
  return false;
}

// The seal stream's record; false with the refusal when it cannot be read or is no seal.
bool SealRead(TStreamIOContainer& Container, TImageSealRecord& Record, std::string& Refusal) {
  const std::string what = StreamWhat(kSealStream.ID);
  std::string bytes;
  try {
    const int64_t size = Container.StreamSize(kSealStream.ID);
    // The size is judged before the bytes are allocated, so a damaged size cannot ask for more
    // memory than the largest seal needs.
    if (size > static_cast<int64_t>(kSealBytesMax)) {
      Refusal = Damaged(what, "holds " + std::to_string(size) + " bytes, more than any seal");
      return false;
    }
    bytes.resize(static_cast<size_t>(size));
    Container.StreamBytesRead(kSealStream.ID, 0, bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    Refusal = Damaged(what, std::string("cannot be read: ") + e.what());
    return false;
  }
  return TImageSealWorks::RecordRead(bytes, Record, Refusal);
}

bool Listed(const TImageSealRecord& Record, int64_t ID) {
  return std::any_of(Record.Streams.begin(), Record.Streams.end(),
                     [ID](const TSealedStream& Stream) { return Stream.ID == ID; });
}

// The cheap differences first (which streams there are, their lengths), then the digests, which read the
// whole image.
bool SealMatches(TStreamIOContainer& Container, const TImageSealRecord& Sealed, std::string& Refusal) {
  for (const int64_t id : Container.StreamIDs()) {
    // The seal stream is the only stream allowed to be missing from the record.
    if (id != kSealStream.ID && !Listed(Sealed, id)) {
      Refusal = Damaged(StreamWhat(id), "is not in its seal");
      return false;
    }
  }
  for (const TSealedStream& stream : Sealed.Streams) {
    if (!Container.StreamExists(stream.ID)) {
      Refusal = Damaged(StreamWhat(stream.ID), "is missing");
      return false;
    }
    // A changed length is reported without reading the stream.
    if (Container.StreamSize(stream.ID) != stream.Bytes.Length) {
      Refusal = Damaged(StreamWhat(stream.ID), "does not match its seal");
      return false;
    }
  }
  const auto prefix = [&] { return PrefixSeal(Container); };
  // The bytes in front of the container are checked first, then each stream in the order the
  // record lists them.
  if (!BytesMatch(Sealed.Prefix, kRestoreProgram, prefix, Refusal)) return false;
  for (const TSealedStream& stream : Sealed.Streams) {
    const auto bytes = [&] { return StreamSeal(Container, stream.ID); };
    if (!BytesMatch(stream.Bytes, StreamWhat(stream.ID), bytes, Refusal)) return false;
  }
  return true;
}

}  // namespace

void TImageSealWorks::Write(TStreamIOContainer& Container, const TProgramInfo* ProgramInfo) {
  // The seal stream has a single ID, so an image can be sealed only once.
  if (Container.StreamExists(kSealStream.ID)) throw platform::Exception("The image is sealed already");
  TImageSealRecord record;
  record.Prefix = PrefixSeal(Container);
  // Every stream present is listed, in the order StreamIDs gives, while the seal stream does not
  // exist yet, so the record never lists itself.
  for (const int64_t id : Container.StreamIDs()) record.Streams.push_back({id, StreamSeal(Container, id)});
  const std::string bytes = RecordBytes(record, ProgramInfo);
  TStreamIO stream("", 0, TStreamIO::IOTypeContainer, kSealStream.ID, kSealStream.StreamName);
  Container.StreamIORegister(&stream);
  CollectionStreamWrite(stream, bytes);
}

TImageSealVerdict TImageSealWorks::Check(TStreamIOContainer& Container) {
  // An image without a seal stream is reported as Absent rather than Broken.
  if (!Container.StreamExists(kSealStream.ID)) return {TImageSealState::Absent, ""};
  TImageSealRecord sealed;
  std::string refusal;
  // The refusal holds the text of whichever step failed first.
  if (!SealRead(Container, sealed, refusal) || !SealMatches(Container, sealed, refusal)) {
    return {TImageSealState::Broken, refusal};
  }
  return {TImageSealState::Holds, ""};
}

std::string TImageSealWorks::RecordBytes(const TImageSealRecord& Record, const TProgramInfo* ProgramInfo) {
  std::string bytes = CollectionHeaderBytes(ProgramInfo, kSealUnicleFileID);
  TRecordWriter writer(bytes);
  writer.UInt32(kSealRecordVersion);
  // The count is written in 32 bits; RecordRead bounds it by kStreamsMax when reading it back.
  writer.UInt32(static_cast<uint32_t>(Record.Streams.size()));
  writer.Int64(Record.Prefix.Length);
  writer.SHA1(Record.Prefix.Digest);
  for (const TSealedStream& stream : Record.Streams) {
    writer.Int64(stream.ID);
    writer.Int64(stream.Bytes.Length);
    writer.SHA1(stream.Bytes.Digest);
  }
  // The trailing digest covers everything before it, the collection header included; RecordRead
  // checks it by hashing all but the last 20 bytes.
  writer.SHA1(SHA1Buffer(bytes.data(), bytes.size()));
  return bytes;
}

bool TImageSealWorks::RecordRead(std::string_view Bytes, TImageSealRecord& Record, std::string& Refusal) {
  const auto damaged = [&](const std::string& How) {
    Refusal = Damaged(StreamWhat(kSealStream.ID), How);
    return false;
  };
  // The minimum size is checked first, so the header and the fixed fields read below lie within
  // Bytes.
  if (Bytes.size() < kSealBytesMin) return damaged("is cut short");
  TFileHeaderMemoryStream header(Bytes);
  if (TFileDataHeader::Check(header, TFileHeaderData::Size, kSealUnicleFileID) !=
      TFileDataHeaderCheckOptionsReturnCode::OK) {
    return damaged("has no seal's data header");
  }
  TRecordReader reader(Bytes.substr(CollectionHeaderSize));
  // A later record may be laid out otherwise, so its version is told before its length is judged.
  const uint32_t version = reader.UInt32();
  if (version != kSealRecordVersion) {
    Refusal = "the image's seal is of version " + std::to_string(version) +
              ", which this program does not read: a later version of the program wrote it";
    return false;
  }
  // The whole seal is checked against its own digest before its count is trusted.
  const size_t body = Bytes.size() - kDigestBytes;
  if (TRecordReader(Bytes.substr(body)).SHA1() != SHA1Buffer(Bytes.data(), body)) {
    return damaged("does not match its own digest");
  }
  const uint32_t count = reader.UInt32();
  // The count is bounded before it is multiplied, and the size has to match exactly: 2 streams
  // mean kSealBytesMin + 72 bytes, no more and no less.
  if (count > kStreamsMax || Bytes.size() != kSealBytesMin + count * kStreamBytes) {
    return damaged("lists " + std::to_string(count) + " streams in " + std::to_string(Bytes.size()) +
                   " bytes");
  }
  // Filled on its own, so Record stays as it was on any refusal.
  TImageSealRecord record;
  record.Prefix.Length = reader.Int64();
  record.Prefix.Digest = reader.SHA1();
  if (record.Prefix.Length < 0) return damaged("gives the restore program a negative length");
  std::set<int64_t> ids;
  for (uint32_t i = 0; i < count; ++i) {
    TSealedStream& stream = record.Streams.emplace_back();
    stream.ID = reader.Int64();
    stream.Bytes.Length = reader.Int64();
    stream.Bytes.Digest = reader.SHA1();
    const std::string listed = "stream " + std::to_string(stream.ID);
    if (stream.ID == kSealStream.ID) return damaged("lists itself");
    // A set of the IDs seen so far catches a stream listed twice.
    if (!ids.insert(stream.ID).second) return damaged("lists " + listed + " twice");
    if (stream.Bytes.Length < 0) return damaged("gives " + listed + " a negative length");
  }
  Record = std::move(record);
  return true;
}
