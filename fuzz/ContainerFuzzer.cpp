// Opens the input as an image container, checks it against its seal and loads each of its four collections
// from its stream, as a restore does; a collection that cannot be loaded ends only itself.
#include <cstdint>

#include "FuzzCollections.h"
#include "FuzzImage.h"
#include "FuzzInput.h"
#include "container/StreamIOContainerClass.h"
#include "transfer/ImageSealWorks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzinput::FileWrite("image.qimg", data, size);
  fuzzinput::Run([&] {
    TStreamIOContainer container;
    fuzzimage::Open(container, path);
    fuzzinput::Run([&] { (void)TImageSealWorks::Check(container); });
    fuzzinput::Run([&] { fuzzcollections::FramesLoad({&container, kFramesStream}); });
    fuzzinput::Run([&] { fuzzcollections::FilesLoad({&container, kFilesStream}); });
    fuzzinput::Run([&] { fuzzcollections::PartitioningLoad({&container, kPartitioningStream}); });
    fuzzinput::Run([&] { fuzzcollections::FoldersLoad({&container, kFoldersStream}); });
    container.Close();
  });
  return 0;
}
