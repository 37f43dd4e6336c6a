/*
 * Mirrors a box in screen pixels and records what changed. An update looks up the box's geometry
 * through the layout, converts its visible rectangle to pixels, compares the result with the
 * values kept from earlier updates and turns the differences into change bits before it stores the
 * new values. The box itself is not held: element() finds it in the layout by id on each call, so
 * a primitive follows its id from one tree to the next.
 */
#include "windowing/boxes/primitive.h"

#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/notus_layout.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace pui {

namespace {

// Cuts at every `sep`, dropping empty pieces.
template <class F> void split_(const std::string& text, char sep, F&& each) {
    std::string::size_type start = 0;
    // A separator at the very end leaves start equal to the size; that round finds an empty piece
    // and moves start past the size, which ends the loop.
    while (start <= text.size()) {
        std::string::size_type end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            each(text.substr(start, end - start));
        start = end + 1;
    }
}

// Callers add and subtract in 64 bits so that extreme coordinates cannot overflow; the result is
// held to the nearest 32-bit limit here.
std::int32_t clamp32_(long long v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

std::map<std::string, std::string> parse_style_params(const std::string& style) {
    std::map<std::string, std::string> out;
    // "a:b:c;d;" gives a the value b and d an empty value: parts after the second are ignored. A
    // repeated name keeps its last value, and a piece of colons alone adds nothing.
    split_(style, ';', [&](const std::string& piece) {
        std::string name, value;
        int n = 0;
        split_(piece, ':', [&](const std::string& sub) {
            if (n == 0)
                name = sub;
            else if (n == 1)
                value = sub;
            ++n;
        });
        if (n > 0)
            out[name] = value;
    });
    return out;
}

primitive_base::primitive_base(std::string id_, notus_layout* layout_, bool whole_world_)
    : id(std::move(id_)), layout(layout_), whole_world(whole_world_) {}

primitive_base::~primitive_base() = default;

box_variant primitive_base::element() const {
    if (id == "$$root")
        return layout->root;
    auto found = layout->index.find(id);
    return found == layout->index.end() ? box_variant() : found->second;
}

pui::world_params primitive_base::world_params() const {
    if (whole_world)
        return get_world_params(layout->root, nullptr);
    box_variant e = element();
    return get_world_params(layout->root, element_of(e));
}

void primitive_base::update(const box_variant& e) {
    const pui::element* el = element_of(e);
    if (!el)
        throw std::runtime_error("pui, no box for the primitive " + id);
    const box_attributes& a = el->attributes;
    callbacks = a.callbacks;
    pass_mouse = a.pass_mouse;
    changes = 0;

    const pui::world_params w = world_params();
    const window_geometry g = find_window_geometry(layout->root, id);
    const scale_function& s = layout->scale;
    const pixel_point p1 = to_pixel_point({w.clip_x, w.clip_y}, g, s);
    const pixel_point p2 =
        to_pixel_point({w.clip_x + w.clip_width, w.clip_y + w.clip_height}, g, s);
    std::int32_t new_width = clamp32_(std::llabs(static_cast<long long>(p2.x) - p1.x));
    std::int32_t new_height = clamp32_(std::llabs(static_cast<long long>(p2.y) - p1.y));
    std::int32_t new_x = p1.x;
    // p1 is the lower left corner and pixel y grows downward, so a corner at 100 with a height of
    // 20 puts the top at 80.
    std::int32_t new_y = clamp32_(static_cast<long long>(p1.y) - new_height);

    // The corner-to-corner size can differ by a pixel from the converted clip
    // size; the fixed flags say which edge keeps its pixel.
    const std::int32_t pw = layout->to_pixels(w.clip_width);
    const std::int32_t ph = layout->to_pixels(w.clip_height);
    // With corners 101 apart, a converted width of 100 and x at 10, a bottom left that is not
    // fixed keeps x at 10; if only the top right is not fixed, x becomes 11 and the right edge
    // stays at 111. With both fixed the width stays 101.
    if (new_width != pw) {
        if (!a.bottom_left.x_fixed) {
            new_width = pw;
        } else if (!a.top_right.x_fixed) {
            new_x = clamp32_(static_cast<long long>(new_x) + new_width - pw);
            new_width = pw;
        }
    }
    if (new_height != ph) {
        if (!a.bottom_left.y_fixed) {
            new_height = ph;
        } else if (!a.top_right.y_fixed) {
            new_y = clamp32_(static_cast<long long>(new_y) + new_height - ph);
            new_height = ph;
        }
    }
    if (new_width < 0)
        new_width = 0;
    if (new_height < 0)
        new_height = 0;

    // The world length of one pixel.
    const float k = 1.0f / s(1.0f);

    if (new_width != width || new_height != height)
        changes |= size_changed;
    if (std::fabs(world.clip_width - w.clip_width) >= k ||
        std::fabs(world.clip_height - w.clip_height) >= k)
        changes |= clip_resized;
    if (std::fabs(world.clip_x - w.clip_x) >= k || std::fabs(world.clip_y - w.clip_y) >= k)
        changes |= clip_moved;
    if (std::fabs(world.offset_x - w.offset_x) >= k || std::fabs(world.offset_y - w.offset_y) >= k)
        changes |= offset_changed;
    if (new_x != x || new_y != y)
        changes |= moved;

    if (std::fabs(alpha - a.alpha) > FLT_EPSILON) {
        changes |= look_changed;
        alpha = a.alpha;
    }
    if (visible != a.visible) {
        changes |= look_changed | visibility_changed;
        visible = a.visible;
    }
    if (style != a.style) {
        style = a.style;
        changes |= look_changed;
        params.clear();
        if (!style.empty())
            params = parse_style_params(style);
    }

    // Differences too small to set one of these bits are still measured against the older
    // remembered world, so slow drift adds up instead of being lost.
    if (changes & world_mask)
        world = w;
    x = new_x;
    y = new_y;
    width = new_width;
    height = new_height;
}

window_frame_ref primitive_base::window() {
    return {};
}

bool primitive_base::mouse(const mouse_event& e) {
    // The callback also hears events for which this returns false.
    if (const auto& slot = std::get<mouse_slot>(callbacks))
        slot(e);
    return visible && !pass_mouse;
}

void primitive_base::notify_model() {}

void primitive_base::notify_rendered_() const {
    if (const auto& slot = std::get<rendered_slot>(callbacks))
        slot(id);
}

} // namespace pui
