// The composer: turns one element of a layout document into one box of the
// box tree.
//
// The layout walker makes one composer per element and per redraw: one for
// the layout root and one for each box inside a composed parent. `compose`
// decides the element's kind and id, checks that what it needs is resolved
// and calls the creator of its kind (composer_compose.cpp); the creators of
// the plain kinds and their option readers are in composer_boxes.cpp, the
// web box's in composer_web.cpp. The creators read the common box attributes
// and the two corners of the element (composer_corners.cpp) from coordinate
// definitions, references and values (composer_coords.cpp).
//
// Reading errors are thrown as std::runtime_error whose text starts with the
// element's full id (`id`); `compose` logs them and gives false.
#pragma once

#include "core/xml/layout_dom.h"
#include "layout/composer/coord_parts.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/world_params.h"

#include <string>

namespace bat::bc {

// How an `image` or `scene` element asks for its picture to be drawn.
struct image_options {
    bool repeat = false;         // tile instead of stretching
    bool aspect_ratio = false;   // keep the picture's aspect ratio
    pui::shared_color key_color; // empty: no colour key
    float key_alpha = 0.f;
};

// The colour key of an element: its `key_color` (none when absent) and
// `key_alpha` (0 when absent or unreadable) attributes.
struct color_key {
    pui::shared_color color;
    float alpha = 0.f;
};

struct composer {
    // The process-wide counter of automatic ids. The layout walker sets it
    // to 0 before it composes a whole layout, so that a layout composed again
    // numbers its unnamed boxes the same way; composing single elements later
    // goes on counting. Only the thread that composes layouts touches it.
    static int auto_id_counter;

    // The composer of a layout root: no parent, no root box, no parent path.
    composer(jj::xml::layout_pointer node, pui::scale_function scale, std::string base_folder,
             bool reparse);

    // The composer of an element inside the composed `parent` of the tree
    // `root_box`; `parent_params` is the parent's world rectangle.
    static composer composer_for_child(jj::xml::layout_pointer node, pui::element* parent,
                                       bool reparse, pui::scale_function scale,
                                       pui::box_variant root_box, std::string parent_path,
                                       std::string base_folder);

    // The element composed as the root of a screen: in the document
    // element's `content`, its `base_layer` child, else its `window` child,
    // else the first `box` of type "base" below it, else the first of type
    // "window"; null without `content`.
    static jj::xml::layout_pointer find_root(const jj::xml::layout_pointer& document);

    // Composition.

    // Makes `created_box` from `node` and sets `tag` and `id`. False, with
    // nothing created, for an element of no known kind, one that is not
    // ready (a `dep` path, its picture, scene or page not resolved yet, a
    // self-sized corner not resolvable yet) and one whose reading failed
    // (logged at ERROR); the owner composes it again later.
    [[nodiscard]] bool compose();

    // The creators: each sets `created_box` and gives true, or gives false
    // and creates nothing.
    [[nodiscard]] bool create_base_layer();
    [[nodiscard]] bool create_image_box();
    [[nodiscard]] bool create_group(bool virtual_group);
    [[nodiscard]] bool create_web_box();
    [[nodiscard]] bool create_3d_box();
    [[nodiscard]] bool create_color_box();

    // `repeat` and `aspect_ratio` children and the colour key of `element`.
    static image_options read_image_options(const jj::xml::layout_pointer& element);
    static color_key read_color_key(const jj::xml::layout_pointer& element);
    // "#RRGGBB" or "RRGGBB" (read as one hexadecimal number up to the first
    // character that is not a hexadecimal digit; nothing readable is black).
    static pui::image::color parse_color(const std::string& text);

    // Box attributes and corners.

    // Fills `attributes` from the element's common properties (`alpha`,
    // `crop`, `activate`, `force_window`, `visible`, `trap_mouse`), its
    // callbacks, its `style` attribute and its corners. False while a
    // self-sized corner cannot be resolved yet (its size is still zero): the
    // element is composed again later. `size_from_descendants` sizes self
    // references from the images inside the element rather than from its
    // own `image`.
    [[nodiscard]] bool read_box_attributes(pui::box_attributes& attributes,
                                           bool size_from_descendants);
    // One corner from a `point` (or `bottom_left`/`top_right`) element.
    pui::corner read_point(const jj::xml::layout_pointer& point, self_ref_pair& self_refs);
    // One coordinate of a corner, relative to the parent (or absolute for the
    // world frame); 0 with a self reference recorded for the self frame.
    float resolve_x(const coord_def& definition, corner_kind& kind, self_ref_pair& self_refs);
    float resolve_y(const coord_def& definition, corner_kind& kind, self_ref_pair& self_refs);
    // Records the corner's frame kind; a second, different kind is an error.
    void set_frame_kind(int kind, corner_kind& record);

    // Coordinate definitions.

    // The definition of a `coord`, `x` or `y` element.
    coord_def read_coord_def(const jj::xml::layout_pointer& node);
    coord_def parse_coord_element(const jj::xml::layout_pointer& node);
    coord_def parse_xy_element(const jj::xml::layout_pointer& node);
    // A reference text: a frame, optionally ":" and an origin.
    coord_ref map_coord_ref(const std::string& text);
    int parse_units(const std::string& text);
    // The value text of an `x` or `y` element: an expression evaluated with
    // "[reference]" replaced by edge positions, a font-relative length in
    // pixels, or the element's own text. Errors are logged and leave the
    // element's own text.
    std::string parse_coord_value(const jj::xml::layout_pointer& node);
    // The world position of the referenced edge, for expressions.
    float ref_value(const coord_ref& ref);

    jj::xml::layout_pointer node;    // the element being composed
    pui::scale_function scale;       // layout length to pixels
    std::string parent_path;         // full id of the parent box
    std::string base_folder;         // folder of the layout's files, UTF-8
    bool reparse = false;            // read coordinate definitions afresh, not from the cache
    std::string tag;                 // qualified name of the element
    std::string id;                  // full id of the element
    pui::box_variant root_box;       // the tree's root; empty for the root composer
    pui::box_variant created_box;    // the box made by the composition
    bool is_base_layer = false;      // the element is a base layer (world frame by default)
    pui::world_params parent_params; // the parent's world rectangle
    pui::element* parent = nullptr;  // not owning; null for the root composer

private:
    bool compose_();
    void take_auto_id_();
    // An image box or base layer with the picture of `image` (may be null).
    bool create_picture_box_(const jj::xml::layout_pointer& image, bool base_layer);
    float pixel_step_() const; // 1 / scale(1): layout length of one pixel
    float resolve_(int axis, const coord_def& definition, corner_kind& kind,
                   self_ref_pair& self_refs);
    [[nodiscard]] bool resolve_self_refs_(pui::box_attributes& attributes,
                                          std::array<self_ref_pair, 2>& self_refs,
                                          bool size_from_descendants);
};

} // namespace bat::bc
