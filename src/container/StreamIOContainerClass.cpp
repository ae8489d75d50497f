/*
 * Keeps many virtual streams inside one image file, which may sit behind a prefix copied from
 * another file. Relative to Start come the program and data headers, an 8-byte encryption word
 * pair, a stream table, and then trunks appended at the end of the file. Each stream is a forward
 * chain of trunks, and each trunk is a header followed by its bytes. Open either builds a new
 * image or loads and checks an existing one, rebuilding each stream's trunk map in memory.
 * Registered TStreamIO objects then reach the On* handlers through bound events. All file access
 * goes through ReadExact and WriteAt, and metadata and data are XOR-ed with separate crypt arrays.
 */
#include "container/StreamIOContainerClass.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "common/ProgramInfoClass.h"
#include "container/StreamEncryptionRAWClass.h"
#include "container/StreamIOClass.h"
#include "platform/FileApi.h"
#include "platform/LittleEndian.h"
#include "platform/Strings.h"

namespace {

using platform::Exception;

// Scrambled bytes are written in pieces of at most this size.
constexpr size_t WritePieceMax = 1 << 20;
// Plain trunks at least this long are written straight from the caller's buffer.
constexpr size_t PlainDirectWriteMin = 1 << 16;
// A read-only container reads this much at once for a read no larger than ReadWindowUseMax.
constexpr size_t ReadWindowBytes = 8192;
constexpr size_t ReadWindowUseMax = 2048;

// Copies count bytes, XOR-ed with the crypt array from index keyIndex on (wrapping at its end); an empty
// array copies them unchanged. Source and destination may be the same.
void ScrambleCopy(const std::vector<uint8_t>& key, uint64_t keyIndex, const uint8_t* source, uint8_t* target,
                  size_t count) {
  // An unencrypted container has empty arrays, so its bytes are copied unchanged and an in-place
  // call does nothing.
  if (key.empty()) {
    if (source != target) std::memcpy(target, source, count);
    return;
  }
  // With a 1024-byte array, keyIndex 1000 and count 40, the first run uses key bytes 1000 to 1023
  // for 24 bytes, and the second run uses bytes 0 to 15 for the remaining 16.
  size_t k = static_cast<size_t>(keyIndex % key.size());
  while (count > 0) {
    const size_t n = std::min(count, key.size() - k);
    const uint8_t* keyBytes = key.data() + k;
    for (size_t i = 0; i < n; ++i) target[i] = source[i] ^ keyBytes[i];
    source += n;
    target += n;
    count -= n;
    k = 0;
  }
}

// A block header fills 16 bytes: Count, Flags and Next, all little-endian.
void BlockHeaderEncode(const TStreamIOFileBlockHeader& h, uint8_t* p) {
  platform::PutLe32(p, h.Count);
  platform::PutLe32(p + 4, h.Flags);
  platform::PutLe64(p + 8, static_cast<uint64_t>(h.Next));
}
TStreamIOFileBlockHeader BlockHeaderDecode(const uint8_t* p) {
  return {platform::Le32(p), platform::Le32(p + 4), static_cast<int64_t>(platform::Le64(p + 8))};
}
// A record fills 20 bytes: BitMask, IOID and FirstTrunkShift.
void RecordEncode(const TStreamIOFileRecord& r, uint8_t* p) {
  platform::PutLe32(p, r.BitMask);
  platform::PutLe64(p + 4, static_cast<uint64_t>(r.IOID));
  platform::PutLe64(p + 12, static_cast<uint64_t>(r.FirstTrunkShift));
}
TStreamIOFileRecord RecordDecode(const uint8_t* p) {
  return {platform::Le32(p), static_cast<int64_t>(platform::Le64(p + 4)),
          static_cast<int64_t>(platform::Le64(p + 12))};
}
// A trunk header fills 17 bytes: one flag byte, then Size and Next as 64-bit values.
void TrunkHeaderEncode(const TTrunkHeader& h, uint8_t* p) {
  p[0] = h.Flags;
  platform::PutLe64(p + 1, static_cast<uint64_t>(h.Size));
  platform::PutLe64(p + 9, static_cast<uint64_t>(h.Next));
}
TTrunkHeader TrunkHeaderDecode(const uint8_t* p) {
  return {p[0], static_cast<int64_t>(platform::Le64(p + 1)), static_cast<int64_t>(platform::Le64(p + 9))};
}

[[noreturn]] void Damaged(const std::string& what) {
  throw TContainerDamagedException("Container is damaged: " + what);
}

// What lies past the end of the file: the image was cut short (a copy that did not finish), or its records
// are forged; the first is what happens.
[[noreturn]] void Truncated(int64_t FileSize, const std::string& what) {
  throw TContainerDamagedException("The image is incomplete (truncated at " + std::to_string(FileSize) +
                                   " bytes): " + what);
}

// The program file header at Start, any program's version and codes.
bool ProgramHeaderPassed(platform::FileStream& Stream, int64_t Start, const TProgramInfo& Info,
                         uint32_t& Code) {
  // Program codes and all four version parts are ignored, so a header written by any version of
  // any program passes; only the other default checks apply.
  TFileHeaderCheckOptions options = Info.FileHeaderCheckOptionsDefault();
  options.HeaderBeginsFrom = Start;
  options.KestrovaProgramCodeIgnore = true;
  options.KestrovaBinaryCodeIgnore = true;
  options.ProgramVersionMainIgnore = true;
  options.ProgramVersionSecondIgnore = true;
  options.ProgramVersionThirdIgnore = true;
  options.ProgramVersionFourthIgnore = true;
  TFileHeaderFileStream stream(Stream);
  return Info.FileHeaderCheck(stream, options, Code);
}

// The container's data header behind the program file header that begins at Start, with the container's
// own failure codes.
bool DataHeaderPassed(platform::FileStream& Stream, int64_t Start, uint32_t& Code) {
  TFileHeaderFileStream stream(Stream);
  // The data header must sit at a fixed distance behind the program header and carry the
  // container's own file ID.
  Code = TFileDataHeader::Check(stream, Start + ContainerDataHeaderOffset, ContainerUnicleFileID);
  if (Code == TFileDataHeaderCheckOptionsReturnCode::OK) return true;
  // A failure is renumbered into the container's range, which begins at
  // ContainerDataHeaderFirstCode.
  Code = TFileDataHeader::FailureCode(Code, ContainerDataHeaderFirstCode);
  return false;
}

}  // namespace

TStreamIOContainer::TStreamIOContainer() {
  // Every bound stream's events share this pointer, so the container can cut them off by setting
  // it to null.
  LocalVariables.Self = std::make_shared<TStreamIOContainer*>(this);
}

// Nulling the shared pointer makes any stream that is still bound throw from its events and skip
// its OnDestroy, so none of them calls into a destroyed container.
TStreamIOContainer::~TStreamIOContainer() {
  *LocalVariables.Self = nullptr;
  RegistrationsForget();
}

void TStreamIOContainer::SetMoreReadOnly(bool Value) {
  // Setting the same value is allowed even while open. A change while open is refused because the
  // file's open mode depends on it.
  if (Value == LocalOptions.MoreReadOnly) return;
  if (LocalVariables.ContaierIsOpen) throw Exception("Can't change Read Only mode when Container is open");
  LocalOptions.MoreReadOnly = Value;
}

// ---------------------------------------------------------------------------------------------------------
// Open and close

void TStreamIOContainer::Open() {
  if (LocalVariables.ContaierIsOpen) throw TContainerOpenException("Container is allready open");
  // FolderName and FileName are joined as they are, with nothing put between them.
  const std::string path = LocalOptions.FolderName + LocalOptions.FileName;
  try {
    if (LocalOptions.ShiftApplicable && LocalOptions.ShiftCount < 0) {
      throw Exception("Shift count is out of range: " + std::to_string(LocalOptions.ShiftCount));
    }
    // Registrations left from an earlier image are dropped, so none of their IOIDs can map onto
    // this file.
    RegistrationsForget();
    const bool exists = platform::FileExists(path);
    // A new image is checked before the file is created or emptied.
    if (LocalOptions.OverrideForce || !exists) NewContainerOptionsCheck();
    if (exists) {
      OpenFile(path);
      // OverrideForce empties an existing file and builds a new image in its place.
      if (LocalOptions.OverrideForce) {
        LocalVariables.Stream->SetSize(0);
        ContainerInitialize();
      } else {
        ContainerLoad();
      }
    } else {
      LocalVariables.Stream =
          std::make_unique<platform::FileStream>(path, platform::fmCreate | platform::fmShareExclusive);
      ContainerInitialize();
    }
  } catch (...) {
    // On any failure the container ends closed, with no file and no arrays, and the exception goes
    // on; ContaierIsOpen is set only once everything has succeeded.
    LocalVariables.Stream.reset();
    RegistrationsForget();
    LocalVariables.CryptArrayData.clear();
    LocalVariables.CryptArrayMetaData.clear();
    throw;
  }
  LocalVariables.ContaierIsOpen = true;
}

// Checked before anything is created or emptied, so that refused settings cost no existing image.
void TStreamIOContainer::NewContainerOptionsCheck() const {
  if (LocalOptions.ShiftApplicable && !platform::FileExists(LocalOptions.ShiftPrecopyFrom)) {
    throw TShiftDataFileNotFound("Shift prefile not found: " + LocalOptions.ShiftPrecopyFrom);
  }
  if (LocalOptions.Encryption) CryptArrayLengthsCheck();
}

// An empty array would leave an encrypted container unscrambled.
void TStreamIOContainer::CryptArrayLengthsCheck() const {
  if (LocalOptions.EncryptionCryptArrayDataLengthWhole == 0 ||
      LocalOptions.EncryptionCryptArrayMetaDataLengthWhole == 0) {
    throw Exception("Crypt array length must be at least 1");
  }
}

void TStreamIOContainer::OpenFile(const std::string& Path) {
  // Read-only opens let other readers share the file; a writable open takes it exclusively.
  const uint16_t mode = LocalOptions.MoreReadOnly ? (platform::fmOpenRead | platform::fmShareDenyWrite)
                                                  : (platform::fmOpenReadWrite | platform::fmShareExclusive);
  LocalVariables.Stream = std::make_unique<platform::FileStream>(Path, mode);
  // A window read from an earlier file is discarded.
  LocalVariables.ReadWindow.clear();
}

void TStreamIOContainer::Close() {
  // The flag is cleared and the stream moved out before closing, so the container counts as closed
  // even if Close throws, and a second Close finds no stream. Streams still holding events then
  // get "Unknown StreamID" errors.
  LocalVariables.ContaierIsOpen = false;
  RegistrationsForget();
  LocalVariables.CryptArrayData.clear();
  LocalVariables.CryptArrayMetaData.clear();
  std::unique_ptr<platform::FileStream> stream = std::move(LocalVariables.Stream);
  if (stream) stream->Close();
}

void TStreamIOContainer::RegistrationsForget() {
  LocalVariables.RegistredIOArray.clear();
  LocalVariables.RegistredIOIndex.clear();
}

// Both arrays for an encrypted container; none otherwise.
void TStreamIOContainer::CryptArraysBuild() {
  // Leaving both arrays empty is what makes an unencrypted container plain: ScrambleCopy then
  // copies bytes unchanged.
  LocalVariables.CryptArrayData.clear();
  LocalVariables.CryptArrayMetaData.clear();
  if (!LocalOptions.Encryption) return;
  CryptArrayLengthsCheck();
  struct TArray {
    std::vector<uint8_t>& Target;
    uint32_t LengthWhole;
    uint32_t Skip;
  };
  // The lengths and skips come from the options, not from the file, so an encrypted image reads
  // back only with the same settings it was written with.
  for (const TArray& a :
       {TArray{LocalVariables.CryptArrayData, LocalOptions.EncryptionCryptArrayDataLengthWhole,
               LocalOptions.EncryptionCryptArrayDataSkipSequenceBytes},
        TArray{LocalVariables.CryptArrayMetaData, LocalOptions.EncryptionCryptArrayMetaDataLengthWhole,
               LocalOptions.EncryptionCryptArrayMetaDataSkipSequenceBytes}}) {
    TStreamEncryptionRAW raw;
    raw.SetBuildInAlhorutmType(1);
    raw.SetLengthWhole(a.LengthWhole);
    raw.SetSkipSequenceBytes(a.Skip);
    uint32_t errorCode = 0;
    if (!raw.ArrayFill(a.Target, errorCode))
      throw Exception("The crypt array cannot be built, code " + std::to_string(errorCode));
  }
}

void TStreamIOContainer::ContainerInitialize() {
  // The arrays must exist before any metadata is written, because the stream table is scrambled
  // with the metadata array.
  CryptArraysBuild();
  if (LocalOptions.ShiftApplicable) {
    ShiftPrecopy();
  } else {
    // Without a shift, ShiftCount is forced to 0, so Start becomes 0.
    LocalOptions.ShiftCount = 0;
  }
  LocalVariables.Start = LocalOptions.ShiftCount;

  // Both headers are written unscrambled at offset 0, that is, at Start.
  const std::string headers =
      ProgramInfoUsed().FileHeader().ToBytes() + TFileDataHeader{0, 0, ContainerUnicleFileID}.ToBytes();
  WriteAt(0, headers.data(), headers.size());

  // The flags are written unscrambled; an unencrypted container stores eight zero bytes.
  uint8_t flags[8] = {};
  if (LocalOptions.Encryption) {
    platform::PutLe32(flags, ContainerEncryptedFlag);
    platform::PutLe32(flags + 4, LocalOptions.EncryptionType);
  }
  WriteAt(ContainerEncryptionFlagsOffset, flags, sizeof flags);

  LocalVariables.StreamIOFileRecordFirstByte = ContainerStreamTableOffset;
  // The new table has every slot empty. FileSize is read only after it, so the first trunk is
  // appended behind the table.
  StreamTableWrite();
  LocalVariables.FileSize = LocalVariables.Stream->Size();
}

const TProgramInfo& TStreamIOContainer::ProgramInfoUsed() const {
  return LocalOptions.ProgramInfo != nullptr ? *LocalOptions.ProgramInfo : ProgramInfoInUse();
}

void TStreamIOContainer::ShiftPrecopy() {
  platform::FileStream input(LocalOptions.ShiftPrecopyFrom,
                             platform::fmOpenRead | platform::fmShareDenyWrite);
  // Only the part in front of the container survives, so a longer file is not copied whole.
  int64_t remaining = std::min(input.Size(), LocalOptions.ShiftCount);
  // The buffer holds at least one byte, even when nothing is to be copied, and at most one write
  // piece.
  std::vector<uint8_t> piece(std::min<int64_t>(std::max<int64_t>(remaining, 1), WritePieceMax));
  LocalVariables.Stream->SetPosition(0);
  while (remaining > 0) {
    const size_t got =
        input.Read(piece.data(), std::min<size_t>(piece.size(), static_cast<size_t>(remaining)));
    // An input that ends early stops the copy; SetSize below still brings the prefix to its full
    // length.
    if (got == 0) break;
    LocalVariables.Stream->Write(piece.data(), got);
    remaining -= static_cast<int64_t>(got);
  }
  // With ShiftCount 5000 and an input of 3000 bytes, 3000 bytes are copied, the file is sized to
  // 5000, and the container begins at byte 5000.
  LocalVariables.Stream->SetSize(LocalOptions.ShiftCount);
}

void TStreamIOContainer::ContainerLoad() {
  // An existing image is looked for at ShiftCount only when ShiftApplicable is set; otherwise it
  // is looked for at byte 0.
  LocalVariables.Start = LocalOptions.ShiftApplicable ? LocalOptions.ShiftCount : 0;
  LocalVariables.FileSize = LocalVariables.Stream->Size();
  FileHeaderCheck();
  FileDataHeaderCheck();
  // The flags are read before the arrays are built, because they decide whether any arrays exist;
  // the table needs the arrays to be unscrambled.
  EncryptionFlagsRead();
  CryptArraysBuild();
  StreamTableLoad();
}

void TStreamIOContainer::FileHeaderCheck() {
  uint32_t code = 0;
  if (!ProgramHeaderPassed(*LocalVariables.Stream, LocalVariables.Start, ProgramInfoUsed(), code)) {
    throw TFileHeaderCheckException("Error loading contaner, code 0x" + platform::Hex8(code));
  }
}

void TStreamIOContainer::FileDataHeaderCheck() {
  uint32_t code = 0;
  if (!DataHeaderPassed(*LocalVariables.Stream, LocalVariables.Start, code)) {
    throw TFileDataHeaderCheckException("Error loading contaner, code 0x" + platform::Hex8(code));
  }
}

bool TStreamIOContainer::HeadersFoundAt(const std::string& Path, int64_t Start,
                                        const TProgramInfo* ProgramInfo) {
  try {
    // Probes a file without opening a container. The file is opened without denying others any
    // access, and any failure, including one to open the file, counts as not found.
    platform::FileStream stream(Path, platform::fmOpenRead | platform::fmShareDenyNone);
    uint32_t code = 0;
    return ProgramHeaderPassed(stream, Start, ProgramInfo != nullptr ? *ProgramInfo : ProgramInfoInUse(),
                               code) &&
           DataHeaderPassed(stream, Start, code);
  } catch (const std::exception&) {
    return false;
  }
}

void TStreamIOContainer::EncryptionFlagsRead() {
  uint8_t flags[8];
  // The flags are read with ReadExact rather than MetaRead, matching the unscrambled write.
  ReadExact(ContainerEncryptionFlagsOffset, flags, sizeof flags);
  LocalOptions.Encryption = (platform::Le32(flags) & ContainerEncryptedFlag) != 0;
  LocalOptions.EncryptionType = platform::Le32(flags + 4);
  // The type word is checked only when the encrypted flag is set; an unencrypted image may carry
  // any value there.
  if (LocalOptions.Encryption && LocalOptions.EncryptionType > 1) {
    throw TEncriptionTypeError("Encryption type not supported, type: 0x" +
                               platform::Hex8(LocalOptions.EncryptionType));
  }
}

// ---------------------------------------------------------------------------------------------------------
// The stream table and the trunk chains, as read from an untrusted file

void TStreamIOContainer::StreamTableLoad() {
  RegistrationsForget();
  LocalVariables.StreamIOFileRecordFirstByte = ContainerStreamTableOffset;
  // Each block offset may be visited once, so a table whose Next links loop is reported instead of
  // read forever.
  std::unordered_set<int64_t> visited;
  int64_t blockOffset = LocalVariables.StreamIOFileRecordFirstByte;
  for (;;) {
    if (!visited.insert(blockOffset).second) {
      Damaged("the stream table returns to the block at " + std::to_string(blockOffset));
    }
    TStreamIOFileBlockHeader header;
    StreamTableBlockLoad(blockOffset, header);
    // The table ends at the first block whose header lacks NextExists.
    if ((header.Flags & TStreamIOFileBlockHeader::NextExists) == 0) break;
    blockOffset = header.Next;
  }
}

void TStreamIOContainer::StreamTableBlockLoad(int64_t BlockOffset, TStreamIOFileBlockHeader& Header) {
  // Offsets count from Start, so room is the number of image bytes behind the prefix.
  const int64_t room = LocalVariables.FileSize - LocalVariables.Start;
  if (BlockOffset < 0 || BlockOffset > room) {
    Truncated(LocalVariables.FileSize,
              "a stream table block at " + std::to_string(BlockOffset) + " lies outside the file");
  }
  uint8_t headerBytes[TStreamIOFileBlockHeader::Length];
  MetaRead(BlockOffset, headerBytes, sizeof headerBytes);
  Header = BlockHeaderDecode(headerBytes);
  const int64_t recordsAt = BlockOffset + static_cast<int64_t>(sizeof headerBytes);
  // Count is widened to 64 bits before multiplying, so even the largest 32-bit Count is compared
  // exactly against the bytes left behind the header.
  if (static_cast<int64_t>(Header.Count) * static_cast<int64_t>(TStreamIOFileRecord::Length) >
      room - recordsAt) {
    Truncated(LocalVariables.FileSize, "the stream table block at " + std::to_string(BlockOffset) +
                                           " claims " + std::to_string(Header.Count) +
                                           " records, more than the file holds");
  }
  std::vector<uint8_t> records(static_cast<size_t>(Header.Count) * TStreamIOFileRecord::Length);
  MetaRead(recordsAt, records.data(), records.size());

  for (uint32_t i = 0; i < Header.Count; ++i) {
    const TStreamIOFileRecord stored = RecordDecode(records.data() + i * TStreamIOFileRecord::Length);
    // A record without InUse is an empty slot, as StreamTableWrite leaves the unused ones.
    if ((stored.BitMask & TStreamIOFileRecord::InUse) == 0) continue;
    if (LocalVariables.RegistredIOArray.size() == ContainerStreamsMax) {
      Damaged("the stream table holds more than " + std::to_string(ContainerStreamsMax) + " streams");
    }
    if (LocalVariables.RegistredIOIndex.count(stored.IOID) != 0) {
      Damaged("stream " + std::to_string(stored.IOID) + " appears twice in the stream table");
    }
    TRegistredIOArrayRecord record;
    record.IOID = stored.IOID;
    record.FirstTrunkExists = (stored.BitMask & TStreamIOFileRecord::FirstTrunkExists) != 0;
    record.FirstTrunkShift = stored.FirstTrunkShift;
    // Only a stream that has a first trunk gets a chain; the rest keep an empty trunk map.
    if (record.FirstTrunkExists) TrunkChainLoad(record);
    // The index points at the slot that push_back fills next.
    LocalVariables.RegistredIOIndex[record.IOID] = LocalVariables.RegistredIOArray.size();
    LocalVariables.RegistredIOArray.push_back(std::move(record));
  }
}

void TStreamIOContainer::TrunkChainLoad(TRegistredIOArrayRecord& Record) {
  const int64_t room = LocalVariables.FileSize - LocalVariables.Start;
  const std::string stream = "stream " + std::to_string(Record.IOID);
  int64_t shift = Record.FirstTrunkShift;
  int64_t virtualStart = 0;
  for (;;) {
    // The shift must leave room for a whole trunk header before the end of the file.
    if (shift < 0 || shift > room - static_cast<int64_t>(TTrunkHeader::Length)) {
      Truncated(LocalVariables.FileSize,
                "a trunk of " + stream + " at " + std::to_string(shift) + " lies outside the file");
    }
    const TTrunkHeader header = TrunkHeaderRead(shift);
    const int64_t dataAt = shift + static_cast<int64_t>(TTrunkHeader::Length);
    if (header.Size < 0 || header.Size > room - dataAt) {
      Truncated(LocalVariables.FileSize, "the trunk of " + stream + " at " + std::to_string(shift) +
                                             " claims " + std::to_string(header.Size) +
                                             " bytes that the file does not hold");
    }
    // Each trunk's virtual start is the sum of the sizes before it, so trunks of 100 and 50 bytes
    // map stream bytes 0 to 99 and 100 to 149.
    Record.TrunksAddressesArray.push_back({shift, virtualStart, header.Size});
    virtualStart += header.Size;
    if ((header.Flags & TTrunkHeader::NextExists) == 0) break;
    // Trunks are only ever appended, so a chain that does not move forward past the trunk is forged or loops.
    if (header.Next < dataAt + header.Size) {
      Damaged("the trunk chain of " + stream + " goes back from " + std::to_string(shift) + " to " +
              std::to_string(header.Next));
    }
    shift = header.Next;
  }
  // When the loop ends, shift is the last trunk, which is where TrunkAppend links the next one.
  Record.LastTrunkApplicable = true;
  Record.LastTrunkShift = shift;
  Record.Size = virtualStart;
}

void TStreamIOContainer::StreamTableWrite() {
  uint8_t header[TStreamIOFileBlockHeader::Length];
  // The table is always written as one block with ContainerStreamsMax slots and no next block.
  // Rewriting it therefore never reaches the trunks, and a table loaded from several blocks is
  // rewritten into this one.
  BlockHeaderEncode({ContainerStreamsMax, 0, 0}, header);
  // Slots past the registered streams stay zero, so loading skips them as not in use.
  std::vector<uint8_t> records(ContainerStreamsMax * TStreamIOFileRecord::Length, 0);
  for (size_t i = 0; i < LocalVariables.RegistredIOArray.size(); ++i) {
    const TRegistredIOArrayRecord& r = LocalVariables.RegistredIOArray[i];
    const uint32_t bits =
        TStreamIOFileRecord::InUse | (r.FirstTrunkExists ? TStreamIOFileRecord::FirstTrunkExists : 0);
    RecordEncode({bits, r.IOID, r.FirstTrunkShift}, records.data() + i * TStreamIOFileRecord::Length);
  }
  const int64_t at = LocalVariables.StreamIOFileRecordFirstByte;
  MetaWrite(at, header, sizeof header);
  MetaWrite(at + static_cast<int64_t>(sizeof header), records.data(), records.size());
}

// ---------------------------------------------------------------------------------------------------------
// Registration and the handlers

bool TStreamIOContainer::StreamExists(int64_t StreamIOIOID) const {
  return LocalVariables.RegistredIOIndex.count(StreamIOIOID) != 0;
}

std::vector<int64_t> TStreamIOContainer::StreamIDs() const {
  std::vector<int64_t> ids;
  for (const TRegistredIOArrayRecord& record : LocalVariables.RegistredIOArray) ids.push_back(record.IOID);
  return ids;
}

int64_t TStreamIOContainer::StreamSize(int64_t StreamIOIOID) const {
  const auto found = LocalVariables.RegistredIOIndex.find(StreamIOIOID);
  if (found == LocalVariables.RegistredIOIndex.end()) {
    throw Exception("No StreamID registed when asking its size, StreamID: " + std::to_string(StreamIOIOID));
  }
  return LocalVariables.RegistredIOArray[found->second].Size;
}

void TStreamIOContainer::StreamBytesRead(int64_t StreamIOIOID, int64_t Position, void* Buffer, size_t Count) {
  const TRegistredIOArrayRecord* record = RecordFind(StreamIOIOID);
  if (record == nullptr) throw Exception("Unknown StreamID in StreamBytesRead");
  // Position may equal Size only when Count is 0. This reads by an explicit position, so it leaves
  // the stream's own Position alone and needs no open TStreamIO.
  if (Position < 0 || Position > record->Size || Count > static_cast<uint64_t>(record->Size - Position)) {
    throw Exception("Out of range when reading from container trunk");
  }
  // A zero count returns before the search, so an empty stream with no trunks is not searched.
  if (Count == 0) return;
  // The last trunk that begins at or before the position holds its byte; the trunks' sizes add up to the
  // stream's, so the bytes asked for lie in it and the trunks behind it (empty ones are passed over).
  const std::vector<TTrunksAddresses>& chain = record->TrunksAddressesArray;
  auto trunk =
      std::prev(std::upper_bound(chain.begin(), chain.end(), Position,
                                 [](int64_t p, const TTrunksAddresses& t) { return p < t.VirtualShift; }));
  auto* bytes = static_cast<uint8_t*>(Buffer);
  for (; Count > 0; ++trunk) {
    const int64_t inTrunk = Position - trunk->VirtualShift;
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(Count), trunk->Size - inTrunk));
    TrunkBytesRead(*trunk, inTrunk, bytes, n);
    bytes += n;
    Position += static_cast<int64_t>(n);
    Count -= n;
  }
}

void TStreamIOContainer::PrefixRead(int64_t Offset, void* Buffer, size_t Count) {
  // The range is checked before the open state, so an empty read succeeds even on a closed
  // container.
  if (Offset < 0 || Offset > LocalVariables.Start ||
      Count > static_cast<uint64_t>(LocalVariables.Start - Offset)) {
    throw Exception("Out of range when reading in front of the container");
  }
  if (Count == 0) return;
  if (!LocalVariables.ContaierIsOpen)
    throw Exception("Can't read in front of the container - it is not open");
  // Prefix bytes are read straight from the file and bypass the read window.
  platform::FileStream& stream = *LocalVariables.Stream;
  stream.SetPosition(Offset);
  if (stream.Read(Buffer, Count) != Count) throw Exception("ReadCount is not equal to Size");
}

// The returned pointer stays valid only until RegistredIOArray grows.
TRegistredIOArrayRecord* TStreamIOContainer::RecordFind(int64_t StreamID) {
  const auto found = LocalVariables.RegistredIOIndex.find(StreamID);
  return found == LocalVariables.RegistredIOIndex.end() ? nullptr
                                                        : &LocalVariables.RegistredIOArray[found->second];
}

bool TStreamIOContainer::StreamIORegister(TStreamIO* StreamIONew) {
  if (StreamIONew == nullptr) throw Exception("StreamIONew is nil");
  // A closed container has no file to keep the stream table in.
  if (!LocalVariables.ContaierIsOpen) throw Exception("Can't register a stream - Container is not open");
  // A known IOID is bound again to the new object, reopened and rewound to 0; its stored name is
  // not changed.
  if (TRegistredIOArrayRecord* known = RecordFind(StreamIONew->IOID())) {
    known->Open = true;
    known->StreamIO = StreamIONew;
    known->Position = 0;
    HandlersBind(*StreamIONew);
    return true;
  }
  if (LocalVariables.RegistredIOArray.size() >= ContainerStreamsMax) {
    throw Exception("Can't add new StreamIONew, maximum supported " + std::to_string(ContainerStreamsMax));
  }
  TRegistredIOArrayRecord record;
  record.Open = true;
  record.StreamIO = StreamIONew;
  record.IOID = StreamIONew->IOID();
  record.IOName = StreamIONew->IOName();
  // The map entry takes the index that push_back fills next.
  LocalVariables.RegistredIOIndex[record.IOID] = LocalVariables.RegistredIOArray.size();
  LocalVariables.RegistredIOArray.push_back(std::move(record));
  HandlersBind(*StreamIONew);
  // In read-only mode the new stream lives in memory only.
  if (!LocalOptions.MoreReadOnly) StreamTableWrite();
  return true;
}

void TStreamIOContainer::HandlersBind(TStreamIO& StreamIO) {
  // The lambdas hold the shared pointer, not the container itself.
  const std::shared_ptr<TStreamIOContainer*> self = LocalVariables.Self;
  // A stream object may outlive its container; it then gets an exception instead of a dangling call.
  const auto alive = [self]() -> TStreamIOContainer& {
    if (*self == nullptr) throw Exception("The stream's Container no longer exists");
    return **self;
  };
  StreamIO.SetOnWrite([alive](int64_t id, const void* buffer, int32_t count, int32_t& rslt) {
    alive().OnStreamWrite(id, buffer, count, rslt);
  });
  StreamIO.SetOnRead([alive](int64_t id, void* buffer, int32_t count, int32_t& rslt) {
    alive().OnStreamRead(id, buffer, count, rslt);
  });
  StreamIO.SetOnPositingGet([alive](int64_t id, int64_t& result) { alive().OnPositingGet(id, result); });
  StreamIO.SetOnPositingSet([alive](int64_t id, int64_t position) { alive().OnPositingSet(id, position); });
  StreamIO.SetOnSizeGet([alive](int64_t id, int64_t& result) { alive().OnSizeGet(id, result); });
  StreamIO.SetOnSizeSet([alive](int64_t id, int64_t size) { alive().OnSizeSet(id, size); });
  // Only the object still bound to the stream unbinds it, so destroying an older object of the same stream
  // leaves a newer binding alone.
  TStreamIO* object = &StreamIO;
  StreamIO.SetOnDestroy([self, object](int64_t id) {
    if (*self == nullptr) return;
    TRegistredIOArrayRecord* record = (*self)->RecordFind(id);
    if (record != nullptr && record->StreamIO == object) (*self)->OnDestroy(id);
  });
}

void TStreamIOContainer::OnStreamWrite(int64_t StreamID, const void* Buffer, int32_t Count, int32_t& RSLT) {
  // Every check throws, so a refused write never reaches RSLT.
  if (LocalOptions.MoreReadOnly) throw Exception("Can't write to Container - read only mode is ON");
  TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) throw Exception("Unknown StreamID in OnStreamWrite");
  if (!record->Open) throw Exception("StreamID is not active in OnStreamWrite");
  if (record->Position > record->Size) throw Exception("Position > Size in OnStreamWrite");
  if (record->Position < 0) throw Exception("General error - Position < 0 in OnStreamWrite");
  // An empty trunk would shadow the next one for overwrites, so nothing is written for no bytes.
  if (Count <= 0) return;
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  // A write at the end of the stream appends a new trunk; any other position overwrites an
  // existing trunk.
  if (record->Position == record->Size) {
    TrunkAppend(*record, bytes, Count);
  } else {
    TrunkOverwrite(*record, bytes, Count);
  }
  RSLT = Count;
}

void TStreamIOContainer::TrunkAppend(TRegistredIOArrayRecord& Record, const uint8_t* Buffer, int32_t Count) {
  // The new trunk is written before anything points to it: a failing write leaves the chain as it was.
  const int64_t shift = LocalVariables.FileSize - LocalVariables.Start;
  uint8_t header[TTrunkHeader::Length];
  // The header has no flags and no next link, and it is scrambled in place before it goes out as
  // the prefix of the trunk's bytes.
  TrunkHeaderEncode({0, Count, 0}, header);
  ScrambleCopy(LocalVariables.CryptArrayMetaData, 0, header, header, sizeof header);
  TrunkBytesWrite(shift, header, sizeof header, Buffer, static_cast<size_t>(Count));
  // Linking happens only after the trunk is on disk, through the old last trunk's header or, for a
  // first trunk, through the stream table.
  if (Record.FirstTrunkExists) {
    TTrunkHeader last = TrunkHeaderRead(Record.LastTrunkShift);
    last.Flags |= TTrunkHeader::NextExists;
    last.Next = shift;
    TrunkHeaderWrite(Record.LastTrunkShift, last);
  } else {
    Record.FirstTrunkExists = true;
    Record.FirstTrunkShift = shift;
    try {
      StreamTableWrite();
    } catch (...) {
      Record.FirstTrunkExists = false;
      Record.FirstTrunkShift = 0;
      throw;
    }
  }
  // FileSize grows only after the link succeeds, so a failed append leaves the file end where it
  // was and the next append writes over the unlinked trunk.
  LocalVariables.FileSize += static_cast<int64_t>(TTrunkHeader::Length) + Count;
  Record.LastTrunkApplicable = true;
  Record.LastTrunkShift = shift;
  Record.TrunksAddressesArray.push_back({shift, Record.Position, Count});
  Record.Size += Count;
  Record.Position += Count;
}

void TStreamIOContainer::TrunkOverwrite(TRegistredIOArrayRecord& Record, const uint8_t* Buffer,
                                        int32_t Count) {
  // The first trunk that starts at the position (virtual starts never decrease along the chain).
  const std::vector<TTrunksAddresses>& chain = Record.TrunksAddressesArray;
  const auto trunk =
      std::lower_bound(chain.begin(), chain.end(), Record.Position,
                       [](const TTrunksAddresses& t, int64_t p) { return t.VirtualShift < p; });
  // An overwrite must begin exactly where a trunk begins. With trunks at 0 (100 bytes) and at 100
  // (50 bytes), a write at 100 works, but a write at 10 throws.
  if (trunk == chain.end() || trunk->VirtualShift != Record.Position) {
    throw Exception("Common error at WriteToTheBodyOfVirtualStream");
  }
  // A shorter write replaces the leading bytes of the trunk; the data array again starts at its
  // index 0, as when the trunk was first written.
  if (Count > trunk->Size) throw Exception("Count > TrunkHeader.Size");
  // No prefix is passed, so the trunk header stays as it is and only its bytes change.
  TrunkBytesWrite(trunk->PhysicalShaft + static_cast<int64_t>(TTrunkHeader::Length), nullptr, 0, Buffer,
                  static_cast<size_t>(Count));
  Record.Position += Count;
}

void TStreamIOContainer::OnStreamRead(int64_t StreamID, void* Buffer, int32_t Count, int32_t& RSLT) {
  TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) throw Exception("Unknown StreamID in OnStreamRead");
  if (!record->Open) throw Exception("StreamID is not active in OnStreamRead");
  if (Count <= 0) return;
  // The one trunk that holds the position; a read never spans two trunks.
  const std::vector<TTrunksAddresses>& chain = record->TrunksAddressesArray;
  const int64_t position = record->Position;
  auto trunk = std::upper_bound(chain.begin(), chain.end(), position,
                                [](int64_t p, const TTrunksAddresses& t) { return p < t.VirtualShift; });
  // Returning to begin means the stream has no trunks, or none starts at or before the position.
  if (trunk == chain.begin()) throw Exception("Out of range when reading from container trunk");
  --trunk;
  const int64_t inTrunk = position - trunk->VirtualShift;
  // With trunks of 100 and 50 bytes, a read of 20 at position 90 throws, even though the stream
  // holds 150 bytes.
  if (Count > trunk->Size - inTrunk) throw Exception("Out of range when reading from container trunk");
  TrunkBytesRead(*trunk, inTrunk, static_cast<uint8_t*>(Buffer), static_cast<size_t>(Count));
  record->Position += Count;
  RSLT = Count;
}

void TStreamIOContainer::OnPositingGet(int64_t StreamID, int64_t& Result) {
  const TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) {
    throw Exception("No StreamID registed when calling OnPositingGet, StreamID: " + std::to_string(StreamID));
  }
  Result = record->Position;
}

void TStreamIOContainer::OnPositingSet(int64_t StreamID, int64_t NewPosition) {
  TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) {
    throw Exception("No StreamID registed when calling OnPositingSet, StreamID: " + std::to_string(StreamID));
  }
  // Position may equal Size, which is where the next write appends.
  if (NewPosition < 0 || NewPosition > record->Size) {
    throw Exception("Position is out of range when calling OnPositingSet");
  }
  record->Position = NewPosition;
}

void TStreamIOContainer::OnSizeGet(int64_t StreamID, int64_t& Result) {
  const TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) throw Exception("No StreamID registed when calling OnSizeGet");
  Result = record->Size;
}

void TStreamIOContainer::OnSizeSet(int64_t StreamID, int64_t NewSize) {
  const TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) throw Exception("No StreamID registed when calling OnSizeSet");
  if (LocalOptions.MoreReadOnly) throw Exception("Can't write to Container - read only mode is ON");
  // Only the current size is accepted, so SetSize can neither shorten nor lengthen a container
  // stream.
  if (NewSize != record->Size) {
    throw Exception("Can't set new stream size - operation not supported. SteramID: " +
                    std::to_string(StreamID));
  }
}

void TStreamIOContainer::OnDestroy(int64_t StreamID) {
  TRegistredIOArrayRecord* record = RecordFind(StreamID);
  if (record == nullptr) return;
  // The stream stays in the table and in the arrays; it is only unbound, and it can be registered
  // again later.
  record->Open = false;
  record->StreamIO = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// File access

void TStreamIOContainer::ReadExact(int64_t Offset, void* Buffer, size_t Count) {
  // An empty run (a stream table block of no records) has no buffer to copy into.
  if (Count == 0) return;
  platform::FileStream& stream = *LocalVariables.Stream;
  const int64_t at = LocalVariables.Start + Offset;
  // Writable containers and large reads go straight to the file.
  if (!LocalOptions.MoreReadOnly || Count > ReadWindowUseMax) {
    stream.SetPosition(at);
    if (stream.Read(Buffer, Count) != Count) throw Exception("ReadCount is not equal to Size");
    return;
  }
  // Nothing writes a read-only container, so the window stays true to the file.
  std::vector<uint8_t>& window = LocalVariables.ReadWindow;
  int64_t& windowAt = LocalVariables.ReadWindowAt;
  // The window is reloaded whenever the requested range is not fully inside it, and reading then
  // starts at the requested byte.
  if (at < windowAt || at + static_cast<int64_t>(Count) > windowAt + static_cast<int64_t>(window.size())) {
    window.resize(ReadWindowBytes);
    stream.SetPosition(at);
    // Near the end of the file the window shrinks to the bytes actually read; a read that still
    // does not fit throws.
    window.resize(stream.Read(window.data(), window.size()));
    windowAt = at;
    if (window.size() < Count) throw Exception("ReadCount is not equal to Size");
  }
  std::memcpy(Buffer, window.data() + (at - windowAt), Count);
}

void TStreamIOContainer::WriteAt(int64_t Offset, const void* Buffer, size_t Count) {
  platform::FileStream& stream = *LocalVariables.Stream;
  // Offsets are relative to Start. Nothing here checks read-only mode; callers keep writes away
  // from read-only containers.
  stream.SetPosition(LocalVariables.Start + Offset);
  stream.Write(Buffer, Count);
}

void TStreamIOContainer::MetaRead(int64_t Offset, uint8_t* Buffer, size_t Count) {
  ReadExact(Offset, Buffer, Count);
  // The metadata array always starts at index 0, so each table block and each trunk header is
  // scrambled from the array's first byte.
  ScrambleCopy(LocalVariables.CryptArrayMetaData, 0, Buffer, Buffer, Count);
}

void TStreamIOContainer::MetaWrite(int64_t Offset, const uint8_t* Buffer, size_t Count) {
  std::vector<uint8_t> scrambled(Count);
  // The caller's buffer is left unchanged.
  ScrambleCopy(LocalVariables.CryptArrayMetaData, 0, Buffer, scrambled.data(), Count);
  WriteAt(Offset, scrambled.data(), Count);
}

// Only the bytes asked for are read; the data array is applied from the trunk's first byte as written.
void TStreamIOContainer::TrunkBytesRead(const TTrunksAddresses& Trunk, int64_t InTrunk, uint8_t* Buffer,
                                        size_t Count) {
  ReadExact(Trunk.PhysicalShaft + static_cast<int64_t>(TTrunkHeader::Length) + InTrunk, Buffer, Count);
  // Reading 10 bytes at offset 300 of a trunk uses data-array bytes 300 to 309, taken modulo the
  // array length.
  ScrambleCopy(LocalVariables.CryptArrayData, static_cast<uint64_t>(InTrunk), Buffer, Buffer, Count);
}

TTrunkHeader TStreamIOContainer::TrunkHeaderRead(int64_t TrunkShift) {
  uint8_t bytes[TTrunkHeader::Length];
  MetaRead(TrunkShift, bytes, sizeof bytes);
  return TrunkHeaderDecode(bytes);
}

void TStreamIOContainer::TrunkHeaderWrite(int64_t TrunkShift, const TTrunkHeader& Header) {
  uint8_t bytes[TTrunkHeader::Length];
  TrunkHeaderEncode(Header, bytes);
  MetaWrite(TrunkShift, bytes, sizeof bytes);
}

void TStreamIOContainer::TrunkBytesWrite(int64_t Offset, const uint8_t* Prefix, size_t PrefixLength,
                                         const uint8_t* Buffer, size_t Count) {
  // Large plain writes skip the copy; the header and the bytes then go out in two writes.
  if (LocalVariables.CryptArrayData.empty() && Count >= PlainDirectWriteMin) {
    if (PrefixLength > 0) WriteAt(Offset, Prefix, PrefixLength);
    WriteAt(Offset + static_cast<int64_t>(PrefixLength), Buffer, Count);
    return;
  }
  // Prefix and bytes go out in one write per piece; the data array runs on from piece to piece.
  std::vector<uint8_t>& piece = LocalVariables.WriteBuffer;
  size_t done = 0;
  int64_t at = Offset;
  // The do-while writes the prefix even when Count is 0.
  do {
    const size_t n = std::min(Count - done, WritePieceMax);
    const size_t total = PrefixLength + n;
    // WriteBuffer is reused across calls and only grows.
    if (piece.size() < total) piece.resize(total);
    if (PrefixLength > 0) std::memcpy(piece.data(), Prefix, PrefixLength);
    // Using done as the key index makes the data array run on across pieces: 2.5 MiB goes out in
    // three pieces at array indexes 0, 1048576 and 2097152, each taken modulo the array length.
    ScrambleCopy(LocalVariables.CryptArrayData, done, Buffer + done, piece.data() + PrefixLength, n);
    WriteAt(at, piece.data(), total);
    at += static_cast<int64_t>(total);
    done += n;
    // Only the first piece carries the prefix.
    PrefixLength = 0;
  } while (done < Count);
}
