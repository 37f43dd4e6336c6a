/*
 * Copies pixel rows between memory and cairo ARGB32 surfaces, which do the PNG encoding and
 * decoding; rows go one by one because the two sides may space them differently.
 */
#include "platform/html/document/png_file.h"

#include <cairo.h>

#include <cstring>

namespace platform::html {

bool write_png(const bitmap_view& bitmap, const std::string& path) {
    if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0)
        return false;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bitmap.height; ++y)
        memcpy(dst + static_cast<size_t>(y) * stride,
               bitmap.pixels + static_cast<size_t>(y) * bitmap.stride,
               static_cast<size_t>(bitmap.width) * 4);
    // Cairo must be told that its pixels were written directly, or it may use stale contents.
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

bool read_png(const std::string& path, owned_bitmap& out) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface, not null, so the status decides; `out` is left
    // untouched.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_t* argb = s;
    // An opaque PNG may load as RGB24; painting it onto a new ARGB32 surface gives the pixel
    // layout the copy below relies on.
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
        argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                          cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    cairo_surface_flush(argb);
    out.width = cairo_image_surface_get_width(argb);
    out.height = cairo_image_surface_get_height(argb);
    // Rows are packed without padding: a 3 by 2 image takes 24 bytes, its second row starting at
    // byte 12.
    out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
    const unsigned char* src = cairo_image_surface_get_data(argb);
    int stride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < out.height; ++y)
        memcpy(out.pixels.data() + static_cast<size_t>(y) * out.width * 4,
               src + static_cast<size_t>(y) * stride, static_cast<size_t>(out.width) * 4);
    // Without a conversion `argb` is `s` itself, to be released only once.
    if (argb != s)
        cairo_surface_destroy(argb);
    cairo_surface_destroy(s);
    return true;
}

} // namespace platform::html
