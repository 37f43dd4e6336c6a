// Images: the sources of image boxes, snapshots of composed boxes, 3D
// renderings, cover pictures and textures.
//
// An image is immutable once made; every operation that changes pixels makes
// a new one. Images are used by one thread at a time.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/image/image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pui {

using image_status = platform::image::status;

struct image {
    struct color {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };

    image() = default;
    image(const image&) = delete;
    image& operator=(const image&) = delete;
    virtual ~image();

    virtual unsigned width() const = 0;
    virtual unsigned height() const = 0;
    // Replaces `out` with width x height x 4 bytes red, green, blue, alpha
    // (straight alpha), rows from the BOTTOM row up (an OpenGL texture).
    virtual void pixels(std::vector<std::uint8_t>& out) const = 0;
};

bool operator==(const image::color& a, const image::color& b);
bool operator!=(const image::color& a, const image::color& b);

// The one implementation: a platform bitmap with the status of the last
// operation made on it.
struct image_win : image {
    image_win(std::string path, platform::image::bitmap bitmap, image_status status);

    unsigned width() const override;  // 0 when the bitmap could not be made
    unsigned height() const override; // 0 when the bitmap could not be made
    void pixels(std::vector<std::uint8_t>& out) const override;

    std::string path; // the file it was loaded from; empty otherwise
    platform::image::bitmap bitmap;
    mutable image_status last_status;
};

// {x, y, width, height} in pixels from the top-left.
struct pixel_rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Loads a PNG, JPEG, GIF or BMP file. Throws std::runtime_error "unable to
// load the image" on any failure, a missing file included.
std::shared_ptr<image> load_image(const std::string& path);
// A size in pixels: the largest a picture is shown at, or its own.
using picture_size = platform::image::picture_size;
// The same for a picture from outside the program (a book's cover, a
// picture the user chooses, a user's picture from the server): decoded in
// the confined picture helper, within its limits, never in the program,
// and within `box`, the largest size the caller shows it at (a larger
// picture comes at the largest size that fits, in proportion; a PNG or
// JPEG shrinks while it is decoded). `own`, when given, gets the picture's
// own size as platform::image::load_outside_file tells it (0 x 0: not
// known).
std::shared_ptr<image> load_outside_image(const std::string& path, const picture_size& box,
                                          picture_size* own = nullptr);

// A width x height opaque picture of one colour. The fourth byte of every
// pixel is trunc(alpha x 255) but the format ignores it.
std::shared_ptr<image> make_color_image(const image::color& color, unsigned width, unsigned height,
                                        float alpha);

// A width x height picture from `rgba` (4 bytes a pixel, straight alpha,
// bottom row first); blank when `rgba` is empty. A buffer of the wrong size
// gives a blank picture whose status is invalid_parameter.
std::shared_ptr<image> make_pixel_image(const std::vector<std::uint8_t>& rgba, unsigned width,
                                        unsigned height);

// A copy of a GDI bitmap (premultiplied, per-pixel alpha kept).
std::shared_ptr<image> make_handle_image(platform::gdi::hbitmap bitmap);

// A width x height copy of the whole picture, bicubic.
std::shared_ptr<image> scale_image(const image& picture, unsigned width, unsigned height);

// Writes the picture as PNG for a ".png" path, as JPEG for ".jpg" and for any
// other extension (PNG when no JPEG encoder exists). A failure is logged,
// kept in the image's status and returned.
image_status save_image(const image& picture, const std::string& path);

// Draws `source` of the picture into `destination` of the device context,
// multiplying alpha by `alpha`; with a key colour, pixels of exactly that
// colour become transparent. A failure is kept in the image's status and
// returned.
image_status draw_image(const image& picture, const image::color* key, platform::gdi::hdc dc,
                        const pixel_rect& destination, float alpha, const pixel_rect& source);

// As draw_image; with a key colour and a key alpha other than 0 the key
// colour's pixels keep their colour and get the alpha trunc(255 x key_alpha).
image_status draw_image_keyed(const image& picture, const image::color* key, platform::gdi::hdc dc,
                              const pixel_rect& destination, float alpha, float key_alpha,
                              const pixel_rect& source);

} // namespace pui
