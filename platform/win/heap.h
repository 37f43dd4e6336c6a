// The process's heap: how it is set for pages laid out on worker threads,
// and giving its free memory back.
#pragma once

namespace platform::win {

// Sets the heap up for threads that make a page's document of small blocks by
// the hundred thousand and free it whole. Called once, before such threads
// start; calling it again changes nothing.
void tune_heap_for_pages();

// Gives the memory the heap holds free (also other threads' free memory)
// back to the system.
void release_free_memory();

} // namespace platform::win
