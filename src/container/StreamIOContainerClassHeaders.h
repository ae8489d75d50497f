// Records and exceptions of the image container (StreamIOContainerClass.h). All integers on disk are
// little-endian; the on-disk records are read and written field by field, never as memory images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

class TStreamIO;

VELLORAN_DECLARE_EXCEPTION(TContainerOpenException, platform::Exception);
VELLORAN_DECLARE_EXCEPTION(TFileHeaderCheckException, platform::Exception);
VELLORAN_DECLARE_EXCEPTION(TFileDataHeaderCheckException, platform::Exception);
VELLORAN_DECLARE_EXCEPTION(TShiftDataFileNotFound, platform::Exception);
VELLORAN_DECLARE_EXCEPTION(TEncriptionTypeError, platform::Exception);
// The container's structures point outside the file, loop, or claim more than the format allows.
VELLORAN_DECLARE_EXCEPTION(TContainerDamagedException, platform::Exception);

// Where the parts of a container lie, counted from its start.
constexpr int64_t ContainerDataHeaderOffset = 64;
constexpr int64_t ContainerEncryptionFlagsOffset = 76;
constexpr int64_t ContainerStreamTableOffset = 84;
constexpr uint32_t ContainerUnicleFileID = 812;
// The first of the six codes of a failed data-header check (1 to 6; 0 when a read raised).
constexpr uint32_t ContainerDataHeaderFirstCode = 1;
constexpr uint32_t ContainerStreamsMax = 128;
constexpr uint32_t ContainerEncryptedFlag = 0x1;

// The header of a block of the stream table, 16 bytes.
struct TStreamIOFileBlockHeader {
  static constexpr size_t Length = 16;
  static constexpr uint32_t NextExists = 0x1;

  uint32_t Count = 0;
  uint32_t Flags = 0;
  int64_t Next = 0;
};

// One record of the stream table, 20 bytes.
struct TStreamIOFileRecord {
  static constexpr size_t Length = 20;
  static constexpr uint32_t InUse = 0x1;
  static constexpr uint32_t FirstTrunkExists = 0x2;

  uint32_t BitMask = 0;
  int64_t IOID = 0;
  int64_t FirstTrunkShift = 0;
};

// The header in front of every trunk's bytes, 17 bytes.
struct TTrunkHeader {
  static constexpr size_t Length = 17;
  static constexpr uint8_t NextExists = 0x1;

  uint8_t Flags = 0;
  int64_t Size = 0;
  int64_t Next = 0;
};

// One trunk of a stream's chain: where it lies (from the container's start), where its bytes start in the
// stream, and how many there are.
struct TTrunksAddresses {
  int64_t PhysicalShaft = 0;
  int64_t VirtualShift = 0;
  int64_t Size = 0;
};

// One stream known to the container, in stream-table order.
struct TRegistredIOArrayRecord {
  bool Open = false;
  TStreamIO* StreamIO = nullptr;
  int64_t IOID = 0;
  std::string IOName;
  int64_t Position = 0;
  int64_t Size = 0;
  bool FirstTrunkExists = false;
  int64_t FirstTrunkShift = 0;
  bool LastTrunkApplicable = false;
  int64_t LastTrunkShift = 0;
  // In chain order, so the virtual starts never decrease.
  std::vector<TTrunksAddresses> TrunksAddressesArray;
};
