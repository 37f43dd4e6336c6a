#include "platform/win/heap.h"

#ifdef QUARLO_TCMALLOC
#include <gperftools/malloc_extension.h>
#include <sys/mman.h>
#else
#include <malloc.h>
#endif

namespace platform::win {

#ifdef QUARLO_TCMALLOC

namespace {

// tcmalloc takes memory from the system a megabyte or more at a time and
// carves it into blocks at once, writing into every one: each page of it
// was then a fault of its own, and the threads' first pages spent a fifth
// of their time in them. The memory it takes is made present in one call.
class present_memory : public SysAllocator {
public:
    explicit present_memory(SysAllocator* system) : system_(system) {}
    void* Alloc(size_t size, size_t* actual_size, size_t alignment) override {
        void* block = system_->Alloc(size, actual_size, alignment);
        // A kernel without the advice leaves the pages to come one by one.
        if (block)
            (void)::madvise(block, actual_size ? *actual_size : size, MADV_POPULATE_WRITE);
        return block;
    }

private:
    SysAllocator* system_;
};

// Set before main, while the process has one thread: tcmalloc reads its
// system allocator under a lock of its own that this cannot take.
const bool present_memory_set = [] {
    MallocExtension* heap = MallocExtension::instance();
    heap->SetSystemAllocator(new present_memory(heap->GetSystemAllocator()));
    return true;
}();

} // namespace

// tcmalloc keeps small blocks in per-thread caches of fixed-size classes and
// takes memory from the system in spans: a document's blocks are made and
// freed without locks or growth steps, so there is nothing to set.
void tune_heap_for_pages() {}

void release_free_memory() {
    MallocExtension::instance()->ReleaseFreeMemory();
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
