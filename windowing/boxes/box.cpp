/*
 * Builds and links the tree of boxes and compares page contents. A parent's list holds a counted
 * reference to each child, while the child points back with a plain pointer, which has to be
 * cleared when its entry is replaced or the parent is destroyed. Linking and unlinking work on any
 * kind of box through element_of, which gives the common base.
 */
#include "windowing/boxes/box.h"

#include <stdexcept>

namespace pui {

namespace {

// Locations that differ only in the kind of slash name the same page; the
// slashes themselves still count, so "a/b" and "ab" stay different.
std::string forward_slashes_(std::string s) {
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// For kind 0, "a\b" equals "a/b"; any other kind holds page text, where a backslash is content, so
// the comparison is exact.
bool same_text_(std::int32_t kind, const std::string& a, const std::string& b) {
    return kind != 0 ? a == b : forward_slashes_(a) == forward_slashes_(b);
}

} // namespace

ref_counted::~ref_counted() = default;

box_attributes::box_attributes(const corner& bl, const corner& tr, float a)
    : bottom_left(bl), top_right(tr), alpha(a) {}

element::element(const box_attributes& a) : attributes(a) {
    children.reserve(10);
}

// The child references are dropped only after this body has run, so the children are still alive
// here; one since added to another element keeps that parent.
element::~element() {
    // Children that outlive this element (held elsewhere) become detached.
    for (auto& entry : children)
        if (element* child = element_of(entry.box); child && child->parent == this) {
            child->parent = nullptr;
            child->parent_id.clear();
        }
}

void element::add_child(const std::string& child_id, const box_variant& box) {
    element* child = element_of(box);
    // Checked before anything is changed, so a refused box leaves the tree as it was.
    if (!child)
        throw std::invalid_argument("pui, empty child box: " + child_id);
    child->id = child_id;
    child->parent_id = id;
    child->parent = this;
    for (auto& entry : children)
        if (entry.id == child_id) {
            element* old = element_of(entry.box);
            // Adding the same box again under its id must not undo the links just set, and an old
            // box that now has another parent keeps it.
            if (old && old != child && old->parent == this) {
                old->parent = nullptr;
                old->parent_id.clear();
            }
            entry.box = box;
            return;
        }
    children.push_back({child_id, box});
}

element* element_of(const box_variant& box) {
    return std::visit([](const auto& p) -> element* { return p.get(); }, box);
}

bool box_empty(const box_variant& box) {
    return element_of(box) == nullptr;
}

color_box::color_box(const box_attributes& a, const image::color& c) : element(a), color(c) {}

image_box::image_box(const box_attributes& a, image_source s, shared_color key, bool r, bool ar)
    : element(a), source(std::move(s)), key_color(std::move(key)), repeat(r), aspect_ratio(ar) {}

window_box::window_box(const box_attributes& a, std::string t) : element(a), title(std::move(t)) {}

base_layer::base_layer(const box_attributes& a, image_source s, shared_color key, bool r, bool ar,
                       std::string t)
    : image_box(a, std::move(s), std::move(key), r, ar), title(std::move(t)) {}

group_box::group_box(const box_attributes& a, bool v) : element(a), virtual_group(v) {}

web_box::web_box(const box_attributes& a, content p, bool act)
    : element(a), page(std::move(p)), active(act) {}

bool web_box::content::equals(const content& a, const content& b) {
    return a.kind == b.kind && same_text_(a.kind, a.source, b.source) &&
           forward_slashes_(a.base) == forward_slashes_(b.base) && a.style == b.style &&
           a.fixed_layout == b.fixed_layout;
}

// Base and style are left out here; the from_id and to_id of the shown part count in neither
// comparison, so two parts of one page can be equal.
bool web_box::content::same_source(const content& a, const content& b) {
    return a.kind == b.kind && same_text_(a.kind, a.source, b.source) &&
           a.fixed_layout == b.fixed_layout;
}

bool operator==(const web_box::content& a, const web_box::content& b) {
    return web_box::content::equals(a, b);
}

bool operator!=(const web_box::content& a, const web_box::content& b) {
    return !(a == b);
}

std::string box_title(const box_variant& box) {
    // get_if gives null for another kind, and *w is false for an empty reference; both fall
    // through to the next test.
    if (auto* w = std::get_if<ref<window_box>>(&box); w && *w)
        return (*w)->title;
    if (auto* b = std::get_if<ref<base_layer>>(&box); b && *b)
        return (*b)->title;
    return {};
}

std::int32_t box_icon_id(const box_variant& box) {
    if (auto* b = std::get_if<ref<base_layer>>(&box); b && *b)
        return (*b)->icon;
    return 0;
}

} // namespace pui
