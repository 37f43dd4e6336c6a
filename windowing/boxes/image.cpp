/*
 * Makes, loads, converts, saves and draws pictures, wrapping a platform bitmap and a status in one
 * image type. A failed load throws, while the other makers return a picture whose status tells of
 * the failure. Work on a given picture first borrows its bitmap, or rebuilds one from its pixels,
 * and then writes the outcome back into that picture's mutable status, const or not. Pixel buffers
 * run from the bottom row up as red, green, blue, alpha, while bitmaps run from the top down with
 * blue first, so both directions of conversion flip rows and swap red with blue.
 */
#include "windowing/boxes/image.h"

#include "core/log/log.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace pui {

namespace img = platform::image;

namespace {

std::shared_ptr<image_win> make_(std::string path, img::bitmap b, image_status s) {
    return std::make_shared<image_win>(std::move(path), std::move(b), s);
}

// The picture as a platform bitmap: the image's own for our implementation,
// otherwise rebuilt from its pixels.
const img::bitmap* bitmap_of_(const image& picture, img::bitmap& scratch) {
    // The result is borrowed: it points into `picture` or into `scratch`, so both must outlive its
    // use.
    if (auto* win = dynamic_cast<const image_win*>(&picture))
        return &win->bitmap;
    std::vector<std::uint8_t> rgba;
    picture.pixels(rgba);
    auto tmp = make_pixel_image(rgba, picture.width(), picture.height());
    // The cast holds because make_pixel_image builds its result through make_, and the bitmap can
    // be moved out because nobody else holds `tmp`.
    scratch = std::move(static_cast<image_win&>(*tmp).bitmap);
    return &scratch;
}

// A picture of another implementation has no status field, so its outcome reaches the caller only
// through a return value or a resulting picture.
void record_(const image& picture, image_status s) {
    if (auto* win = dynamic_cast<const image_win*>(&picture))
        win->last_status = s;
}

img::rect rect_(const pixel_rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127, and 1.0 gives 255. Values above 1 stop
// at 255.
std::uint8_t alpha_byte_(float alpha) {
    double v = std::trunc(static_cast<double>(alpha) * 255.0);
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 instead of
    // reaching the cast.
    if (!(v > 0))
        return 0;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// The MIME type of the encoder for a path, by its extension (case-sensitive).
std::string mime_for_(const std::string& path) {
    std::string::size_type name = path.find_last_of("/\\");
    std::string::size_type dot = path.rfind('.');
    std::string ext;
    // A dot counts only after the last separator: in "a.b/c" the dot is at 1 and the slash at 3,
    // so there is no extension.
    if (dot != std::string::npos && (name == std::string::npos || dot > name))
        ext = path.substr(dot);
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg")
        return "image/jpeg";
    // Reached for anything but the two exact spellings, ".PNG" and no extension included. Only
    // here is the encoder looked up; ".jpg" gets the JPEG type unasked.
    img::encoder e;
    if (!img::find_encoder("image/jpeg", e))
        return "image/png";
    return "image/jpeg";
}

} // namespace

image::~image() = default;

bool operator==(const image::color& a, const image::color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool operator!=(const image::color& a, const image::color& b) {
    return !(a == b);
}

image_win::image_win(std::string path_, img::bitmap bitmap_, image_status status)
    : path(std::move(path_)), bitmap(std::move(bitmap_)), last_status(status) {}

unsigned image_win::width() const {
    return bitmap.empty() ? 0 : static_cast<unsigned>(bitmap.width);
}

unsigned image_win::height() const {
    return bitmap.empty() ? 0 : static_cast<unsigned>(bitmap.height);
}

// `out` stays empty when there is no bitmap or the conversion fails, so callers must check its
// size before indexing. The conversion replaces the recorded status; an empty bitmap leaves it as
// it was.
void image_win::pixels(std::vector<std::uint8_t>& out) const {
    out.clear();
    if (bitmap.empty())
        return;
    img::bitmap straight;
    image_status s = img::convert(bitmap, img::pixel_format::argb32, straight);
    last_status = s;
    if (s != image_status::ok)
        return;
    const int w = straight.width, h = straight.height;
    // The cast comes first so that the product is not computed in int: 30000 x 30000 x 4 is 3.6
    // billion, beyond a 32-bit int.
    out.resize(static_cast<std::size_t>(w) * h * 4);
    std::uint8_t* o = out.data();
    for (int y = h - 1; y >= 0; --y) {
        // The start of each row is asked for afresh, so the loop does not depend on rows lying
        // directly one after another.
        const std::uint8_t* p = straight.pixel(0, y);
        for (int x = 0; x < w; ++x, p += 4, o += 4) {
            o[0] = p[2];
            o[1] = p[1];
            o[2] = p[0];
            o[3] = p[3];
        }
    }
}

namespace {

// Shared by both loaders, which differ only in `load`. It is called before this returns, so the
// lambdas may capture their arguments by reference.
template <class Load>
std::shared_ptr<image> loaded_(const std::string& path, const char* function, const Load& load) {
    img::bitmap b;
    image_status s = load(b);
    if (s != image_status::ok) {
        // The exception carries a fixed text, so the path, status and platform error are logged
        // before the throw.
        log_line line("pui");
        line << function << ": " << path << " status=" << static_cast<int>(s) << " "
             << img::last_error_text();
        line.flush_error();
        throw std::runtime_error("unable to load the image");
    }
    return make_(path, std::move(b), s);
}

} // namespace

std::shared_ptr<image> load_image(const std::string& path) {
    return loaded_(path, "pui::load_image",
                   [&path](img::bitmap& out) { return img::load_file(path, out); });
}

std::shared_ptr<image> load_outside_image(const std::string& path, const picture_size& box,
                                          picture_size* own) {
    return loaded_(path, "pui::load_outside_image", [&](img::bitmap& out) {
        return img::load_outside_file(path, out, box.width, box.height, own);
    });
}

std::shared_ptr<image> make_color_image(const image::color& color, unsigned width, unsigned height,
                                        float alpha) {
    img::bitmap b;
    image_status s =
        img::create(static_cast<int>(width), static_cast<int>(height), img::pixel_format::rgb32, b);
    if (s == image_status::ok) {
        const std::uint8_t a = alpha_byte_(alpha);
        for (int y = 0; y < b.height; ++y) {
            std::uint8_t* p = b.pixel(0, y);
            for (int x = 0; x < b.width; ++x, p += 4) {
                p[0] = color.blue;
                p[1] = color.green;
                p[2] = color.red;
                p[3] = a;
            }
        }
    }
    return make_({}, std::move(b), s);
}

std::shared_ptr<image> make_pixel_image(const std::vector<std::uint8_t>& rgba, unsigned width,
                                        unsigned height) {
    img::bitmap b;
    image_status s = img::create(static_cast<int>(width), static_cast<int>(height),
                                 img::pixel_format::argb32, b);
    // An empty buffer is no error: the picture keeps the status of its creation.
    if (s != image_status::ok || rgba.empty())
        return make_({}, std::move(b), s);
    // The loop below reads exactly width x height x 4 bytes, so any other size must stop here; 2 x
    // 3 pixels need 24.
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        log_line line("pui");
        line << "pui::make_pixel_image"
             << ": " << rgba.size() << " bytes for " << width << "x" << height;
        line.flush_error();
        return make_({}, std::move(b), image_status::invalid_parameter);
    }
    const std::uint8_t* in = rgba.data();
    for (int i = 0; i < b.height; ++i) {
        // The first input row lands at the bottom: with height 3, i = 0 writes row 2. This undoes
        // the flip in image_win::pixels, so a round trip keeps the picture upright.
        std::uint8_t* p = b.pixel(0, b.height - 1 - i);
        for (int x = 0; x < b.width; ++x, p += 4, in += 4) {
            p[0] = in[2];
            p[1] = in[1];
            p[2] = in[0];
            p[3] = in[3];
        }
    }
    return make_({}, std::move(b), s);
}

std::shared_ptr<image> make_handle_image(platform::gdi::hbitmap bitmap) {
    img::bitmap b;
    // A null handle is never dereferenced; it becomes an invalid_parameter status.
    image_status s = bitmap ? img::from_gdi(*bitmap, b) : image_status::invalid_parameter;
    return make_({}, std::move(b), s);
}

// Width and height scale independently, so 200 x 100 made 50 x 50 is squeezed. The same status
// goes to the source and to the result.
std::shared_ptr<image> scale_image(const image& picture, unsigned width, unsigned height) {
    img::bitmap scratch;
    const img::bitmap* src = bitmap_of_(picture, scratch);
    img::bitmap out;
    image_status s = img::create(static_cast<int>(width), static_cast<int>(height),
                                 img::pixel_format::argb32, out);
    if (s == image_status::ok) {
        img::draw_options o;
        o.filter = img::interpolation::bicubic;
        s = img::draw(*src, {0, 0, src->width, src->height}, out,
                      {0, 0, static_cast<int>(width), static_cast<int>(height)}, o);
    }
    record_(picture, s);
    return make_({}, std::move(out), s);
}

image_status save_image(const image& picture, const std::string& path) {
    img::bitmap scratch;
    const img::bitmap* src = bitmap_of_(picture, scratch);
    std::string mime = mime_for_(path);
    image_status s = img::save_file(*src, path, mime);
    record_(picture, s);
    if (s != image_status::ok) {
        log_line line("pui");
        line << "pui::save_image"
             << ": " << path << " " << mime << " status=" << static_cast<int>(s) << " "
             << img::last_error_text();
        line.flush_error();
    }
    return s;
}

image_status draw_image(const image& picture, const image::color* key, platform::gdi::hdc dc,
                        const pixel_rect& destination, float alpha, const pixel_rect& source) {
    img::bitmap scratch;
    const img::bitmap* src = bitmap_of_(picture, scratch);
    img::draw_options plain;
    // An alpha within FLT_EPSILON of 1 is passed as exactly 1.
    plain.alpha = std::fabs(alpha - 1.0f) > FLT_EPSILON ? alpha : 1.0f;
    image_status s;
    if (!key) {
        s = img::draw(*src, rect_(source), dc, rect_(destination), plain);
    } else if (destination.width == 0 || destination.height == 0) {
        s = image_status::ok; // nothing to draw
    } else {
        // The keyed, resized picture first, then that picture at the alpha.
        img::color k{key->red, key->green, key->blue};
        img::bitmap tmp;
        // Pixels of the key colour must become transparent in the intermediate picture, and rgb32
        // ignores its fourth byte, so that format is replaced by one with alpha.
        img::pixel_format f =
            src->format == img::pixel_format::rgb32 ? img::pixel_format::pargb32 : src->format;
        s = img::create(destination.width, destination.height, f, tmp);
        if (s == image_status::ok) {
            img::draw_options keyed;
            keyed.key = &k;
            keyed.filter = img::interpolation::bicubic;
            s = img::draw(*src, rect_(source), tmp, {0, 0, destination.width, destination.height},
                          keyed);
        }
        // The intermediate already has the destination's size, so resizing happens once, in the
        // keyed draw. `alpha` is set only for this second draw, so it is not applied twice.
        if (s == image_status::ok)
            s = img::draw(tmp, {0, 0, tmp.width, tmp.height}, dc, rect_(destination), plain);
    }
    record_(picture, s);
    return s;
}

image_status draw_image_keyed(const image& picture, const image::color* key, platform::gdi::hdc dc,
                              const pixel_rect& destination, float alpha, float key_alpha,
                              const pixel_rect& source) {
    // A key alpha of 0 means fully transparent key pixels, which draw_image already does with a
    // key. Past this point `key` is not null.
    if (!key || !(std::fabs(key_alpha) > FLT_EPSILON))
        return draw_image(picture, key, dc, destination, alpha, source);
    std::vector<std::uint8_t> rgba;
    picture.pixels(rgba);
    const std::uint8_t a = alpha_byte_(key_alpha);
    // Compares straight-alpha colours and replaces the alpha instead of multiplying it: a key
    // alpha of 0.5 gives 127 whatever the pixel had. The edit is made in a copy, so `picture`
    // keeps its pixels.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] == key->red && rgba[i + 1] == key->green && rgba[i + 2] == key->blue)
            rgba[i + 3] = a;
    auto keyed = make_pixel_image(rgba, picture.width(), picture.height());
    // The key is already worked into the pixels, so none is passed on.
    image_status s = draw_image(*keyed, nullptr, dc, destination, alpha, source);
    // The draw recorded its status in the temporary picture, so it is copied to the caller's.
    record_(picture, s);
    return s;
}

} // namespace pui
