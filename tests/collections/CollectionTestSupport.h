// Shared by the collection tests: where a collection is kept (a plain file, or a stream of an image
// container that is plain or scrambled, opened anew for every phase of a test as the transfer job does),
// and the comparison of stored times.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"
#include "platform/Times.h"

namespace platform {

inline bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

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

inline std::unique_ptr<TStreamIOContainer> ContainerOpen(const std::string& path, bool scrambled,
                                                         bool readOnly) {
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

}  // namespace collectiontest
