#include "platform/html/pictures/raster_picture.h"

#include "platform/html/pictures/svg_bytes.h"
#include "platform/image/image.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform::html {

bool image_header_size(const std::string& b, litehtml::size& size) {
    std::uint32_t w = 0, h = 0;
    if (!platform::image::header_size(b.data(), b.size(), w, h) || w > 100000 || h > 100000)
        return false;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    return true;
}

cairo_surface_t* decode_image(const std::string& bytes, int fit_width, int fit_height) {
    // An SVG picture is drawn as svg_picture draws it, at the size it is
    // shown, not by the image loader at a size of its own.
    if (may_be_svg(bytes))
        return nullptr;
    auto picture = std::make_unique<platform::image::bitmap>();
    if (platform::image::load_memory(bytes.data(), bytes.size(), *picture, fit_width, fit_height) !=
        platform::image::status::ok)
        return nullptr;
    if (picture->format != platform::image::pixel_format::pargb32) {
        std::vector<std::uint8_t> bgra;
        if (platform::image::to_premultiplied_bgra(*picture, bgra) != platform::image::status::ok)
            return nullptr;
        picture->pixels = std::move(bgra);
        picture->stride = picture->width * 4;
        picture->format = platform::image::pixel_format::pargb32;
    }
    // Premultiplied B, G, R, A bytes are cairo's ARGB32 on this
    // (little-endian) machine: the surface draws from the decoded rows
    // themselves, which it frees with itself. A large picture is not
    // copied into fresh memory once more (fresh pages cost more than the
    // decoding itself).
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(picture->pixels.data(), CAIRO_FORMAT_ARGB32,
                                            picture->width, picture->height, picture->stride);
    static cairo_user_data_key_t rows;
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &rows, picture.get(), [](void* held) {
            delete static_cast<platform::image::bitmap*>(held);
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    picture.release(); // the surface's now
    return surface;
}

} // namespace platform::html
