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

void release_free_memory() {
    MallocExtension::instance()->ReleaseFreeMemory();
}

#else

// Builds without tcmalloc: the sanitizer builds, whose allocators stand in
// for glibc's.
void release_free_memory() {
    ::malloc_trim(0);
}

#endif

} // namespace platform::win
