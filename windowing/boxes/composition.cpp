#include "windowing/boxes/composition.h"

#include "windowing/boxes/color_primitive.h"
#include "windowing/boxes/gdi_error.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/image_primitive.h"
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/web_primitive.h"
#include "windowing/boxes/window_primitive.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace gdi = platform::gdi;

namespace pui {

namespace {

// The group box of a group primitive; null when its box is of another kind.
const group_box* group_box_of_(const group_primitive& g) {
    box_variant e = g.element();
    auto* box = std::get_if<ref<group_box>>(&e);
    return box ? box->get() : nullptr; // the tree keeps the box alive
}

// Calls `each` with the views entry of every child of a group box that has
// one, in child order, until it returns true; true when one did.
template <class F> bool any_child_entry_(const group_primitive& g, F&& each) {
    const group_box* box = group_box_of_(g);
    if (!box)
        return false;
    const auto& views = g.layout->views;
    for (const auto& child : box->children) {
        auto found = views.find(child.id);
        if (found != views.end() && each(found->second))
            return true;
    }
    return false;
}

bool has_own_window_(primitive_base& p) {
    return static_cast<bool>(p.window());
}

// The rule of image, colour and web entries.
bool bitmap_contributes_(primitive_base& p) {
    return !has_own_window_(p) && composed_of(p);
}

bool bitmap_needs_recompose_(primitive_base& p) {
    if (has_own_window_(p))
        return false;
    const std::uint32_t c = p.changes;
    // A hidden box without a picture adds nothing to its group's picture:
    // only the pass in which it has just become hidden changes that picture.
    if (!p.visible && !composed_of(p) && !(c & primitive_base::visibility_changed))
        return false;
    return (c & primitive_base::look_changed) ||
           (p.visible && (c & (primitive_base::offset_changed | primitive_base::clip_resized)));
}

std::uint8_t constant_alpha_(float alpha) {
    double v = std::trunc(static_cast<double>(alpha) * 255.0);
    if (!(v > 0))
        return 0;
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

} // namespace

primitive_base* entry_primitive(const view_entry& entry) {
    return std::visit(
        [](const auto& p) -> primitive_base* {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, std::monostate>)
                return nullptr;
            else
                return p.get();
        },
        entry);
}

std::shared_ptr<bmp_cache> composed_of(const primitive_base& p) {
    return p.composed;
}

bool entry_contributes(const view_entry& entry) {
    primitive_base* p = entry_primitive(entry);
    if (!p)
        return false;
    switch (entry.index()) {
    case image_entry:
    case color_entry:
    case base_layer_entry:
    case web_entry:
        return bitmap_contributes_(*p);
    case group_entry: {
        auto& g = static_cast<group_primitive&>(*p);
        if (!g.is_virtual())
            return bitmap_contributes_(g);
        return any_child_entry_(g, [](const view_entry& e) { return entry_contributes(e); });
    }
    default:
        return false;
    }
}

bool entry_needs_recompose(const view_entry& entry) {
    primitive_base* p = entry_primitive(entry);
    if (!p)
        return false;
    switch (entry.index()) {
    case image_entry:
    case color_entry:
    case web_entry:
        return bitmap_needs_recompose_(*p);
    case group_entry: {
        auto& g = static_cast<group_primitive&>(*p);
        if (!g.is_virtual())
            return bitmap_needs_recompose_(g);
        // Each report is consumed, so that the same change of a virtual
        // group is not counted by two compositions.
        if (bitmap_needs_recompose_(g)) {
            g.changes = 0;
            return true;
        }
        if (g.recompose) {
            g.recompose = false;
            return true;
        }
        return any_child_entry_(g, [](const view_entry& e) { return entry_needs_recompose(e); });
    }
    default:
        return false;
    }
}

void blend_entry(group_primitive& target, const view_entry& entry) {
    primitive_base* p = entry_primitive(entry);
    if (!p)
        return;
    switch (entry.index()) {
    case image_entry:
    case color_entry:
    case web_entry:
        alpha_blend(*p, target, 1.0f);
        break;
    case group_entry:
        blend_group(target, static_cast<group_primitive&>(*p));
        break;
    default: // windows draw nothing here; the base layer is never blended
        break;
    }
}

void blend_group(group_primitive& target, group_primitive& group) {
    if (!group.is_virtual()) {
        alpha_blend(group, target, group.alpha);
        return;
    }
    any_child_entry_(group, [&](const view_entry& e) {
        blend_entry(target, e);
        return false;
    });
}

void alpha_blend(primitive_base& child, group_primitive& target, float alpha) {
    const std::shared_ptr<bmp_cache> source = composed_of(child);
    if (!source || has_own_window_(child) || !child.visible)
        return;
    const std::shared_ptr<bmp_cache>& bitmap = target.composed;
    if (!bitmap)
        return;
    // The child's place in the group's bitmap, cut to the group.
    std::int32_t dx = child.x - target.x;
    std::int32_t dy = child.y - target.y;
    if (dx >= target.width || dy >= target.height)
        return;
    std::int32_t sx = 0, sy = 0;
    if (dx < 0) {
        sx = -dx;
        dx = 0;
    }
    if (dy < 0) {
        sy = -dy;
        dy = 0;
    }
    if (child.width <= 0 || child.height <= 0 || sx >= child.width || sy >= child.height)
        return;
    std::int32_t w = child.width - sx;
    std::int32_t h = child.height - sy;
    if (dx + w > target.width)
        w = target.width - dx;
    if (dy + h > target.height)
        h = target.height - dy;
    if (bitmap->width - dx <= 0 || bitmap->height - dy <= 0)
        return;
    w = std::min({w, bitmap->width - dx, source->width - sx});
    h = std::min({h, bitmap->height - dy, source->height - sy});
    if (w <= 0 || h <= 0)
        return;

    gdi::blend_function blend;
    blend.blend_op = gdi::ac_src_over;
    blend.blend_flags = 0;
    blend.source_constant_alpha = constant_alpha_(alpha);
    blend.alpha_format = gdi::ac_src_alpha;
    mem_dc src(source->bitmap);
    mem_dc dst(bitmap->bitmap);
    // A picture of alike rows is its one row, drawn down the whole height.
    const std::int32_t source_y = source->one_row ? 0 : sy;
    const std::int32_t source_h = source->one_row ? 1 : h;
    if (!gdi::alpha_blend(dst.hdc, dx, dy, w, h, src.hdc, sx, source_y, w, source_h, blend)) {
        std::ostringstream text;
        text << "AlphaBlend error, id=" << child.id << " error=" << gdi::get_last_error()
             << " x=" << dx << " y=" << dy << " w=" << w << " h=" << h << " bc.w=" << source->width
             << " bc.h=" << source->height << " xsrc=" << sx << " ysrc=" << sy
             << " g_.bc.w=" << bitmap->width << " g_.bc.h=" << bitmap->height;
        raise_gdi_error_(text.str(), text.str());
    }
}

} // namespace pui
