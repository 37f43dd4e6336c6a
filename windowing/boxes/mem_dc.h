// A memory device context with one bitmap selected for its lifetime. Made
// per drawing operation and released at once.
#pragma once

#include "platform/gdi/gdi.h"

namespace pui {

// The window whose device context memory contexts and bitmaps are made
// compatible with; 0 (the screen) until a main window sets it.
extern platform::gdi::window_ref layer_window_handle;

struct mem_dc {
    // Throws std::runtime_error "GetDC error", "CreateCompatibleDC error",
    // "SelectObject error" or "ReleaseDC error" (after logging), having
    // released whatever it had acquired.
    explicit mem_dc(platform::gdi::hbitmap bitmap);
    mem_dc(const mem_dc&) = delete;
    mem_dc& operator=(const mem_dc&) = delete;
    // Selects `previous` back and deletes the context; a failure is logged.
    ~mem_dc();

    platform::gdi::hdc hdc = nullptr;
    platform::gdi::hbitmap previous = nullptr;
};

} // namespace pui
