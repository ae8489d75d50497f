// The image container as the fuzz targets and the corpus tool open it: as a restore does, read-only, plain
// or scrambled as its flags say.
#pragma once

#include <string>

#include "transfer/TransferClassHeaders.h"

class TStreamIOContainer;

namespace fuzzimage {

// The collection streams of an image.
constexpr TImageStream kStreams[] = {kFramesStream, kFilesStream, kPartitioningStream, kFoldersStream};

// Raises the container's exceptions when the file is no container.
void Open(TStreamIOContainer& Container, const std::string& Path);

}  // namespace fuzzimage
