#include "platform/html/pictures/raster_picture.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/pictures/svg_bytes.h"
#include "platform/image/image.h"
#include "platform/pictures/picture_helper.h"

#include <cstdint>

namespace platform::html {

bool image_header_size(const std::string& b, litehtml::size& size) {
    std::uint32_t w = 0, h = 0;
    if (!platform::image::header_size(b.data(), b.size(), w, h) || w > 100000 || h > 100000)
        return false;
    size.width = static_cast<int>(w);
    size.height = static_cast<int>(h);
    return true;
}

cairo_surface_t* decode_image(const std::string& bytes, int fit_width, int fit_height,
                              pictures::picture_budget* budget, bool* later) {
    // An SVG picture is drawn as svg_picture draws it, at the size it is
    // shown, not by the image loader at a size of its own.
    if (may_be_svg(bytes))
        return nullptr;
    pictures::helper_answer decoded =
        pictures::decode_in_helper(bytes, fit_width, fit_height, budget);
    if (later)
        *later = decoded.may_draw_later;
    if (!decoded.surface && !decoded.no_picture)
        warn("pictures: a picture is not drawn: " + decoded.why);
    return decoded.surface;
}

} // namespace platform::html
