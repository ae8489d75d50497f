/*
 * Routes each stream operation either to a file of its own (type 1) or to the event bound for a
 * container stream (type 2), passing the stream's IOID with each call. A container stream does
 * nothing until its events are set, and any other type does nothing at all. Position and Size
 * report 0 when nothing answers them.
 */
#include "container/StreamIOClass.h"

#include "platform/FileStream.h"

TStreamIO::TStreamIO(const std::string& AFileName, uint16_t Mode, uint8_t IOType, int64_t IOID,
                     const std::string& IOName) {
  // The placeholder name stays for type 1 and for unknown types; only type 2 takes IOName.
  LocalOptions.IOName = "IO Name Not Set";
  LocalOptions.IOType = IOType;
  // An IOType other than 1 or 2 opens no file and uses no events, so every operation then returns
  // 0 or does nothing.
  if (IsFile()) {
    LocalOptions.FileStream = std::make_unique<platform::FileStream>(AFileName, Mode);
  } else if (IsVirtual()) {
    LocalOptions.IOID = IOID;
    LocalOptions.IOName = IOName;
  }
}

TStreamIO::~TStreamIO() {
  // Only type 2 announces its end, and only if OnDestroy is set.
  if (IsVirtual() && LocalOptions.OnDestroy) LocalOptions.OnDestroy(LocalOptions.IOID);
}

int64_t TStreamIO::Position() {
  int64_t result = 0;
  if (IsFile()) {
    result = LocalOptions.FileStream->Position();
  } else if (IsVirtual() && LocalOptions.OnPositingGet) {
    LocalOptions.OnPositingGet(LocalOptions.IOID, result);
  }
  return result;
}

void TStreamIO::SetPosition(int64_t Value) {
  if (IsFile()) {
    LocalOptions.FileStream->SetPosition(Value);
  } else if (IsVirtual() && LocalOptions.OnPositingSet) {
    LocalOptions.OnPositingSet(LocalOptions.IOID, Value);
  }
}

int64_t TStreamIO::Size() {
  int64_t result = 0;
  if (IsFile()) {
    result = LocalOptions.FileStream->Size();
  } else if (IsVirtual() && LocalOptions.OnSizeGet) {
    LocalOptions.OnSizeGet(LocalOptions.IOID, result);
  }
  return result;
}

void TStreamIO::SetSize(int64_t Value) {
  if (IsFile()) {
    LocalOptions.FileStream->SetSize(Value);
  } else if (IsVirtual() && LocalOptions.OnSizeSet) {
    LocalOptions.OnSizeSet(LocalOptions.IOID, Value);
  }
}

// For a file, a Count of zero or less reads nothing. For a container stream, Count goes to OnRead
// unchanged.
int32_t TStreamIO::Read(void* Buffer, int32_t Count) {
  int32_t result = 0;
  if (IsFile()) {
    if (Count > 0)
      result = static_cast<int32_t>(LocalOptions.FileStream->Read(Buffer, static_cast<size_t>(Count)));
  } else if (IsVirtual() && LocalOptions.OnRead) {
    LocalOptions.OnRead(LocalOptions.IOID, Buffer, Count, result);
  }
  return result;
}

// A file write reports Count as transferred once the stream's Write returns, because any failure
// comes back as an exception.
int32_t TStreamIO::Write(const void* Buffer, int32_t Count) {
  int32_t result = 0;
  if (IsFile()) {
    if (Count > 0) {
      LocalOptions.FileStream->Write(Buffer, static_cast<size_t>(Count));
      result = Count;
    }
  } else if (IsVirtual() && LocalOptions.OnWrite) {
    LocalOptions.OnWrite(LocalOptions.IOID, Buffer, Count, result);
  }
  return result;
}
