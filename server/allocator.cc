#include "server/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace panelora {

void tuneAllocatorForServer() {
#if defined(__GLIBC__)
  // Buffers below 32 MiB (image files, decoded screenshots) come from the heap;
  // larger ones (full-size canvases) stay separate mappings and are returned
  // at once. Up to 256 MiB of freed heap is kept for the next call.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace panelora
