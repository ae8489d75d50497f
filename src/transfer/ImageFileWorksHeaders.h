// Records and exceptions of the image files (ImageFileWorks.h).
#pragma once

#include <cstdint>

#include "container/StreamIOContainerClassHeaders.h"

// Where the container of a self-extracting image begins: behind the restore program, padded with zero bytes.
constexpr int64_t kSelfExtractingShift = 1666666;

enum class TImageKind { Regular, SelfExtracting };

// No container begins where an image of either kind has it: the file is no image of this product.
VELLORAN_DECLARE_EXCEPTION(TImageKindUnknownException, TFileHeaderCheckException);
