// What windows show: the content of layered windows, and the invalid
// region and paint cycle of framed ones.
#include "platform/win/window_api.h"

#include <cstring>

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

// Gives a layered window a new picture, place or opacity in one call. The checks come before the
// first write to the record, so a refused call leaves the old picture and rectangle as they were.
// Without a source the earlier picture stays, which is why a window that never had one is refused.
bool update_layered_window(hwnd window, hdc, const point* dest, const size* sz,
                           const pixel_view* source, const point* source_point, std::uint32_t,
                           const blend_function* blend, unsigned flags) {
    auto* r = find_or_fail_(window);
    if (!r)
        return false;
    if (!r->is_layered()) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    size new_size{r->rc.width(), r->rc.height()};
    if (sz)
        new_size = *sz;
    if (new_size.cx <= 0 || new_size.cy <= 0) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    if (source) {
        point sp = source_point ? *source_point : point{};
        // The part to show must lie wholly inside the source: a width of 100 taken from x 30 needs
        // a source at least 130 wide.
        if (!source->pixels || sp.x < 0 || sp.y < 0 || sp.x + new_size.cx > source->width ||
            sp.y + new_size.cy > source->height ||
            (source->stride != 0 && source->stride < source->width * 4)) {
            set_last_error(error_invalid_parameter);
            return false;
        }
        r->content_w = new_size.cx;
        r->content_h = new_size.cy;
        // Address of the first pixel shown, at 4 bytes a pixel: source point (2, 3) with a stride
        // of 400 is 3 * 400 + 2 * 4 = 1208 bytes in.
        const std::uint8_t* first =
            source->pixels + static_cast<std::size_t>(sp.y) * source->stride + sp.x * 4;
        // An opaque window has its alpha bytes rewritten, which must not happen in the caller's
        // pixels, so it takes the copying path even when the source could be shared.
        if (source->keep && !(flags & ulw_opaque)) {
            // Pixels that stay unchanged are shown where they are: a window
            // of the screen's size would otherwise hold a second copy of
            // its picture for as long as it shows.
            r->shared_pixels = source->keep;
            r->shared_content = first;
            r->shared_stride = source->stride;
            std::vector<std::uint8_t>().swap(r->pixels);
        } else {
            // Every byte is copied below: no clearing first.
            r->pixels.resize(static_cast<std::size_t>(new_size.cx) * new_size.cy * 4);
            // Copied row by row, because the copy is packed while the source's rows may be longer
            // than the part shown.
            for (int yy = 0; yy < new_size.cy; ++yy)
                std::memcpy(&r->pixels[static_cast<std::size_t>(yy) * new_size.cx * 4],
                            first + static_cast<std::size_t>(yy) * source->stride,
                            static_cast<std::size_t>(new_size.cx) * 4);
            if (flags & ulw_opaque)
                for (std::size_t i = 3; i < r->pixels.size(); i += 4)
                    r->pixels[i] = 255;
            r->shared_pixels.reset();
            r->shared_content = nullptr;
        }
        r->has_content = true;
    } else if (!r->has_content) {
        set_last_error(error_invalid_parameter);
        return false;
    }
    // Set anew by each successful call: one without ulw_alpha or blend puts the window back to
    // 255.
    r->constant_alpha = (blend && (flags & ulw_alpha)) ? blend->source_constant_alpha : 255;
    rect rc = r->rc;
    if (dest)
        rc = rect{dest->x, dest->y, dest->x + new_size.cx, dest->y + new_size.cy};
    else
        rc = rect{rc.left, rc.top, rc.left + new_size.cx, rc.top + new_size.cy};
    if (!(rc == r->rc)) {
        r->rc = rc;
        // The restored rectangle follows, so that a later sw_restore does not bring back the place
        // from before this call.
        r->normal_rc = rc;
        current_backend().on_geometry(*r);
    }
    current_backend().on_content(*r);
    return true;
}

// ====================================================================== painting
bool invalidate_rect(hwnd window, const rect*, bool erase) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    invalidate_(r, erase);
    return true;
}

// Clears the whole invalid state whatever rectangle is passed, and drops an erase still owed with
// it.
bool validate_rect(hwnd window, const rect*) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    r->invalid = false;
    r->erase_pending = false;
    return true;
}

// Leaves the invalid mark set, so the paint is still due afterwards; begin_paint or validate_rect
// clears it. A null out asks only whether there is something to paint.
bool get_update_rect(hwnd window, rect* out, bool erase) {
    auto* r = desktop::find(window);
    if (!r || !r->invalid) {
        if (out)
            *out = rect{};
        return false;
    }
    if (out)
        *out = r->invalid_rc;
    if (erase && r->erase_pending) {
        // Cleared before the message, so that a handler asking again does not start a second
        // erase.
        r->erase_pending = false;
        call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(window), 0);
    }
    return true;
}

hdc begin_paint(hwnd window, paint_struct* ps) {
    auto* r = desktop::find(window);
    if (!r || !ps)
        return nullptr;
    // The window's handle doubles as its device context, so end_paint has nothing to release.
    ps->dc = reinterpret_cast<hdc>(window);
    ps->paint = r->invalid ? r->invalid_rc : rect{};
    ps->erase = false;
    if (r->erase_pending) {
        r->erase_pending = false;
        // A result of 0 means the background was not erased, and the painter is told to do it.
        ps->erase = call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(ps->dc), 0) == 0;
        // The erase handler may have destroyed the window; the old record must not be used.
        r = desktop::find(window);
        if (!r)
            return nullptr;
    }
    r->invalid = false;
    return ps->dc;
}

bool end_paint(hwnd window, const paint_struct*) {
    return desktop::find(window) != nullptr;
}

bool update_window(hwnd window) {
    auto* r = desktop::find(window);
    if (!r)
        return false;
    // A window that is not on the screen keeps its invalid mark, so its paint is put off and not
    // lost.
    if (r->invalid && desktop::shown_on_screen(*r))
        call_proc(r, wm_paint, 0, 0);
    return true;
}

} // namespace platform::win
