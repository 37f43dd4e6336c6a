/*
 * Wraps a memory device context from creation to deletion. The constructor borrows a window's
 * context just long enough to create a compatible one and selects the bitmap into it; the
 * destructor undoes both steps.
 */
#include "windowing/boxes/mem_dc.h"

#include "windowing/boxes/gdi_error.h"

#include "core/log/log.h"

#include <sstream>

namespace gdi = platform::gdi;

namespace pui {

gdi::window_ref layer_window_handle = 0;

mem_dc::mem_dc(gdi::hbitmap bitmap) {
    const char* const name = "pui::mem_dc::mem_dc";
    const gdi::window_ref window = layer_window_handle;
    gdi::hdc screen = gdi::get_dc(window);
    if (!screen)
        raise_call_error_(name, "GetDC");
    hdc = gdi::create_compatible_dc(screen);
    if (!hdc) {
        // The cleanup call may overwrite the last error, so the code is saved and put back before
        // raising. Each failure path cleans up itself, because no destructor runs when a
        // constructor throws.
        unsigned code = gdi::get_last_error();
        gdi::release_dc(window, screen);
        gdi::set_last_error(code);
        raise_call_error_(name, "CreateCompatibleDC");
    }
    previous = gdi::select_object(hdc, bitmap);
    if (!previous) {
        unsigned code = gdi::get_last_error();
        gdi::delete_dc(hdc);
        gdi::release_dc(window, screen);
        gdi::set_last_error(code);
        raise_call_error_(name, "SelectObject");
    }
    if (gdi::release_dc(window, screen) != 1) {
        unsigned code = gdi::get_last_error();
        gdi::select_object(hdc, previous);
        gdi::delete_dc(hdc);
        gdi::set_last_error(code);
        raise_call_error_(name, "ReleaseDC");
    }
}

mem_dc::~mem_dc() {
    // GDI allows a bitmap in only one context at a time, so it is freed here for the next.
    if (previous)
        gdi::select_object(hdc, previous);
    if (!gdi::delete_dc(hdc)) {
        std::ostringstream text;
        text << "pui::mem_dc::~mem_dc"
             << "DeleteDC error= " << gdi::get_last_error();
        log_error_line(text.str(), "pui");
    }
}

} // namespace pui
