// The process's heap: giving its free memory back.
#pragma once

namespace platform::win {

// Gives the memory the heap holds free (also other threads' free memory)
// back to the system.
void release_free_memory();

} // namespace platform::win
