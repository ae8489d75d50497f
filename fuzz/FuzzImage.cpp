#include "FuzzImage.h"

#include "container/StreamEncryptionClass.h"
#include "container/StreamIOContainerClass.h"

namespace fuzzimage {

void Open(TStreamIOContainer& Container, const std::string& Path) {
  Container.SetFileName(Path);
  Container.SetMoreReadOnly(true);
  Container.SetEncryptionCryptArrayDataLengthWhole(StreamEncryptionDataLengthWhole);
  Container.SetEncryptionCryptArrayDataSkipSequenceBytes(StreamEncryptionDataSkipSequenceBytes);
  Container.SetEncryptionCryptArrayMetaDataLengthWhole(StreamEncryptionMetaDataLengthWhole);
  Container.SetEncryptionCryptArrayMetaDataSkipSequenceBytes(StreamEncryptionMetaDataSkipSequenceBytes);
  Container.Open();
}

}  // namespace fuzzimage
