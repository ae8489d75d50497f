#include "platform/Heap.h"

#include <malloc.h>

namespace platform {

void HeapsShare() {
#ifdef __GLIBC__
  // Refused only for a value out of range, which this is not.
  (void)mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace platform
