/*
 * Works on trees whose nodes are `child_entry` pairs of an id and a `box_variant`, with
 * `element_of` giving the part that has the children. The searches recurse and take the first
 * match, a direct child before a deeper one. `clone_box` and `copy_element_` call each other down
 * the tree, while the `copy_` overloads supply the fields of each box kind. World rectangles go
 * the other way: `params_` climbs the parent pointers to the root and resolves the corners on the
 * way back. No result is cached, so a call sees the tree as it stands.
 */
#include "windowing/boxes/box_tree.h"

#include <cmath>
#include <set>
#include <stdexcept>

namespace pui {

namespace {

// Marks a match directly under the root while `find_parent_` recurses; `find_parent_entry` turns
// it into the empty id before returning.
const char* const root_label = "$$root$$";

// The entry of the parent of `id` below `current` (labelled `current_id`).
bool find_parent_(const std::string& current_id, const box_variant& current, const std::string& id,
                  child_entry& out) {
    const element* e = element_of(current);
    if (!e)
        return false;
    for (const auto& entry : e->children)
        if (entry.id == id) {
            out = {current_id, current};
            return true;
        }
    for (const auto& entry : e->children)
        if (find_parent_(entry.id, entry.box, id, out))
            return true;
    return false;
}

// The result points into the `children` of the owning element, so it is good only while that list
// is unchanged; `find_element_entry` hands out a copy instead.
const child_entry* find_entry_(const element* start, const std::string& id) {
    if (!start)
        return nullptr;
    for (const auto& entry : start->children)
        if (entry.id == id)
            return &entry;
    for (const auto& entry : start->children)
        if (const child_entry* found = find_entry_(element_of(entry.box), id))
            return found;
    return nullptr;
}

// Completes a copy made by `copy_` with the id and the cloned children. Entries with an empty box
// are dropped, so a clone can have fewer children than its source.
void copy_element_(const element& from, element& to) {
    to.id = from.id;
    to.children.clear();
    to.children.reserve(from.children.size());
    for (const auto& entry : from.children)
        if (!box_empty(entry.box))
            to.add_child(entry.id, clone_box(entry.box));
}

ref<color_box> copy_(const color_box& s) {
    return make_box<color_box>(s.attributes, s.color);
}

ref<image_box> copy_(const image_box& s) {
    auto c = make_box<image_box>(s.attributes, s.source, s.key_color, s.repeat, s.aspect_ratio);
    // Set apart because the constructor call does not pass it; a field forgotten in a `copy_`
    // overload would be lost from the clone.
    c->key_alpha = s.key_alpha;
    return c;
}

ref<window_box> copy_(const window_box& s) {
    auto c = make_box<window_box>(s.attributes, s.title);
    c->window_y = s.window_y;
    c->window_x = s.window_x;
    return c;
}

ref<base_layer> copy_(const base_layer& s) {
    auto c = make_box<base_layer>(s.attributes, s.source, s.key_color, s.repeat, s.aspect_ratio,
                                  s.title);
    c->key_alpha = s.key_alpha;
    c->window_y = s.window_y;
    c->window_x = s.window_x;
    c->icon = s.icon;
    return c;
}

ref<group_box> copy_(const group_box& s) {
    return make_box<group_box>(s.attributes, s.virtual_group);
}

ref<web_box> copy_(const web_box& s) {
    auto c = make_box<web_box>(s.attributes, s.page, s.active);
    // The record gets an object of its own, so that a change made through the clone does not reach
    // the source.
    if (s.pagination)
        c->pagination = std::make_shared<pagination_info::pagination>(*s.pagination);
    if (s.page_cut)
        c->page_cut = std::make_shared<page_cut_info::page_cut>(*s.page_cut);
    c->selection_flag = s.selection_flag;
    c->key_color = s.key_color;
    c->key_alpha = s.key_alpha;
    c->zoom = s.zoom;
    c->mouse_mode = s.mouse_mode;
    c->listener = s.listener;
    return c;
}

void clamp_(float& v) {
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(v >= 0) || !std::isfinite(v))
        v = 0.f;
}

// The root's corners count as world coordinates whatever their frame or units, and its clip is its
// whole rectangle.
world_params root_params_(const element& r) {
    world_params w;
    w.x = r.attributes.bottom_left.x;
    w.y = r.attributes.bottom_left.y;
    w.width = r.attributes.top_right.x - w.x;
    w.height = r.attributes.top_right.y - w.y;
    w.clip_x = w.x;
    w.clip_y = w.y;
    w.clip_width = w.width;
    w.clip_height = w.height;
    clamp_(w.clip_height);
    clamp_(w.height);
    clamp_(w.clip_width);
    clamp_(w.width);
    return w;
}

// A corner in world coordinates; `fallback` for a frame that gives no position.
world_point resolve_(const corner& c, const world_params& p, world_point fallback) {
    if (c.frame == 1)
        return {c.x, c.y};
    // Unit 1 is a fraction of the parent's extent: x = 0.5 in a parent at 10 with width 200 gives
    // 10 + 100 = 110. Otherwise x is a distance from the parent's corner: 5 gives 15.
    if (c.frame == 0)
        return {p.x + (c.x_unit == 1 ? c.x * p.width : c.x),
                p.y + (c.y_unit == 1 ? c.y * p.height : c.y)};
    return fallback;
}

world_params params_(const element& root, const element* e) {
    if (!e || !e->parent)
        return root_params_(root);
    const world_params p = params_(root, e->parent);
    // A bottom-left corner without a position lies at the origin; a top-right
    // one without a position falls on the bottom-left corner (no extent).
    world_point a = resolve_(e->attributes.bottom_left, p, {0.f, 0.f});
    world_point b = resolve_(e->attributes.top_right, p, a);
    world_params w;
    w.x = a.x;
    w.y = a.y;
    w.width = b.x - a.x;
    w.height = b.y - a.y;
    w.clip_x = a.x;
    w.clip_y = a.y;
    w.clip_width = w.width;
    w.clip_height = w.height;
    // Cuts the clip to the parent's clip. With a.x = 5, width 20 and a parent clip from 10 to 110,
    // the left cut gives clip_x = 10 and clip_width = 15. The right edge is tested with the uncut
    // 5 + 20, so the left cut is not counted twice.
    if (e->attributes.crop) {
        if (a.x < p.clip_x) {
            w.clip_width -= p.clip_x - a.x;
            w.clip_x = p.clip_x;
        }
        if (a.y < p.clip_y) {
            w.clip_height -= p.clip_y - a.y;
            w.clip_y = p.clip_y;
        }
        if (a.x + w.width > p.clip_x + p.clip_width)
            w.clip_width -= (a.x + w.width) - (p.clip_x + p.clip_width);
        if (a.y + w.height > p.clip_y + p.clip_height)
            w.clip_height -= (a.y + w.height) - (p.clip_y + p.clip_height);
    }
    // Clamping comes last because a box wholly outside the parent's clip leaves a negative clip
    // extent, which must end as 0.
    clamp_(w.clip_height);
    clamp_(w.height);
    clamp_(w.clip_width);
    clamp_(w.width);
    w.offset_x = a.x - p.x;
    w.offset_y = a.y - p.y;
    return w;
}

bool window_geometry_of_(const box_variant& box, window_geometry& out) {
    if (auto* w = std::get_if<ref<window_box>>(&box); w && *w) {
        const window_box& b = **w;
        // The position pairs the left x with the top y, so it describes the top-left corner.
        out = {b.window_x, b.window_y, b.attributes.bottom_left.x, b.attributes.top_right.y};
        return true;
    }
    if (auto* l = std::get_if<ref<base_layer>>(&box); l && *l) {
        const base_layer& b = **l;
        out = {b.window_x, b.window_y, b.attributes.bottom_left.x, b.attributes.top_right.y};
        return true;
    }
    return false;
}

} // namespace

element* find_element(const element* start, const std::string& id) {
    const child_entry* entry = find_entry_(start, id);
    return entry ? element_of(entry->box) : nullptr;
}

child_entry find_element_entry(const box_variant& root, const std::string& id) {
    const child_entry* entry = find_entry_(element_of(root), id);
    return entry ? *entry : child_entry{};
}

child_entry find_parent_entry(const box_variant& root, const std::string& id) {
    child_entry out;
    // The root itself is not tested, so asking for the parent of the root's own id ends here too,
    // unless a descendant shares that id.
    if (!find_parent_(root_label, root, id, out))
        throw std::runtime_error("pui, element parent not found: " + id);
    if (out.id == root_label)
        out.id.clear();
    return out;
}

std::string find_parent_id(const box_variant& root, const std::string& id) {
    return find_parent_entry(root, id).id;
}

box_variant clone_box(const box_variant& box) {
    return std::visit(
        [](const auto& p) -> box_variant {
            using ptr = std::decay_t<decltype(p)>;
            // A null ref gives a null ref of the same kind, so the variant keeps its alternative.
            if (!p)
                return ptr();
            auto copy = copy_(*p);
            copy_element_(*p, *copy);
            return copy;
        },
        box);
}

world_params get_world_params(const box_variant& root, const element* e) {
    const element* r = element_of(root);
    if (!r)
        return {};
    return params_(*r, e);
}

window_geometry find_window_geometry(const box_variant& root, const std::string& id) {
    const element* r = element_of(root);
    window_geometry g;
    if (!r)
        return g;
    std::set<std::string> seen;
    std::string current = id;
    // Only direct children of the root are looked up; another id ends the loop and leaves the
    // answer to the root. The set stops ids that lead back to one already visited.
    while (seen.insert(current).second) {
        const child_entry* entry = nullptr;
        for (const auto& c : r->children)
            if (c.id == current) {
                entry = &c;
                break;
            }
        if (!entry)
            break;
        if (window_geometry_of_(entry->box, g))
            return g;
        const element* e = element_of(entry->box);
        if (!e)
            break;
        current = e->parent ? e->parent_id : find_parent_id(root, current);
    }
    if (window_geometry_of_(root, g))
        return g;
    return {};
}

} // namespace pui
