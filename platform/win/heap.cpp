#include "platform/win/heap.h"

#include <malloc.h>

#ifdef QUARLO_TCMALLOC
// gperftools' C interface; its own header is a C++ class of the same.
extern "C" void MallocExtension_ReleaseFreeMemory(void);
#endif

namespace platform::win {

#ifdef QUARLO_TCMALLOC

// tcmalloc keeps small blocks in per-thread caches of fixed-size classes and
// takes memory from the system in spans: a document's blocks are made and
// freed without locks or growth steps, so there is nothing to set.
void tune_heap_for_pages() {}

void release_free_memory() {
    MallocExtension_ReleaseFreeMemory();
}

#else

void tune_heap_for_pages() {
    // glibc grows a thread's arena a few pages at a time, each step a call
    // that stops every thread of the process while it changes the heap's
    // protection. It now grows by 16 MB at a time and keeps as much free at
    // its top when it shrinks, for the next page.
    ::mallopt(M_TOP_PAD, 16 << 20);
    // Setting the pad ends glibc's raising of the size from which a block
    // is mapped on its own (to that of the largest such block freed): it is
    // set where that puts it once a window's pictures have come and gone,
    // so that they are not mapped afresh, page by page, each time one is
    // made.
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
}

void release_free_memory() {
    ::malloc_trim(0);
}

#endif

} // namespace platform::win
