// Records and exceptions of the image files (ImageFileWorks.h).
#pragma once

#include <cstdint>

#include "container/StreamIOContainerClassHeaders.h"

// Where the container of a self-extracting image begins: behind the restore program, padded with zero bytes.
constexpr int64_t kSelfExtractingShift = 1666666;

enum class TImageKind { Regular, SelfExtracting };

// No container begins where an image of either kind has it: the file is no image of this product.
VELLORAN_DECLARE_EXCEPTION(TImageKindUnknownException, TFileHeaderCheckException);
// The image holds an extension stream this build does not know; restoring the rest would restore it in part.
VELLORAN_DECLARE_EXCEPTION(TImageStreamUnknownException, TFileHeaderCheckException);
