// The stream through which every collection reads and writes: either a file of its own (type 1) or a
// virtual stream of the image container (type 2), whose operations the container answers through the
// seven events it binds when the stream is registered with it. Errors of the file or of the container
// pass through as exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class FileStream;
}

using TOnWrite = std::function<void(int64_t StreamID, const void* Buffer, int32_t Count, int32_t& RSLT)>;
using TOnRead = std::function<void(int64_t StreamID, void* Buffer, int32_t Count, int32_t& RSLT)>;
using TOnPositingGet = std::function<void(int64_t StreamID, int64_t& Result)>;
using TOnPositingSet = std::function<void(int64_t StreamID, int64_t NewPosition)>;
using TOnSizeGet = std::function<void(int64_t StreamID, int64_t& Result)>;
using TOnSizeSet = std::function<void(int64_t StreamID, int64_t NewSize)>;
using TOnDestroy = std::function<void(int64_t StreamID)>;

class TStreamIO {
 public:
  static constexpr uint32_t IOTypeFile = 1;
  static constexpr uint32_t IOTypeContainer = 2;

  // Type 1 opens AFileName with the mode word Mode (platform/FileApiHeaders.h: fmCreate, fmOpenReadWrite
  // | fmShareExclusive, ...). Type 2 keeps IOID and IOName and does nothing until a container binds it.
  TStreamIO(const std::string& AFileName, uint16_t Mode, uint8_t IOType, int64_t IOID,
            const std::string& IOName);
  // Type 2 tells its container through OnDestroy.
  ~TStreamIO();
  TStreamIO(const TStreamIO&) = delete;
  TStreamIO& operator=(const TStreamIO&) = delete;

  int64_t Position();
  void SetPosition(int64_t Value);
  int64_t Size();
  void SetSize(int64_t Value);
  // The number of bytes transferred.
  int32_t Read(void* Buffer, int32_t Count);
  int32_t Write(const void* Buffer, int32_t Count);

  uint32_t IOType() const { return LocalOptions.IOType; }
  int64_t IOID() const { return LocalOptions.IOID; }
  const std::string& IOName() const { return LocalOptions.IOName; }

  const TOnWrite& OnWrite() const { return LocalOptions.OnWrite; }
  void SetOnWrite(TOnWrite Value) { LocalOptions.OnWrite = std::move(Value); }
  const TOnRead& OnRead() const { return LocalOptions.OnRead; }
  void SetOnRead(TOnRead Value) { LocalOptions.OnRead = std::move(Value); }
  const TOnPositingGet& OnPositingGet() const { return LocalOptions.OnPositingGet; }
  void SetOnPositingGet(TOnPositingGet Value) { LocalOptions.OnPositingGet = std::move(Value); }
  const TOnPositingSet& OnPositingSet() const { return LocalOptions.OnPositingSet; }
  void SetOnPositingSet(TOnPositingSet Value) { LocalOptions.OnPositingSet = std::move(Value); }
  const TOnSizeGet& OnSizeGet() const { return LocalOptions.OnSizeGet; }
  void SetOnSizeGet(TOnSizeGet Value) { LocalOptions.OnSizeGet = std::move(Value); }
  const TOnSizeSet& OnSizeSet() const { return LocalOptions.OnSizeSet; }
  void SetOnSizeSet(TOnSizeSet Value) { LocalOptions.OnSizeSet = std::move(Value); }
  const TOnDestroy& OnDestroy() const { return LocalOptions.OnDestroy; }
  void SetOnDestroy(TOnDestroy Value) { LocalOptions.OnDestroy = std::move(Value); }

 private:
  struct TLocalOptions {
    uint32_t IOType = 0;
    std::unique_ptr<platform::FileStream> FileStream;
    int64_t IOID = 0;
    std::string IOName;
    TOnWrite OnWrite;
    TOnRead OnRead;
    TOnPositingGet OnPositingGet;
    TOnPositingSet OnPositingSet;
    TOnSizeGet OnSizeGet;
    TOnSizeSet OnSizeSet;
    TOnDestroy OnDestroy;
  };

  bool IsFile() const { return LocalOptions.IOType == IOTypeFile; }
  bool IsVirtual() const { return LocalOptions.IOType == IOTypeContainer; }

  TLocalOptions LocalOptions;
};
