// A primitive's finished pixels: one 32-bit premultiplied bitmap compatible
// with the screen, with its size. Always held through shared references, so
// that a window update in progress or an image made from it keeps an older
// bitmap alive while the primitive draws a new one.
#pragma once

#include "platform/gdi/gdi.h"

#include <cstdint>

namespace pui {

struct bmp_cache {
    // A width x height bitmap, every byte 0 (transparent). Throws
    // std::runtime_error "bad parameters" for a zero size, "GetDC error" or
    // "CreateCompatibleBitmap error" when GDI fails (after logging).
    bmp_cache(std::int32_t width, std::int32_t height);
    // A width x height picture whose rows are all alike, held as one row
    // (`one_row`): a box of one colour costs a row of pixels instead of a
    // bitmap of its size.
    struct alike_rows {};
    bmp_cache(std::int32_t width, std::int32_t height, alike_rows);
    bmp_cache(const bmp_cache&) = delete;
    bmp_cache& operator=(const bmp_cache&) = delete;
    ~bmp_cache(); // deletes the bitmap

    // A new stamp for a bitmap drawn again in place, after it was shown.
    void redrawn();

    platform::gdi::hbitmap bitmap = nullptr;
    std::int32_t width;
    std::int32_t height;
    // Set when `bitmap` is one row standing for all `height` rows.
    bool one_row = false;
    // Which picture the bitmap holds: unique to every bitmap made and to
    // every `redrawn`, so that an unchanged stamp means unchanged pixels.
    std::uint64_t stamp;

private:
    // A bitmap of `rows` rows for a width x height picture.
    bmp_cache(std::int32_t width, std::int32_t height, std::int32_t rows);
};

// DeleteObject on a stored handle; false when GDI refuses.
bool delete_gdi_object(platform::gdi::hbitmap handle);

} // namespace pui
