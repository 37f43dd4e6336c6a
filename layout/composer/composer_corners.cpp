// Box attributes and corners of the element being composed.
//
// A corner is read from coordinate definitions (composer_coords.cpp) and
// the parent's world rectangle P: each coordinate becomes a value relative
// to the parent (in layout length or as a fraction of P) or, for the world
// frame, an absolute world position. Coordinates in the element's own frame
// ("self") are sized from the element's image once both corners are read.
#include "layout/composer/composer.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/number_text.h"
#include "layout/composer/box_lookup.h"
#include "windowing/uiproxy/image_proxy.h"

#include <boost/function/function_base.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace bat::bc {

namespace {

constexpr int relative_corner = 0;
constexpr int absolute_corner = 1;
constexpr std::int32_t length_unit = 0;
constexpr std::int32_t fraction_unit = 1;

bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

// One axis of a corner.
struct corner_axis {
    float& value;
    bool& fixed;
    std::int32_t& unit;
};

corner_axis axis_of_(pui::corner& c, int axis) {
    if (axis == 0)
        return {c.x, c.x_fixed, c.x_unit};
    return {c.y, c.y_fixed, c.y_unit};
}

// The position and extent of a world rectangle on one axis.
float start_of_(const pui::world_params& w, int axis) {
    return axis == 0 ? w.x : w.y;
}

float extent_of_(const pui::world_params& w, int axis) {
    return axis == 0 ? w.width : w.height;
}

// How an origin measures on an axis: from the near edge (left, bottom or
// none), the far edge (right, top), the centre, or the other axis' edges.
enum class origin_side { near_edge, far_edge, center, cross };

origin_side side_of_(int origin, int axis) {
    switch (origin) {
    case origin_right:
        return axis == 0 ? origin_side::far_edge : origin_side::cross;
    case origin_top:
        return axis == 1 ? origin_side::far_edge : origin_side::cross;
    case origin_center:
        return origin_side::center;
    case origin_bottom:
        return axis == 1 ? origin_side::near_edge : origin_side::cross;
    case origin_left:
        return axis == 0 ? origin_side::near_edge : origin_side::cross;
    default:
        return origin_side::near_edge;
    }
}

int read_int_(const std::string& text) {
    std::istringstream in(text);
    int n = 0;
    in >> n;
    return n;
}

std::shared_ptr<image_proxy> loaded_image_(const jj::xml::layout_pointer& image) {
    if (!image || image->tag.state != node_state::ready)
        return nullptr;
    return image->tag.image;
}

} // namespace

float composer::pixel_step_() const {
    if (scale.empty())
        throw boost::bad_function_call();
    return 1.0f / scale(1.0f);
}

bool composer::read_box_attributes(pui::box_attributes& attributes, bool size_from_descendants) {
    attributes.alpha = get_child_float(bcf_name("alpha"), node, attributes.alpha);
    attributes.crop = get_child_bool(bcf_name("crop"), node, attributes.crop);
    attributes.activate = get_child_bool(bcf_name("activate"), node, attributes.activate);
    attributes.force_window =
        get_child_bool(bcf_name("force_window"), node, attributes.force_window);
    attributes.visible = get_child_bool(bcf_name("visible"), node, attributes.visible);
    attributes.pass_mouse = !get_child_bool(bcf_name("trap_mouse"), node, !attributes.pass_mouse);
    attributes.callbacks = node->tag.callbacks;
    if (const auto* style = get_attribute(node, "style"))
        attributes.style = style->value;

    // Without corners the box covers its whole parent.
    attributes.bottom_left = {relative_corner, 0.f, true, fraction_unit, 0.f, true, fraction_unit};
    attributes.top_right = {relative_corner, 1.f, true, fraction_unit, 1.f, true, fraction_unit};
    jj::xml::layout_pointer bottom_left;
    jj::xml::layout_pointer top_right;
    if (auto corners = node->find_child(bcf_name("corners"))) {
        bottom_left = find_element(corners, bcf_name("point"), "name", "bottom-left");
        top_right = find_element(corners, bcf_name("point"), "name", "top-right");
    } else {
        bottom_left = node->find_child(bcf_name("bottom_left"));
        top_right = node->find_child(bcf_name("top_right"));
    }
    std::array<self_ref_pair, 2> self_refs{};
    if (bottom_left)
        attributes.bottom_left = read_point(bottom_left, self_refs[0]);
    if (top_right)
        attributes.top_right = read_point(top_right, self_refs[1]);
    if (!resolve_self_refs_(attributes, self_refs, size_from_descendants))
        return false;
    for (float* v : {&attributes.bottom_left.x, &attributes.bottom_left.y, &attributes.top_right.x,
                     &attributes.top_right.y})
        if (!std::isfinite(*v))
            *v = 0.f;
    return true;
}

pui::corner composer::read_point(const jj::xml::layout_pointer& point, self_ref_pair& self_refs) {
    auto nodes = point->select_children(bcf_name("coord"));
    if (nodes.empty()) {
        if (auto x = point->find_child(bcf_name("x")))
            nodes.push_back(x);
        if (auto y = point->find_child(bcf_name("y")))
            nodes.push_back(y);
    }
    corner_kind kind{relative_corner, false, id};
    pui::corner corner;
    bool found[2] = {false, false};
    for (const auto& n : nodes) {
        if (found[0] && found[1])
            break;
        // A definition with an `exp` child depends on other boxes: read it
        // again every time. Any other is read once and kept in the node.
        if (n->find_child(bcf_name("exp")))
            n->tag.coord_valid = false;
        if (reparse || !n->tag.coord_valid) {
            n->tag.coord = read_coord_def(n);
            n->tag.coord_valid = true;
        }
        const coord_def definition = n->tag.coord;
        const int axis = definition.axis == 1 ? 1 : 0;
        corner_axis c = axis_of_(corner, axis);
        c.value = axis == 0 ? resolve_x(definition, kind, self_refs)
                            : resolve_y(definition, kind, self_refs);
        c.fixed = definition.fixed;
        c.unit = definition.units == units_frac ? fraction_unit : length_unit;
        found[axis] = true;
    }
    if (!found[0] || !found[1])
        throw std::runtime_error(id + ": unable to find x or y coordintate");
    corner.frame = kind.kind;
    return corner;
}

void composer::set_frame_kind(int kind, corner_kind& record) {
    if (record.set && record.kind != kind)
        throw std::runtime_error(record.element_id +
                                 "different reference frames are not supported");
    record.kind = kind;
    record.set = true;
}

float composer::resolve_x(const coord_def& definition, corner_kind& kind,
                          self_ref_pair& self_refs) {
    return resolve_(0, definition, kind, self_refs);
}

float composer::resolve_y(const coord_def& definition, corner_kind& kind,
                          self_ref_pair& self_refs) {
    return resolve_(1, definition, kind, self_refs);
}

float composer::resolve_(int axis, const coord_def& definition, corner_kind& kind,
                         self_ref_pair& self_refs) {
    const float s = pixel_step_();
    const int frame = definition.frame;
    const bool pixels = definition.units == units_px;
    if (frame < frame_parent || frame > frame_element) {
        if (axis == 1)
            throw std::runtime_error(id + ": unsupported combination for y-coord");
        throw std::runtime_error(id + (pixels ? ": unsupported combination for x-coord in pixels"
                                              : ": unsupported combination for x-coord"));
    }
    if (pixels && frame == frame_world)
        throw std::runtime_error(
            id + ": unsupported combination, coord in pixels must be relative to parent");

    // The value: pixels as an integer, other units as a float.
    int n = 0;
    float v = 0.f;
    if (pixels) {
        n = read_int_(definition.value);
        if (n == -1) {
            // Minus half the width (height) of the element's first image,
            // the halving rounded as the layouts expect: W = 5 gives -1.
            const auto images = node->select_descendants(bcf_name("image"));
            if (!images.empty() && images.front()->tag.image) {
                const image_proxy& image = *images.front()->tag.image;
                const int w = static_cast<int>(axis == 0 ? image.width : image.height);
                n = (-w) / 2 - (-w) % 2;
            }
        }
    } else {
        v = vqm::frame::string_to_float(definition.value);
    }

    if (frame == frame_self) {
        self_refs[axis] = {true, definition};
        return 0.f;
    }
    if (frame == frame_world) {
        set_frame_kind(absolute_corner, kind);
        return v;
    }
    set_frame_kind(relative_corner, kind);

    const float pe = extent_of_(parent_params, axis);
    const origin_side side = side_of_(definition.origin, axis);
    if (frame == frame_parent) {
        if (pixels) {
            switch (side) {
            case origin_side::far_edge:
                return n * s + pe;
            case origin_side::center:
                return pe * 0.5f + n * s;
            case origin_side::cross:
                // Only x keeps the offset for the other axis' edges.
                return axis == 0 ? n * s : 0.f;
            default:
                return n * s;
            }
        }
        const bool frac = definition.units == units_frac;
        switch (side) {
        case origin_side::far_edge:
            return frac ? v + 1.0f : pe + v;
        case origin_side::center:
            return frac ? v + 0.5f : pe * 0.5f + v;
        case origin_side::cross:
            return 0.f;
        default:
            return v;
        }
    }

    // The element frame: measured from the referenced box's rectangle R.
    const pui::world_params r = referenced_params(root_box, parent, definition.ref_id);
    const float offset = start_of_(r, axis) - start_of_(parent_params, axis);
    const float re = extent_of_(r, axis);
    float from_edge = 0.f; // where the origin lies, relative to the parent's start
    switch (side) {
    case origin_side::far_edge:
        from_edge = re + offset;
        break;
    case origin_side::center:
        from_edge = re * 0.5f + offset;
        break;
    case origin_side::cross:
        if (!pixels || axis == 1)
            return 0.f;
        from_edge = offset; // x in pixels keeps the offset for the other axis' edges
        break;
    default:
        from_edge = offset;
        break;
    }
    if (pixels)
        return from_edge + n * s;
    if (definition.units == units_frac)
        return is_zero_(pe) ? 0.f : from_edge / pe + v;
    return from_edge + v;
}

bool composer::resolve_self_refs_(pui::box_attributes& attributes,
                                  std::array<self_ref_pair, 2>& self_refs,
                                  bool size_from_descendants) {
    self_ref_pair& bottom_left = self_refs[0];
    self_ref_pair& top_right = self_refs[1];
    if (bottom_left[0].present && top_right[0].present &&
        bottom_left[0].definition.origin != origin_center)
        throw std::runtime_error(id + ": undefined self reference for x");
    if (bottom_left[1].present && top_right[1].present &&
        bottom_left[1].definition.origin != origin_center)
        throw std::runtime_error(id + ": undefined self reference for y");

    bool any = false;
    bool any_frac = false;
    for (const auto& pair : self_refs)
        for (const auto& ref : pair)
            if (ref.present) {
                any = true;
                any_frac = any_frac || ref.definition.units == units_frac;
            }
    if (!any)
        return true;

    // The element's own size: its image, or the largest images inside it.
    float size[2] = {0.f, 0.f};
    if (!size_from_descendants) {
        if (auto image = loaded_image_(node->find_child(bcf_name("image")))) {
            size[0] = static_cast<float>(image->width);
            size[1] = static_cast<float>(image->height);
        }
    } else if (any_frac) {
        for (const auto& n : node->select_descendants(bcf_name("image")))
            if (auto image = loaded_image_(n)) {
                size[0] = std::max(size[0], static_cast<float>(image->width));
                size[1] = std::max(size[1], static_cast<float>(image->height));
            }
    }

    const float s = pixel_step_();
    // The extent a self reference gives on its own axis.
    auto extent_ = [&](const coord_def& d, int axis) {
        const float pe = extent_of_(parent_params, axis);
        switch (d.units) {
        case units_frac:
        case units_abs: {
            const float v = d.value.empty() ? 1.0f : vqm::frame::string_to_float(d.value);
            return d.units == units_frac ? size[axis] * s * v : v;
        }
        default: {
            const float scaled = scale(pe);
            return is_zero_(scaled) ? 0.f : read_int_(d.value) * pe / scaled;
        }
        }
    };

    // Places the self-sized coordinates of `target` at their extent from the
    // other corner: below and left of it (`sign` -1) or above and right (+1).
    auto derive = [&](const self_ref_pair& refs, pui::corner& target, pui::corner& other,
                      float sign) {
        for (int axis = 0; axis < 2; ++axis) {
            if (!refs[axis].present)
                continue;
            const coord_def& d = refs[axis].definition;
            const float e = extent_(d, axis);
            if (is_zero_(e))
                return false;
            const float pe = extent_of_(parent_params, axis);
            corner_axis t = axis_of_(target, axis);
            corner_axis o = axis_of_(other, axis);
            t.fixed = true;
            if (other.frame == absolute_corner) {
                target.frame = absolute_corner;
                t.value = o.value + sign * e;
                t.unit = o.unit;
            } else {
                target.frame = relative_corner;
                if (d.origin == origin_center) {
                    t.value = pe * 0.5f + sign * e * 0.5f;
                    t.unit = length_unit;
                } else if (o.unit == length_unit) {
                    t.value = o.value + sign * e;
                    t.unit = length_unit;
                } else {
                    t.value = is_zero_(pe) ? o.value : o.value + sign * e / pe;
                    t.unit = fraction_unit;
                }
            }
        }
        return true;
    };
    // Bottom-left first, from the top-right corner; then top-right from the
    // bottom-left corner as it now stands.
    return derive(bottom_left, attributes.bottom_left, attributes.top_right, -1.f) &&
           derive(top_right, attributes.top_right, attributes.bottom_left, 1.f);
}

} // namespace bat::bc
