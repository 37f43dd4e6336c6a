/*
 * Blends the layers of one window into a picture and a mask of mouse input, and turns both into
 * what the X server needs. set_layers fixes the area, damage collects what changed, and compose
 * redraws that part; convert and the two mask methods then read the result. The area and the
 * damage are in screen coordinates, while compose returns, and convert takes, window coordinates.
 * The layers are kept as plain pointers, so the records must live until set_layers replaces them.
 */
#include "platform/win/x11/x11_surface.h"

#include <algorithm>
#include <cstring>

#include "platform/image/pixel_ops.h"
#include "platform/win/layer_blend.h"

namespace platform::win::x11 {
namespace {

bool empty(const rect& r) {
    return r.width() <= 0 || r.height() <= 0;
}

rect unite(const rect& a, const rect& b) {
    // An empty rectangle must add nothing: (0,0,0,0) joined with (100,100,200,200) would otherwise
    // stretch to (0,0,200,200).
    if (empty(a))
        return b;
    if (empty(b))
        return a;
    return rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

rect intersect(const rect& a, const rect& b) {
    rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return empty(r) ? rect{} : r;
}

} // namespace

bool surface::set_layers(std::vector<const window_record*> layers) {
    rect around;
    for (const auto* l : layers)
        around = unite(around, layered_content_rect(*l));
    // The new layers are kept even when the result is false, but then nothing is marked as
    // damaged: a changed order within the same area shows only after a call to damage.
    layers_ = std::move(layers);
    if (empty(around) || around == area_)
        return false;
    area_ = around;
    const auto n = static_cast<std::size_t>(area_.width()) * area_.height();
    bgra_.assign(n * 4, 0);
    input_.assign(n, 0);
    damage_all();
    return true;
}

void surface::shift(int dx, int dy) {
    area_.left += dx;
    area_.right += dx;
    area_.top += dy;
    area_.bottom += dy;
    // Pending damage is in screen coordinates and has to move along; the composed pixels are
    // relative to the area and stay valid.
    if (damaged()) {
        damage_.left += dx;
        damage_.right += dx;
        damage_.top += dy;
        damage_.bottom += dy;
    }
}

void surface::damage(rect screen) {
    // Damage grows as one rectangle around all changes, clipped to the area so that compose never
    // indexes outside the buffers.
    damage_ = intersect(unite(damage_, screen), area_);
}

void surface::damage_all() {
    damage_ = area_;
}

rect surface::compose() {
    rect region = damage_;
    damage_ = rect{};
    if (empty(region))
        return rect{};
    const int w = area_.width();
    for (int y = region.top; y < region.bottom; ++y) {
        const auto row = static_cast<std::size_t>(y - area_.top) * w + (region.left - area_.left);
        // Layers blend over what is there and the input mask only grows by maximum, so both must
        // start from zero or old content would remain.
        std::memset(&bgra_[row * 4], 0, static_cast<std::size_t>(region.width()) * 4);
        std::memset(&input_[row], 0, static_cast<std::size_t>(region.width()));
    }
    picture_view view{bgra_.data(), w, area_.height(), point{area_.left, area_.top}};
    for (const auto* l : layers_) {
        blend_layered(view, *l, region);
        if (l->is_mouse_transparent())
            continue;
        // A layer the mouse passes through is drawn but skipped here, so the layers below it keep
        // the input. The alpha lookup takes coordinates relative to the layer's own window, hence
        // the subtraction.
        rect c = intersect(layered_content_rect(*l), region);
        rect lw = desktop::screen_window_rect(*l);
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                auto& in = input_[static_cast<std::size_t>(y - area_.top) * w + (x - area_.left)];
                in = static_cast<std::uint8_t>(
                    std::max<int>(in, desktop::layered_alpha_at(*l, x - lw.left, y - lw.top)));
            }
    }
    // With the area at (100,50), the screen region (110,60,130,80) becomes (10,10,30,30).
    return rect{region.left - area_.left, region.top - area_.top, region.right - area_.left,
                region.bottom - area_.top};
}

void surface::convert(rect region, bool compositing, std::uint8_t* out, int stride) const {
    const int w = area_.width();
    for (int y = region.top; y < region.bottom; ++y) {
        const std::uint8_t* s = &bgra_[(static_cast<std::size_t>(y) * w + region.left) * 4];
        std::uint8_t* d = out + static_cast<std::size_t>(y - region.top) * stride;
        if (compositing) {
            std::memcpy(d, s, static_cast<std::size_t>(region.width()) * 4);
            continue;
        }
        for (int x = region.left; x < region.right; ++x, s += 4, d += 4) {
            const std::uint8_t a = s[3];
            // Alpha 127 is cut to zeros, 128 is kept. A premultiplied 64 at alpha 128 is about
            // half intensity, and is written as that at full opacity.
            if (a < opaque_enough) {
                std::memset(d, 0, 4);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                d[c] = image::unpremultiply(s[c], a);
            d[3] = 255;
        }
    }
}

std::vector<rect> surface::bounding_rects(bool compositing) const {
    const int w = area_.width();
    const int least = compositing ? 1 : opaque_enough;
    return mask_rects(w, area_.height(), [&](int x, int y) {
        return bgra_[(static_cast<std::size_t>(y) * w + x) * 4 + 3] >= least;
    });
}

std::vector<rect> surface::input_rects(bool compositing) const {
    const int w = area_.width();
    return mask_rects(w, area_.height(), [&](int x, int y) {
        const auto i = static_cast<std::size_t>(y) * w + x;
        // Without compositing the pixel must also pass the threshold of bounding_rects, because
        // the others are not part of the window.
        return input_[i] > 0 && (compositing || bgra_[i * 4 + 3] >= opaque_enough);
    });
}

} // namespace platform::win::x11
