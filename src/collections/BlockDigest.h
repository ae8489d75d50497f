// What MD5 and SHA-1 have in common: both digest 64-byte blocks, keep a partial block between updates and
// pad a message the same way; they differ in the block function and in the byte order of the bit length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// TContext has State, Length (bytes fed so far) and Buffer[64]; Blocks(State, data, count) digests whole
// blocks. Whole blocks are digested straight from Data; only a partial block is copied.
template <typename TContext, typename TBlocks>
void BlockDigestUpdate(TContext& Context, const void* Data, size_t Size, TBlocks Blocks) {
  if (Size == 0) return;  // Data may then be null
  const uint8_t* bytes = static_cast<const uint8_t*>(Data);
  const size_t buffered = Context.Length % 64;
  Context.Length += Size;
  if (buffered > 0) {
    const size_t take = Size < 64 - buffered ? Size : 64 - buffered;
    std::memcpy(Context.Buffer + buffered, bytes, take);
    bytes += take;
    Size -= take;
    if (buffered + take < 64) return;
    Blocks(Context.State, Context.Buffer, 1);
  }
  Blocks(Context.State, bytes, Size / 64);
  std::memcpy(Context.Buffer, bytes + Size / 64 * 64, Size % 64);
}

// Feeds the same bytes to two messages of one digest. BlocksBoth(First.State, Second.State, data, count)
// digests whole blocks for both at once; without it (nullptr), or when the two have partial blocks of
// different lengths, the messages are fed one after the other.
template <typename TContext, typename TBlocks, typename TBlocksBoth>
void BlockDigestUpdateBoth(TContext& First, TContext& Second, const void* Data, size_t Size, TBlocks Blocks,
                           TBlocksBoth BlocksBoth) {
  const size_t buffered = First.Length % 64;
  if (BlocksBoth == nullptr || buffered != Second.Length % 64) {
    BlockDigestUpdate(First, Data, Size, Blocks);
    BlockDigestUpdate(Second, Data, Size, Blocks);
    return;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(Data);
  // The same bytes complete both partial blocks; then both go on from a block's start.
  const size_t head = buffered == 0 ? 0 : (Size < 64 - buffered ? Size : 64 - buffered);
  BlockDigestUpdate(First, bytes, head, Blocks);
  BlockDigestUpdate(Second, bytes, head, Blocks);
  bytes += head;
  Size -= head;
  const size_t blocks = Size / 64;
  BlocksBoth(First.State, Second.State, bytes, blocks);
  First.Length += blocks * 64;
  Second.Length += blocks * 64;
  BlockDigestUpdate(First, bytes + blocks * 64, Size % 64, Blocks);
  BlockDigestUpdate(Second, bytes + blocks * 64, Size % 64, Blocks);
}

// Feeds the padding: 0x80, zeros up to 56 bytes modulo 64, then the 8 bytes of BitLength as they lie in
// memory (the caller puts them in its digest's byte order).
template <typename TContext, typename TBlocks>
void BlockDigestPad(TContext& Context, uint64_t BitLength, TBlocks Blocks) {
  const size_t buffered = Context.Length % 64;
  uint8_t padding[72] = {0x80};
  const size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
  std::memcpy(padding + padLength, &BitLength, 8);
  BlockDigestUpdate(Context, padding, padLength + 8, Blocks);
}

// Digests a stream from its position to its end, BlockSize bytes at a time, with a digest's Init, Update
// and Final.
template <typename TStream, typename TContext, typename TDigest>
TDigest BlockDigestStream(TStream& Stream, size_t BlockSize, void (*Init)(TContext&),
                          void (*Update)(TContext&, const void*, size_t), TDigest (*Final)(TContext&)) {
  std::vector<uint8_t> block(BlockSize);
  TContext context;
  Init(context);
  for (;;) {
    const auto count = Stream.Read(block.data(), BlockSize);
    if (count <= 0) break;
    Update(context, block.data(), static_cast<size_t>(count));
  }
  return Final(context);
}
