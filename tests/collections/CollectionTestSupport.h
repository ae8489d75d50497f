// Shared by the collection tests: where a collection is kept (a plain file, or a stream of an image
// container that is plain or scrambled, opened anew for every phase of a test as the transfer job does),
// the time zone, and the comparison of stored times.
#pragma once

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Times.h"

namespace platform {

inline bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace platform

namespace collectiontest {

enum class Place { PlainFile, Container, ScrambledContainer };

inline const char* PlaceName(Place place) {
  switch (place) {
    case Place::PlainFile:
      return "PlainFile";
    case Place::Container:
      return "Container";
    case Place::ScrambledContainer:
      return "ScrambledContainer";
  }
  return "";
}

inline std::unique_ptr<TStreamIOContainer> ContainerOpen(const std::string& path, bool scrambled, bool readOnly) {
  auto container = std::make_unique<TStreamIOContainer>();
  container->SetFileName(path);
  container->SetMoreReadOnly(readOnly);
  container->SetEncryption(scrambled);
  container->SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  container->SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  container->SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  container->SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  container->Open();
  return container;
}

// Sets the time zone for one test and restores the previous one afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace collectiontest
