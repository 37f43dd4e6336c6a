// The boxes of a screen: every box is a pui::element with a rectangle given
// by two corners, common attributes and an ordered list of named children;
// six kinds add their own content.
//
// Boxes are counted intrusively with a plain (not atomic) count: a tree is
// used by one thread at a time and crosses to another thread only as a fresh
// deep copy (pui::clone_box). Boxes are not copyable.
#pragma once

#include "windowing/boxes/box_events.h"
#include "windowing/boxes/image.h"

#include <boost/function.hpp>
#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pui {

struct ref_counted {
    ref_counted() = default;
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;
    virtual ~ref_counted();

    std::int32_t refs = 0;
};

inline void intrusive_ptr_add_ref(ref_counted* p) {
    ++p->refs;
}
inline void intrusive_ptr_release(ref_counted* p) {
    if (--p->refs == 0)
        delete p;
}

template <class T> using ref = boost::intrusive_ptr<T>;

struct corner {
    std::int32_t frame = 0; // 0 relative to the parent, 1 absolute world coordinates
    float x = 0.f;
    bool x_fixed = true;     // which vertical edge keeps its pixel when a width is corrected
    std::int32_t x_unit = 0; // 1: x is a fraction of the parent's width; else world units
    float y = 0.f;
    bool y_fixed = true;
    std::int32_t y_unit = 0;
};

struct box_attributes {
    box_attributes(const corner& bottom_left, const corner& top_right, float alpha);

    corner bottom_left;
    corner top_right;
    float alpha;          // constant opacity; 1 is opaque
    bool crop = true;     // clip the box to its parent's clip rectangle
    bool activate = true; // false: a window of its own is click-through
    bool force_window = false;
    bool visible = true;
    box_callbacks callbacks; // copied from the layout node the box was made from
    bool pass_mouse = true;  // mouse input passes on to the boxes below
    std::string style;       // "name:value;name:value"
};

struct color_box;
struct image_box;
struct window_box;
struct base_layer;
struct group_box;
struct web_box;

// A counted reference to a box of one of the six kinds; the index is the
// kind's tag and every visitor relies on this order.
using box_variant = std::variant<ref<color_box>, ref<image_box>, ref<window_box>, ref<base_layer>,
                                 ref<group_box>, ref<web_box>>;

enum box_kind : std::size_t {
    color_kind = 0,
    image_kind = 1,
    window_kind = 2,
    base_layer_kind = 3,
    group_kind = 4,
    web_kind = 5,
};

struct child_entry {
    std::string id;
    box_variant box;
};

struct element : ref_counted {
    explicit element(const box_attributes& attributes);
    ~element() override;

    // Makes `box` a child under `id`: sets its id, parent_id and parent. An
    // entry with that id already present keeps its place and gets the box.
    // Throws std::invalid_argument for an empty box.
    void add_child(const std::string& id, const box_variant& box);

    box_attributes attributes;
    std::vector<child_entry> children; // drawing order: later children lie above
    std::string parent_id;
    element* parent = nullptr; // not owning; null for a root or a detached element
    std::string id;
};

// The element of a box whatever its kind; null for an empty box.
element* element_of(const box_variant& box);
bool box_empty(const box_variant& box);

// An image box's picture source: asked with the pixel size, it gives the
// picture to show or an empty reference.
using image_source = boost::function<std::shared_ptr<image>(unsigned width, unsigned height)>;
using shared_color = std::shared_ptr<image::color>;

struct color_box : element {
    color_box(const box_attributes& attributes, const image::color& color);
    image::color color;
};

struct image_box : element {
    image_box(const box_attributes& attributes, image_source source, shared_color key_color,
              bool repeat, bool aspect_ratio);
    image_source source;
    shared_color key_color; // empty: no colour key
    float key_alpha = 0.f;
    bool repeat;
    bool aspect_ratio;
};

struct window_box : element {
    explicit window_box(const box_attributes& attributes, std::string title = {});
    std::int32_t window_y = 0;
    std::int32_t window_x = 0;
    std::string title;
};

// The main layered window's box.
struct base_layer : image_box {
    base_layer(const box_attributes& attributes, image_source source, shared_color key_color,
               bool repeat, bool aspect_ratio, std::string title);
    std::int32_t window_y = 0;
    std::int32_t window_x = 0;
    std::string title;
    std::int32_t icon = 102; // resource id of the program's icon group
};

// A physical group composes its children into a bitmap of its own; a virtual
// one has none, and its children are blended into the physical group above
// (with none above, they are placed as the virtual group's parent's own
// children would be).
struct group_box : element {
    group_box(const box_attributes& attributes, bool virtual_group);
    bool virtual_group;
};

namespace pagination_info {
// A page request of an HTML box.
struct pagination {
    std::int32_t page = 0;
    bool request = false;
    std::string anchor; // id of an element whose page is wanted; empty for none
};
} // namespace pagination_info

namespace page_cut_info {
// The visible cut of a page, screen pixels.
struct page_cut {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};
} // namespace page_cut_info

struct web_box : element {
    struct content {
        std::int32_t kind = 0; // 0: source is a URL or file path; otherwise the page text
        std::string source;
        std::string style;   // style sheet text added to the page
        std::string base;    // base location for relative references
        std::string from_id; // where the shown part of the page begins (empty: the start)
        std::string to_id;   // where it ends (empty: the end)
        // A page of fixed layout (a pre-paginated page of a book): the size
        // its viewport meta gives is its page size, and it is shown scaled
        // to fit the view. Other pages reflow whatever their viewport says.
        bool fixed_layout = false;

        // Same kind, source, base, style and layout; locations and bases
        // compare with every "/" and "\" removed.
        static bool equals(const content& a, const content& b);
        // Same kind, source (locations without "/" and "\") and layout.
        static bool same_source(const content& a, const content& b);
    };

    web_box(const box_attributes& attributes, content page, bool active);

    std::shared_ptr<pagination_info::pagination> pagination;
    std::shared_ptr<page_cut_info::page_cut> page_cut;
    bool selection_flag = false;
    // The page shown (named `page`: a member `content` would hide the type).
    content page;
    shared_color key_color;
    float key_alpha = 0.f;
    float zoom = 1.0f;
    std::int32_t mouse_mode = 3; // 4: the page takes no mouse input
    bool active;                 // a live, interactive browser window
    std::uint64_t listener = 0;  // its node's callbacks' number (0: none given)
};

bool operator==(const web_box::content& a, const web_box::content& b);
bool operator!=(const web_box::content& a, const web_box::content& b);

// The title of a window box or base layer; "" for other kinds.
std::string box_title(const box_variant& box);
// The base layer's icon id; 0 for other kinds.
std::int32_t box_icon_id(const box_variant& box);

template <class T, class... A> ref<T> make_box(A&&... args) {
    return ref<T>(new T(std::forward<A>(args)...));
}

} // namespace pui
