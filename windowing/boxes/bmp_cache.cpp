/*
 * Makes and owns one screen-compatible GDI bitmap, passing both public constructors through a
 * private one that takes the number of rows really stored, and numbers each picture with a stamp
 * from a process-wide counter.
 */
#include "windowing/boxes/bmp_cache.h"

#include "windowing/boxes/gdi_error.h"
#include "windowing/boxes/mem_dc.h"

#include <atomic>
#include <sstream>

namespace gdi = platform::gdi;

namespace pui {

namespace {

std::uint64_t next_stamp_() {
    static std::atomic<std::uint64_t> last{0};
    // Atomic, so that caches made on different threads still get different stamps; the first one
    // is 1.
    return ++last;
}

} // namespace

bmp_cache::bmp_cache(std::int32_t width_, std::int32_t height_, alike_rows)
    : bmp_cache(width_, height_, 1) {
    one_row = true;
}

bmp_cache::bmp_cache(std::int32_t width_, std::int32_t height_)
    : bmp_cache(width_, height_, height_) {}

bmp_cache::bmp_cache(std::int32_t width_, std::int32_t height_, std::int32_t rows)
    : width(width_), height(height_), stamp(next_stamp_()) {
    const char* const name = "pui::bmp_cache::bmp_cache";
    // Tests the picture's height and not the rows, so a one-row cache of height 0 is refused too.
    if (width == 0 || height == 0) {
        std::ostringstream text;
        text << name << " bad parameters "
             << " w=" << width << " h=" << height;
        raise_gdi_error_(text.str(), "bad parameters");
    }
    const gdi::window_ref window = layer_window_handle;
    gdi::hdc screen = gdi::get_dc(window);
    if (!screen)
        raise_call_error_(name, "GetDC");
    bitmap = gdi::create_compatible_bitmap(screen, width, rows);
    // Read before release_dc, which could replace the error code.
    unsigned code = gdi::get_last_error();
    gdi::release_dc(window, screen);
    if (!bitmap) {
        std::ostringstream text;
        text << name << "CreateCompatibleBitmap error= " << code << " w=" << width
             << " h=" << height;
        raise_gdi_error_(text.str(), "CreateCompatibleBitmap error");
    }
}

bmp_cache::~bmp_cache() {
    if (bitmap)
        gdi::delete_object(bitmap);
}

void bmp_cache::redrawn() {
    stamp = next_stamp_();
}

bool delete_gdi_object(gdi::hbitmap handle) {
    return gdi::delete_object(handle);
}

} // namespace pui
