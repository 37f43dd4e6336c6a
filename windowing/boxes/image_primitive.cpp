#include "windowing/boxes/image_primitive.h"

#include "windowing/boxes/gdi_error.h"
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/notus_layout.h"

#include "core/text/text_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace gdi = platform::gdi;

namespace pui {

namespace {

const char* const generate_name = "pui::image_primitive::generate_image";

// The picture a source gives for a pixel size, and the flags that go with it.
struct source_query {
    std::shared_ptr<pui::image> picture;
    bool repeat = false;
    bool aspect_ratio = false;
};

const image_box* image_box_of_(const box_variant& e) {
    if (auto* i = std::get_if<ref<image_box>>(&e))
        return i->get();
    if (auto* b = std::get_if<ref<base_layer>>(&e))
        return b->get();
    return nullptr;
}

source_query query_(const box_variant& e, std::int32_t width, std::int32_t height) {
    const image_box* box = image_box_of_(e);
    if (!box)
        return {};
    return {box->source(static_cast<unsigned>(width), static_cast<unsigned>(height)), box->repeat,
            box->aspect_ratio};
}

// v + 0.5, truncated toward zero, kept inside 32 bits (0 for NaN).
std::int32_t r_(float v) {
    double t = std::trunc(static_cast<double>(v) + 0.5);
    if (!(t == t))
        return 0;
    t = std::min<double>(t, std::numeric_limits<std::int32_t>::max());
    t = std::max<double>(t, std::numeric_limits<std::int32_t>::min());
    return static_cast<std::int32_t>(t);
}

std::int32_t clamp_(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return std::max(lo, std::min(v, hi));
}

// The part of a picture of `size` pixels that shows when `visible` of a
// world extent `extent` shows: at least one pixel, at most the picture.
std::int32_t visible_pixels_(float visible, float extent, std::int32_t size) {
    if (!(extent > 0))
        return size;
    return clamp_(r_(visible / extent * static_cast<float>(size)), 1, size);
}

} // namespace

image_primitive::image_primitive(notus_layout* layout_, const std::string& id_)
    : primitive_base(id_, layout_, false) {}

image_primitive::image_primitive(notus_layout* layout_, const std::string& id_, bool whole_world_)
    : primitive_base(id_, layout_, whole_world_) {}

base_layer_primitive::base_layer_primitive(notus_layout* layout_, const std::string& id_)
    : image_primitive(layout_, id_, true) {}

void image_primitive::update(const box_variant& e) {
    primitive_base::update(e);
    source_query q = query_(e, width, height);
    if (q.picture != image || q.repeat != repeat || q.aspect_ratio != aspect_ratio)
        changes |= look_changed;
}

void image_primitive::prepare() {
    const box_variant e = element();
    // The source is asked at the size of the last pass: a source holding a
    // fixed picture gives the same object, and nothing is redrawn.
    source_query q = query_(e, width, height);
    const pui::element* el = element_of(e);
    const bool same = q.picture == image && q.repeat == repeat && q.aspect_ratio == aspect_ratio &&
                      el && float_equal(el->attributes.alpha, alpha);
    update(e);
    if (q.picture != image || q.repeat != repeat || q.aspect_ratio != aspect_ratio)
        changes |= look_changed;
    if (!(changes & (look_changed | size_changed)))
        return;
    image = std::move(q.picture);
    repeat = q.repeat;
    aspect_ratio = q.aspect_ratio;
    generate_image(!same);
    if (const auto& slot = std::get<rendered_slot>(el->attributes.callbacks))
        slot(id);
}

void image_primitive::generate_image(bool force) {
    const tiling previous = tiling_;
    tiling_.valid = false;
    if (width == 0 || height == 0 || (!visible && !std::get<rendered_slot>(callbacks))) {
        composed.reset();
        return;
    }
    if (!image) {
        composed.reset();
        return;
    }
    const auto iw = static_cast<std::int32_t>(std::min<unsigned>(
        image->width(), static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())));
    const auto ih = static_cast<std::int32_t>(std::min<unsigned>(
        image->height(), static_cast<unsigned>(std::numeric_limits<std::int32_t>::max())));
    if (iw == 0 || ih == 0) {
        composed.reset();
        return;
    }
    if (repeat)
        generate_tiles_(force, iw, ih, previous);
    else
        generate_single_(iw, ih);
}

void image_primitive::generate_tiles_(bool force, std::int32_t iw, std::int32_t ih,
                                      const tiling& previous) {
    const std::int32_t W = width, H = height;
    const pui::world_params& wp = world;
    const box_variant e = element();
    const image_box* box = image_box_of_(e);
    const image::color* key = box && box->key_color ? box->key_color.get() : nullptr;
    const float key_alpha = box ? box->key_alpha : 0.f;

    // Pixels cut away on the left and at the top of the box.
    const std::int32_t cut_x = std::max(0, layout->to_pixels(wp.clip_x - wp.x));
    const std::int32_t cut_y =
        std::max(0, layout->to_pixels((wp.y + wp.height) - (wp.clip_y + wp.clip_height)));

    auto found = params.find("repeat_direction");
    const std::string direction = found == params.end() ? std::string() : found->second;
    const bool vertical = direction == "vertical";
    const bool horizontal = direction == "horizontal";

    // Tile size: the picture's own, or with the aspect ratio the visible
    // fraction of the picture scaled to fill the box; along a direction in
    // which that does not fill the box the tile keeps the picture's size.
    std::int32_t tw = iw, th = ih;
    if (aspect_ratio) {
        const float t1 = static_cast<float>(visible_pixels_(wp.clip_width, wp.width, iw));
        const float t2 = static_cast<float>(visible_pixels_(wp.clip_height, wp.height, ih));
        const float fw = static_cast<float>(W), fh = static_cast<float>(H);
        float k = fw / fh <= t1 / t2 ? fw / t1 : fh / t2;
        if (vertical)
            k = fw / t1;
        if (horizontal)
            k = fh / t2;
        tw = r_(t1 * k);
        th = r_(t2 * k);
        if (tw < W)
            tw = iw;
        if (th < H)
            th = ih;
    }

    // Phase: the tiles stay anchored to the box's top-left corner when the
    // box is partly cut away. The tile is copied pixel for pixel, so the cut
    // is reduced modulo the tile (scaled or not).
    const std::int32_t rx = cut_x % tw;
    const std::int32_t ry = cut_y % th;

    if (tile && (tile->width != tw || tile->height != th))
        tile.reset();
    if (!tile || force) {
        tile = std::make_shared<bmp_cache>(tw, th);
        image_status s;
        {
            mem_dc dc(tile->bitmap);
            s = draw_image_keyed(*image, key, dc.hdc, {0, 0, tw, th}, alpha, key_alpha,
                                 {0, 0, iw, ih});
        }
        if (s != image_status::ok) {
            tile.reset(); // a blank tile must not be kept as the picture's
            const std::string text = draw_error_text_(generate_name, s);
            raise_gdi_error_(text, text);
        }
    }

    // The previous bitmap is reused where it was tiled the same way.
    const bool same_tiling = previous.valid && previous.tile_width == tw &&
                             previous.tile_height == th && previous.phase_x == cut_x &&
                             previous.phase_y == cut_y && previous.direction == direction;
    const bool reuse = !force && composed && same_tiling;
    std::int32_t cw = 0, ch = 0;
    if (reuse) {
        std::shared_ptr<bmp_cache> old = std::move(composed);
        composed = std::make_shared<bmp_cache>(W, H);
        cw = std::min(old->width, W);
        ch = std::min(old->height, H);
        {
            mem_dc from(old->bitmap);
            mem_dc to(composed->bitmap);
            if (!gdi::bit_blt(to.hdc, 0, 0, cw, ch, from.hdc, 0, 0, gdi::srccopy)) {
                std::ostringstream text;
                text << generate_name << " BitBlt error err=" << gdi::get_last_error()
                     << " oldw=" << cw << " oldh=" << ch << " bc.w=" << W << " bc.h=" << H;
                raise_gdi_error_(text.str(), text.str());
            }
        }
        if (cw == W && ch == H) {
            remember_tiling_(tw, th, cut_x, cut_y, direction);
            return;
        }
    } else {
        composed = std::make_shared<bmp_cache>(W, H);
    }

    // Along a direction that does not repeat, the picture shows once, from
    // the box's edge: what lies beyond the cut shows, nothing after it.
    std::int32_t FW = W, FH = H;
    if (vertical)
        FW = clamp_(tw - cut_x, 0, W);
    if (horizontal)
        FH = clamp_(th - cut_y, 0, H);
    const std::int32_t fw = tw - rx; // first column and row, after the phase
    const std::int32_t fh = th - ry;
    {
        mem_dc from(tile->bitmap);
        mem_dc to(composed->bitmap);
        for (std::int32_t y = 0; fw != 0 && fh != 0 && y < FH;) {
            const std::int32_t dh = std::min(H - y, y == 0 ? fh : th);
            const std::int32_t sy = y == 0 ? ry : 0;
            for (std::int32_t x = 0; x < FW;) {
                const std::int32_t dw = std::min(W - x, x == 0 ? fw : tw);
                const std::int32_t sx = x == 0 ? rx : 0;
                const bool copied = !force && x + dw <= cw && y + dh <= ch;
                if (!copied &&
                    !gdi::bit_blt(to.hdc, x, y, dw, dh, from.hdc, sx, sy, gdi::srccopy)) {
                    std::ostringstream text;
                    text << generate_name << " BitBlt error "
                         << "px=" << x << " py=" << y << " dw=" << dw << " dh=" << dh
                         << " sx=" << sx << " sy=" << sy << " bc.w=" << W << " bc.h=" << H;
                    raise_gdi_error_(text.str(), text.str());
                }
                x += dw;
            }
            y += dh;
        }
    }
    remember_tiling_(tw, th, cut_x, cut_y, direction);
    notify_rendered_();
}

void image_primitive::generate_single_(std::int32_t iw, std::int32_t ih) {
    const std::int32_t W = width, H = height;
    const pui::world_params& wp = world;
    composed.reset();
    if (wp.width == 0 || wp.height == 0)
        return;
    const box_variant e = element();
    const image_box* box = image_box_of_(e);
    const image::color* key = box && box->key_color ? box->key_color.get() : nullptr;
    const float key_alpha = box ? box->key_alpha : 0.f;

    composed = std::make_shared<bmp_cache>(W, H);
    // The visible part of the picture: the same fractions of the picture as
    // of the box, in picture pixels.
    const std::int32_t sw = visible_pixels_(wp.clip_width, wp.width, iw);
    const std::int32_t sh = visible_pixels_(wp.clip_height, wp.height, ih);
    const std::int32_t sx =
        clamp_(r_((wp.clip_x - wp.x) / wp.width * static_cast<float>(iw)), 0, iw - sw);
    const std::int32_t sy = clamp_(r_(((wp.y + wp.height) - (wp.clip_y + wp.clip_height)) /
                                      wp.height * static_cast<float>(ih)),
                                   0, ih - sh);

    pixel_rect destination{0, 0, W, H};
    if (aspect_ratio) {
        // Fit inside, centred.
        const float fw = static_cast<float>(W), fh = static_cast<float>(H);
        const float k = fw / fh <= static_cast<float>(sw) / static_cast<float>(sh)
                            ? fw / static_cast<float>(sw)
                            : fh / static_cast<float>(sh);
        const std::int32_t dw = r_(static_cast<float>(sw) * k);
        const std::int32_t dh = r_(static_cast<float>(sh) * k);
        destination = {dw < W ? (W - dw) / 2 : 0, dh < H ? (H - dh) / 2 : 0, dw, dh};
    }
    {
        mem_dc dc(composed->bitmap);
        const image_status s =
            draw_image_keyed(*image, key, dc.hdc, destination, alpha, key_alpha, {sx, sy, sw, sh});
        if (s != image_status::ok) {
            const std::string text = draw_error_text_(generate_name, s);
            raise_gdi_error_(text, text);
        }
    }
    notify_rendered_();
}

void image_primitive::remember_tiling_(std::int32_t tw, std::int32_t th, std::int32_t cut_x,
                                       std::int32_t cut_y, const std::string& direction) {
    tiling_.valid = true;
    tiling_.tile_width = tw;
    tiling_.tile_height = th;
    tiling_.phase_x = cut_x;
    tiling_.phase_y = cut_y;
    tiling_.direction = direction;
}

} // namespace pui
