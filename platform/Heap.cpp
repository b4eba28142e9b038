#include "platform/Heap.h"

// Any C library header says which library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void TuneHeap() {
#if defined(__GLIBC__)
  // No quick lists: a freed block is merged with its free neighbours at once.
  mallopt(M_MXFAST, 0);
#endif
}
