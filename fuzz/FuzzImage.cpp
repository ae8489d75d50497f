#include "FuzzImage.h"

#include <tuple>

#include "container/StreamIOContainerClass.h"
#include "transfer/ImageFileWorks.h"
#include "transfer/TransferClass.h"

namespace fuzzimage {

void Open(TStreamIOContainer& Container, const std::string& Path) {
  // Reading an image needs no restore module, so the options need no application folder.
  std::ignore = TImageFileWorks::ContainerOpen(Container, Path, TransferOptionsStandard(""), nullptr);
}

}  // namespace fuzzimage
