// GDI stand-in: 32-bit bitmaps, memory device contexts, copies and alpha
// blending.
//
// Every bitmap here is 32 bits per pixel with premultiplied alpha, the bytes
// of a pixel in memory being blue, green, red, alpha (a Windows 32-bit DIB).
// Rows are stored TOP-DOWN: row 0 is the top row of the picture and row y
// starts at byte y * stride. Code that thinks in bottom-up DIB rows indexes
// row (height - 1 - y).
//
// Handles behave as GDI's: a bitmap is created, selected into at most one
// memory device context at a time, and deleted with delete_object once it is
// no longer selected. Failing calls return a null handle, false or 0 and leave
// an error code for get_last_error (per thread). Tests make any call fail on
// purpose with fail_next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::gdi {

// Error codes as get_last_error reports them (the values Windows uses).
constexpr unsigned error_success = 0;
constexpr unsigned error_invalid_handle = 6;
constexpr unsigned error_not_enough_memory = 8;
constexpr unsigned error_invalid_parameter = 87;

// A 32-bit premultiplied BGRA pixel buffer, rows top-down (see above).
struct bitmap {
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row, always width * 4
    std::vector<std::uint8_t> pixels;

    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride;
    }
    // The four bytes B, G, R, A of the pixel at (x, y), counted from the top-left.
    std::uint8_t* pixel(int x, int y) { return row(y) + x * 4; }
    const std::uint8_t* pixel(int x, int y) const { return row(y) + x * 4; }
};

struct device_context;

using hbitmap = bitmap*;
using hdc = device_context*;
// The window whose device context is asked for; 0 stands for the screen.
using window_ref = std::uintptr_t;

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Raster operation of bit_blt: a plain copy.
constexpr unsigned srccopy = 0x00CC0020;

// Blend function of alpha_blend.
constexpr std::uint8_t ac_src_over = 0x00;
constexpr std::uint8_t ac_src_alpha = 0x01;
struct blend_function {
    std::uint8_t blend_op = ac_src_over;
    std::uint8_t blend_flags = 0;
    std::uint8_t source_constant_alpha = 255;
    std::uint8_t alpha_format = ac_src_alpha;
};

// Device context of a window (or of the screen for 0): the template that
// compatible contexts and bitmaps are made from. It has no pixels of its own
// here. Released with release_dc.
hdc get_dc(window_ref window);
// 1 when released, 0 when the context is not a window context of `window`.
int release_dc(window_ref window, hdc dc);

// A memory device context; a 1 x 1 stock bitmap is selected into it at first.
// `dc` may be null (the screen).
hdc create_compatible_dc(hdc dc);
// Deletes a memory device context; the bitmap selected into it becomes free.
bool delete_dc(hdc dc);

// A width x height bitmap, every byte 0 (transparent). Both sizes must be
// positive. `dc` may be null (the screen).
hbitmap create_compatible_bitmap(hdc dc, int width, int height);
// The same without a device context (a DIB section of 32 bits).
hbitmap create_bitmap(int width, int height);
// Deletes a bitmap that is not selected into a device context. The stock
// bitmap is never deleted (true without effect).
bool delete_object(hbitmap bmp);
// The 1 x 1 bitmap that a new memory device context holds.
hbitmap stock_bitmap();

// Selects `bmp` into the memory context `dc`; returns the bitmap it replaced,
// or null on failure (also when `bmp` is selected into another context).
hbitmap select_object(hdc dc, hbitmap bmp);
// The bitmap now selected into `dc` (null for window contexts).
hbitmap current_bitmap(hdc dc);

// Copies a w x h block from (sx, sy) of `src` to (x, y) of `dst`. Only
// `srccopy` is supported. Parts falling outside either bitmap are skipped.
[[nodiscard]] bool bit_blt(hdc dst, int x, int y, int w, int h, hdc src, int sx, int sy,
                           unsigned rop);

// Blends the source rectangle onto the destination rectangle (stretching by
// nearest pixel when the sizes differ). The source rectangle must lie inside
// the source bitmap; the destination is clipped to its bitmap. With
// `ac_src_alpha` the source is premultiplied and, per channel c with a the
// source alpha after the constant alpha k was applied:
//     s = k == 255 ? src : (src * k + 127) / 255
//     dst = s + (dst * (255 - a) + 127) / 255        (saturated at 255)
// without it: dst = (src * k + dst * (255 - k) + 127) / 255, alpha included.
[[nodiscard]] bool alpha_blend(hdc dst, int x, int y, int w, int h, hdc src, int sx, int sy, int sw,
                               int sh, blend_function blend);

// Fills a rectangle (clipped to the bitmap) with one premultiplied pixel.
[[nodiscard]] bool fill_rect(hdc dc, rect area, std::uint8_t blue, std::uint8_t green,
                             std::uint8_t red, std::uint8_t alpha);

// Metrics of the font selected into a device context, which here is always
// the system font: the desktop's "Sans" at 10 points on a 96 dpi screen,
// measured through pango. Pixels, rounded up.
struct text_metrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
};
bool get_text_metrics(hdc dc, text_metrics& out);

unsigned get_last_error();
void set_last_error(unsigned code);

// Test support.
enum class operation {
    get_dc,
    release_dc,
    create_compatible_dc,
    delete_dc,
    create_compatible_bitmap,
    create_bitmap,
    delete_object,
    select_object,
    bit_blt,
    alpha_blend,
    fill_rect,
    get_text_metrics,
};
// The next `times` calls of `op` fail with `error_code` (any thread).
void fail_next(operation op, unsigned error_code, int times = 1);
// Drops every pending injected failure.
void clear_failures();
// Device contexts and bitmaps that exist now (the stock bitmap excluded).
std::size_t live_objects();

} // namespace platform::gdi
