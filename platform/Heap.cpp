#include "platform/Heap.h"

#include <cstdint>
// Any C library header says which library this is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void TuneHeap() {
#if defined(__GLIBC__)
  // No quick lists: a freed block is merged with its free neighbours at once.
  mallopt(M_MXFAST, 0);
#endif
}

void PrepareToFill(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + page - 1) / page * page;
  const uintptr_t end = (start + size) / page * page;
  // Older systems refuse the advice: the pages then come as they are touched.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}
