// Records of the image seal (ImageSealWorks.h).
//
// The seal stream (kSealStream) holds the program file header and the data header 0, 0, kSealUnicleFileID
// (76 bytes, as every collection stream begins), then, all integers little-endian:
//   uint32 record version (kSealRecordVersion)
//   uint32 number of sealed streams N (at most 127: every stream of the container but the seal)
//   int64  length of the bytes in front of the container (the restore program of a self-extracting image,
//          padded up to the shift; 0 for a regular image)
//   20     SHA-1 of those bytes (five words)
//   N x { int64 stream ID, int64 stream length, 20 SHA-1 of the stream's bytes as the container reads them }
//          in stream-table order
//   20     SHA-1 of every byte of the seal stream before it
// and nothing behind that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collections/SHA1Calc.h"

// The data header's file ID of the seal stream: its stream ID, as each collection's is its own stream ID,
// and taken by no other stream.
constexpr uint32_t kSealUnicleFileID = 1000;
constexpr uint32_t kSealRecordVersion = 1;

// The length and digest of a run of bytes.
struct TSealedBytes {
  int64_t Length = 0;
  TSHA1Digest Digest{};
  bool operator==(const TSealedBytes&) const = default;
};

struct TSealedStream {
  int64_t ID = 0;
  TSealedBytes Bytes;
};

// What a seal holds: the bytes in front of the container and every other stream, in stream-table order.
struct TImageSealRecord {
  TSealedBytes Prefix;
  std::vector<TSealedStream> Streams;
};

enum class TImageSealState {
  Holds,   // every stream and the bytes in front of the container are as they were sealed
  Absent,  // the image was made before images were sealed
  Broken,  // Refusal names what differs
};

struct TImageSealVerdict {
  TImageSealState State = TImageSealState::Absent;
  std::string Refusal;
};
