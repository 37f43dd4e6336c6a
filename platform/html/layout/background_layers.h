#pragma once
// Backgrounds of several layers. The page engine (litehtml 0.6) reads one
// picture of a box's background, the first of its list, and a value list
// of the other background properties ("no-repeat, repeat-x") not at all,
// so that a box with two pictures would show the first tiled over the whole
// box, hiding its colour. Here the lists are read from the computed style
// of every element that has them, and the element's background names its
// set of layers in place of its picture; the container draws each layer
// where its own position, size and repeat put it, the first on top, the
// colour under all. background-attachment is not read: a page scrolls as a
// whole, and a fixed picture scrolls with it as any other. Internal to
// platform/html.
#include "platform/html/source/background_longhands.h"

#include <litehtml.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

// One offset of a layer's position: `length` from the start of the room the
// box leaves the picture, or from its end; a percentage is of that room.
struct background_offset {
    litehtml::css_length length; // px or percentage
    bool from_end = false;
};

// One layer of a background, as its element's style gives it.
struct background_layer {
    std::string image; // the picture's URL as written
    std::string base_url;
    background_offset x, y;
    // width and height: px, percentage, or predefined background_size
    // (auto, cover, contain)
    litehtml::css_length width, height;
    litehtml::background_repeat repeat = litehtml::background_repeat_repeat;
    litehtml::background_box origin = litehtml::background_box_padding;
    litehtml::background_box clip = litehtml::background_box_border;
};

// The layers of one element's background, top first.
struct layered_background {
    std::vector<background_layer> layers;
    std::weak_ptr<litehtml::element> owner; // whose style they are
    // The colour is painted under all, within the last layer's clip box.
    litehtml::background_box colour_clip = litehtml::background_box_border;
};

// The three boxes of an element a layer is placed and clipped in, CSS
// pixels as drawn.
struct background_boxes {
    litehtml::position border, padding, content;
    const litehtml::position& of(litehtml::background_box b) const {
        return b == litehtml::background_box_content   ? content
               : b == litehtml::background_box_padding ? padding
                                                       : border;
    }
};

// Where one layer's picture goes: a tile's place and size, and the area
// painted, which its tiles cover as far as they repeat.
struct layer_place {
    double x = 0, y = 0, width = 0, height = 0;
    litehtml::position area;
};

// The sets of layers of one document's elements.
class background_layer_sets {
public:
    // Reads the layer lists of every element below `root` anew (a document
    // restyled reads them again); elements whose background has a single
    // layer stay the engine's.
    void apply(const litehtml::element::ptr& root);
    // The set an element's background names, or null for an engine's own
    // background picture.
    const layered_background* find(std::string_view picture) const;
    // The boxes the engine's background `bg` of `set` is placed in: those
    // of the set's element, or of the root when the root draws it as the
    // page's canvas.
    background_boxes boxes(const litehtml::background_paint& bg,
                           const layered_background& set) const;
    void clear();

private:
    std::vector<layered_background> sets_;
    std::weak_ptr<litehtml::element> root_;
};

// The value lists of a background's properties, as the style gives them.
struct background_lists {
    std::string images, positions, sizes, repeats, origins, clips;
    // Whether any holds more than one item: the engine reads none of them.
    bool layered() const;
};
// The layers the lists give, `base_url` for their pictures: as many as
// pictures (up to max_background_layers), the other lists repeated as
// needed. Lengths in em and other units are made pixels through `doc` at
// `font_size`. Layers without a picture ("none", a gradient) are left out.
std::vector<background_layer> background_layers_of(const background_lists& lists,
                                                   const std::string& base_url,
                                                   const litehtml::document& doc, int font_size);

// Where a layer's picture of `picture` size (its own, CSS pixels) goes in
// `boxes`; `canvas`, when not null, is the area the root's background
// covers. False when it draws nothing: a picture of no size, or a tile of
// less than a sixty-fourth of a pixel or more than a million pixels a side.
bool place_background_layer(const background_layer& layer, const background_boxes& boxes,
                            const litehtml::size& picture, const litehtml::position* canvas,
                            layer_place& place);

} // namespace platform::html
