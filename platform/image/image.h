// Image stand-in (the GDI+ bitmap services): load PNG, JPEG, GIF and BMP
// files, convert, scale, draw with an alpha factor and a colour key, and save
// through encoders chosen by MIME type.
//
// A bitmap holds 4 bytes per pixel in the order blue, green, red, alpha, rows
// TOP-DOWN (row 0 is the top row), stride = width * 4. Its format says how to
// read the fourth byte: `rgb32` ignores it (the pixel is opaque), `argb32`
// holds straight (not premultiplied) colour, `pargb32` premultiplied colour.
// Loaded files come as `pargb32`, which is also the layout of platform::gdi
// bitmaps, of cairo's ARGB32 surfaces and of layered-window buffers.
//
// Every operation returns a status; nothing fails silently. The text of the
// last failure on the calling thread (the decoder's own message, the errno
// text of a file operation) is kept for logging in last_error_text().
#pragma once

#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::image {

// Status values (the numbers GDI+ uses for the same outcomes). A status must
// be read: a caller that ignores one on purpose says why.
enum class [[nodiscard]] status : int{
    ok = 0,
    generic_error = 1,
    invalid_parameter = 2,
    out_of_memory = 3,
    not_implemented = 6,
    win32_error = 7,
    file_not_found = 10,
    value_overflow = 11,
    access_denied = 12,
    unknown_image_format = 13,
};
const char* status_name(status s);
// The detail of the last failure on this thread; empty after a success-only run.
const std::string& last_error_text();

enum class pixel_format { rgb32, argb32, pargb32 };

struct bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    pixel_format format = pixel_format::pargb32;
    std::vector<std::uint8_t> pixels;

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) {
        return pixels.data() + static_cast<std::size_t>(y) * stride +
               static_cast<std::size_t>(x) * 4;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * stride +
               static_cast<std::size_t>(x) * 4;
    }
};

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

enum class interpolation {
    nearest,
    bilinear, // the default of drawing
    bicubic,  // scaling; widened when shrinking, so it also averages
};

struct draw_options {
    // Multiplies every pixel's alpha (the alpha element of a colour matrix).
    float alpha = 1.0f;
    // Pixels whose red, green and blue equal this colour exactly become
    // transparent (a colour key whose low and high colour are the same).
    const color* key = nullptr;
    interpolation filter = interpolation::bilinear;
};

// A blank (all bytes 0) bitmap.
status create(int width, int height, pixel_format format, bitmap& out);
// Wraps caller bytes (4 per pixel, B G R A, top-down, `stride` bytes a row).
status create_from(const std::uint8_t* data, int width, int height, int stride, pixel_format format,
                   bitmap& out);

// Loads a PNG, JPEG, GIF (first frame) or BMP file as `pargb32`; also an
// SVG picture, plain or packed with gzip, drawn at its own size, no larger
// than a page's SVG pictures may be (platform/html/pictures/svg_source.h):
// a larger one is refused with `out_of_memory` before librsvg is given it.
// Decoded in the program's process, for the program's own pictures: a
// picture from outside is loaded with load_outside_file.
status load_file(const std::string& path, bitmap& out);
// The size a PNG, GIF or JPEG picture's header gives, read without decoding
// anything; false for other kinds, a damaged header or a zero size.
bool header_size(const void* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// The most pixels a picture loaded from memory may have (a 8000 x 6000
// photograph fits); a larger one is refused from its header with
// `out_of_memory`, before its pixels are decoded.
constexpr std::uint64_t max_image_pixels = 50ull * 1000 * 1000;

// The same from bytes in memory (SVG pictures within the same bounds).
// With `fit_width` and `fit_height` above 0 a picture larger than that box
// is decoded at the largest size that fits in it, keeping its proportions
// (never larger than itself): the decoder is told the size before any
// pixel is decoded, so that a JPEG decodes at the smaller size and the
// picture kept needs no more than the box.
status load_memory(const void* data, std::size_t size, bitmap& out, int fit_width = 0,
                   int fit_height = 0);

// A picture's size in pixels.
struct picture_size {
    int width = 0;
    int height = 0;
};

// Loads a picture that comes from outside the program (a book's cover, a
// picture a user chooses, a user's picture from the server) as load_memory
// loads its bytes within the box `fit_width` x `fit_height`, but decoded in
// the picture helper (platform/pictures/picture_helper.h), within its
// limits of time and memory and confined: a picture that makes the decoder
// run away costs the helper, not the program. The box is the largest size
// the caller shows the picture at: a PNG or JPEG larger than it shrinks
// while it is decoded, so that a camera's photograph of 24 M pixels costs
// the helper little more than its box, where decoded whole it would run
// past the helper's limits. 0 x 0 decodes the picture whole. The file is
// read by the program (no larger than max_outside_file_bytes:
// `out_of_memory`); a picture past the helper's limits is a
// `generic_error`. `own`, when given, is the picture's own size: as its
// header gives it (PNG, GIF, JPEG), else the size decoded when the picture
// came whole (inside the box on both sides), else 0 x 0 (not known).
status load_outside_file(const std::string& path, bitmap& out, int fit_width = 0,
                         int fit_height = 0, picture_size* own = nullptr);
constexpr std::uint64_t max_outside_file_bytes = 128ull << 20;

// A copy in another format.
status convert(const bitmap& in, pixel_format format, bitmap& out);
// Premultiplied BGRA bytes, top-down, width * 4 per row.
status to_premultiplied_bgra(const bitmap& in, std::vector<std::uint8_t>& out);

// A width x height copy of the whole picture (format argb32 for argb32
// pictures, otherwise pargb32), filtered in premultiplied space.
status scale(const bitmap& in, int width, int height, bitmap& out,
             interpolation filter = interpolation::bicubic);

// Draws `src_rect` of `src` into `dst_rect` of the target, source over
// destination, after keying, resampling (when the sizes differ) and the alpha
// factor. Source pixels outside the picture count as transparent; the
// destination is clipped to the target. A rectangle with a negative size is
// an invalid parameter; an empty one draws nothing.
status draw(const bitmap& src, rect src_rect, bitmap& target, rect dst_rect,
            const draw_options& options);
// The same into the bitmap selected into a GDI memory device context.
status draw(const bitmap& src, rect src_rect, gdi::hdc target, rect dst_rect,
            const draw_options& options);
// The same into a GDI bitmap.
status draw(const bitmap& src, rect src_rect, gdi::bitmap& target, rect dst_rect,
            const draw_options& options);

// Replaces every pixel of a GDI bitmap with one opaque colour at the alpha
// factor, premultiplied: what drawing an `rgb32` picture of that colour over
// the whole of the bitmap leaves when the bitmap was blank, without making
// or reading the picture. A non-finite alpha is an invalid parameter (as it
// is to draw) and leaves the bitmap as it was.
status fill(gdi::bitmap& target, const color& c, float alpha);

// A copy of a GDI bitmap (premultiplied) as a `pargb32` bitmap.
status from_gdi(const gdi::bitmap& in, bitmap& out);

// Encoders.
struct encoder {
    std::string mime_type; // "image/png", "image/jpeg", ...
    std::string format;    // the codec's own short name
};
std::vector<encoder> encoders();
// False when no encoder has exactly this MIME type.
bool find_encoder(const std::string& mime_type, encoder& out);
// Encodes with the encoder's default settings. JPEG drops the alpha channel:
// the picture is laid on white (its clear parts white, half-clear ones
// blended with it).
status encode(const bitmap& in, const std::string& mime_type, std::vector<std::uint8_t>& out);
// Encodes and writes a file; a file that could not be completed is removed.
status save_file(const bitmap& in, const std::string& path, const std::string& mime_type);

// Test support: hides (or shows again) the encoder of a MIME type.
void hide_encoder(const std::string& mime_type, bool hidden);

} // namespace platform::image
