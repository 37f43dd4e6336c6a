/*
 * Works out where each picture of a multi-layer CSS background is drawn. Walking the element tree,
 * apply() reads the background longhands of elements whose lists hold several items, turns them
 * into layers, and puts in place of the element's picture a name carrying the index of its set.
 * When a box is drawn, find() turns that name back into the set, boxes() rebuilds the padding and
 * content boxes from the border box, and place_background_layer() computes tile size, position and
 * area. Percentages stay unresolved in the layers until then, since they depend on the box and the
 * picture. Names and pointers from find() hold only until the next apply() or clear().
 */
#include "platform/html/layout/background_layers.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/element_access.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::html {
namespace {

// An element's background picture names its set of layers so: the engine
// hands the name back with the boxes it draws the background in.
constexpr std::string_view set_prefix = "quarlo-background:";

// The URL of a picture item ("url('a.png')"); empty for "none" and for what
// cannot be drawn as a picture (a gradient).
std::string picture_url_(const std::string& item) {
    // An empty item fails the first test, so back() is never reached on an empty string.
    if (lower_case(item.substr(0, 4)) != "url(" || item.back() != ')')
        return {};
    std::string url = css_trimmed(std::string_view(item).substr(4, item.size() - 5));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (url.size() >= 2 && (url[0] == '\'' || url[0] == '"') && url.back() == url[0])
        url = url.substr(1, url.size() - 2);
    return url;
}

// Reads one length. A word listed in `predefined` becomes a keyword value, and a percentage is
// kept as it is because its base is known only at placement; other units are converted here, with
// font_size for those relative to the font.
litehtml::css_length length_(const std::string& word, const litehtml::document& doc, int font_size,
                             const char* predefined = "") {
    litehtml::css_length length;
    length.fromString(word, predefined, 0);
    if (!length.is_predefined() && length.units() != litehtml::css_units_percentage)
        doc.cvt_units(length, font_size);
    return length;
}

litehtml::css_length percent_(float value) {
    litehtml::css_length length;
    length.set_value(value, litehtml::css_units_percentage);
    return length;
}

// A position item: one to four words, keywords and lengths.
void read_position_(const std::string& item, const litehtml::document& doc, int font_size,
                    background_layer& layer) {
    // The initial place, left top, stands when the item is empty.
    layer.x = {percent_(0), false};
    layer.y = {percent_(0), false};
    std::vector<std::string> words = css_list_items(lower_case(item), ' ');
    if (words.empty())
        return;
    // Gives a keyword as a percentage, so that left, center and right become 0, 50 and 100. For
    // any other word it returns false and leaves `out` untouched, which offset_of relies on for
    // its default of 0.
    const auto keyword_offset = [](const std::string& w, background_offset& out) {
        if (w == "left" || w == "top")
            out = {percent_(0), false};
        else if (w == "right" || w == "bottom")
            out = {percent_(100), false};
        else if (w == "center")
            out = {percent_(50), false};
        else
            return false;
        return true;
    };
    const auto horizontal = [](const std::string& w) { return w == "left" || w == "right"; };
    const auto vertical = [](const std::string& w) { return w == "top" || w == "bottom"; };
    // A word that is no keyword gives a length; what is neither, 0.
    const auto offset_of = [&](const std::string& w) {
        background_offset out{percent_(0), false};
        if (!keyword_offset(w, out) && is_background_length(w))
            out.length = length_(w, doc, font_size);
        return out;
    };
    if (words.size() <= 2) {
        // A missing second word counts as center: "top" becomes "top center", is swapped, and
        // gives x 50% and y 0%. "center left" is swapped because of its second word.
        std::string first = words[0], second = words.size() > 1 ? words[1] : "center";
        // "top left" and "top 20%" name the vertical place first; a single
        // length or keyword other than top and bottom is horizontal.
        if (vertical(first) || horizontal(second))
            std::swap(first, second);
        layer.x = offset_of(first);
        layer.y = offset_of(second);
        return;
    }
    // Three or four words: edges, each with the offset from it after it
    // ("right 10px bottom 20%"); center stands for the side not named.
    layer.x = layer.y = {percent_(50), false};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        background_offset offset;
        // A word that is neither a keyword nor an offset just after one ends the reading; the
        // sides read so far keep their values, the others stay centred.
        if (!keyword_offset(w, offset))
            return;
        // With an offset after it, right or bottom is measured back from the far edge: "right
        // 10px" gives 10px with from_end set. Without one, the keyword's own 100% serves and
        // from_end stays false.
        if (i + 1 < words.size() && is_background_length(words[i + 1])) {
            offset.length = length_(words[++i], doc, font_size);
            offset.from_end = w == "right" || w == "bottom";
        }
        if (horizontal(w))
            layer.x = offset;
        else if (vertical(w))
            layer.y = offset;
    }
}

// Both sides start as auto, so an empty item, or a height that is missing or itself auto, leaves
// the picture's proportions to decide.
void read_size_(const std::string& item, const litehtml::document& doc, int font_size,
                background_layer& layer) {
    std::vector<std::string> words = css_list_items(lower_case(item), ' ');
    layer.width.predef(litehtml::background_size_auto);
    layer.height.predef(litehtml::background_size_auto);
    if (words.empty())
        return;
    layer.width = length_(words[0], doc, font_size, background_size_strings);
    // cover and contain stand alone; a single length leaves the height auto
    if (words.size() > 1 &&
        (!layer.width.is_predefined() || layer.width.predef() == litehtml::background_size_auto)) {
        // Here the only keyword is auto, which the height already holds, so just a real length or
        // percentage is copied over.
        litehtml::css_length h = length_(words[1], doc, font_size, "auto");
        if (!h.is_predefined())
            layer.height = h;
    }
}

// Reduces the repeat words to the engine's four modes: space and round tile like repeat, and
// "repeat no-repeat" gives repeat-x. An empty or unknown single word repeats both ways.
litehtml::background_repeat repeat_of_(const std::string& item) {
    std::vector<std::string> words = css_list_items(lower_case(item), ' ');
    const auto repeats = [](const std::string& w) {
        return w == "repeat" || w == "space" || w == "round";
    };
    if (words.size() == 1) {
        if (words[0] == "repeat-x")
            return litehtml::background_repeat_repeat_x;
        if (words[0] == "repeat-y")
            return litehtml::background_repeat_repeat_y;
        if (words[0] == "no-repeat")
            return litehtml::background_repeat_no_repeat;
        return litehtml::background_repeat_repeat;
    }
    if (words.size() == 2) {
        const bool across = repeats(words[0]), down = repeats(words[1]);
        return across && down ? litehtml::background_repeat_repeat
               : across       ? litehtml::background_repeat_repeat_x
               : down         ? litehtml::background_repeat_repeat_y
                              : litehtml::background_repeat_no_repeat;
    }
    return litehtml::background_repeat_repeat;
}

// The caller passes the initial value as `otherwise`, since it differs by property: the padding
// box for the origin, the border box for the clip.
litehtml::background_box box_of_(const std::string& item, litehtml::background_box otherwise) {
    const std::string w = lower_case(item);
    if (w == "border-box")
        return litehtml::background_box_border;
    if (w == "padding-box")
        return litehtml::background_box_padding;
    if (w == "content-box")
        return litehtml::background_box_content;
    return otherwise;
}

// The item of a list for layer `i`: lists shorter than the pictures' are
// repeated; an empty list gives the initial value.
const std::string& item_(const std::vector<std::string>& items, std::size_t i) {
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    // With three pictures and two positions, the third picture (i = 2) takes item 2 % 2 = 0, the
    // first position.
    return items.empty() ? none : items[i % items.size()];
}

// `room` is the box less the tile, so a percentage lines up the same point of both. A box of 300
// and a tile of 100 leave 200: 50% gives 100, and 10px from the end gives 190. A tile larger than
// the box makes the room negative, and 50% still centres it.
double offset_px_(const background_offset& o, double room) {
    const double length = o.length.units() == litehtml::css_units_percentage
                              ? room * o.length.val() / 100.0
                              : o.length.val();
    return o.from_end ? room - length : length;
}

double length_px_(const litehtml::css_length& l, double whole) {
    return l.units() == litehtml::css_units_percentage ? whole * l.val() / 100.0 : l.val();
}

// Edges wider than the box give a size of 0, never a negative one.
litehtml::position shrunk_(const litehtml::position& p, const litehtml::margins& m) {
    return litehtml::position(p.x + m.left, p.y + m.top, std::max(0, p.width - m.left - m.right),
                              std::max(0, p.height - m.top - m.bottom));
}

} // namespace

// One list with several items is enough, even beside a single picture; when no list has more than
// one, apply() leaves the background to the engine.
bool background_lists::layered() const {
    for (const std::string* list : {&images, &positions, &sizes, &repeats, &origins, &clips})
        if (css_list_items(*list, ',').size() > 1)
            return true;
    return false;
}

std::vector<background_layer> background_layers_of(const background_lists& lists,
                                                   const std::string& base_url,
                                                   const litehtml::document& doc, int font_size) {
    const std::vector<std::string> images = css_list_items(lists.images, ',');
    const std::vector<std::string> positions = css_list_items(lists.positions, ',');
    const std::vector<std::string> sizes = css_list_items(lists.sizes, ',');
    const std::vector<std::string> repeats = css_list_items(lists.repeats, ',');
    const std::vector<std::string> origins = css_list_items(lists.origins, ',');
    const std::vector<std::string> clips = css_list_items(lists.clips, ',');
    std::vector<background_layer> layers;
    // `i` counts the items of the picture list, including those skipped below, so the other lists
    // stay in step: with "none, url(a.png)" and positions "left, right", a.png is placed at the
    // right.
    for (std::size_t i = 0; i < images.size() && i < max_background_layers; ++i) {
        background_layer layer;
        layer.image = picture_url_(images[i]);
        if (layer.image.empty())
            continue;
        layer.base_url = base_url;
        read_position_(item_(positions, i), doc, font_size, layer);
        read_size_(item_(sizes, i), doc, font_size, layer);
        layer.repeat = repeat_of_(item_(repeats, i));
        layer.origin = box_of_(item_(origins, i), litehtml::background_box_padding);
        layer.clip = box_of_(item_(clips, i), litehtml::background_box_border);
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Returns false when there is nothing to draw, and `place` is written only once every check has
// passed.
bool place_background_layer(const background_layer& layer, const background_boxes& boxes,
                            const litehtml::size& picture, const litehtml::position* canvas,
                            layer_place& place) {
    // An empty picture would make the divisions by its width and height below meaningless.
    if (picture.width <= 0 || picture.height <= 0)
        return false;
    const litehtml::position& origin = boxes.of(layer.origin);
    const double iw = picture.width, ih = picture.height;
    double w = iw, h = ih;
    if (layer.width.is_predefined()) {
        switch (layer.width.predef()) {
        case litehtml::background_size_cover:
        case litehtml::background_size_contain: {
            // For a 50x50 picture in a 200x100 box the scales are 4 and 2: cover takes 4 and gives
            // 200x200, contain takes 2 and gives 100x100.
            const double sx = origin.width / iw, sy = origin.height / ih;
            const double s = layer.width.predef() == litehtml::background_size_cover
                                 ? std::max(sx, sy)
                                 : std::min(sx, sy);
            w = iw * s;
            h = ih * s;
            break;
        }
        default:
            // With the width auto and a height given, the width follows the picture's proportions:
            // a 200x100 picture at height 50 becomes 100 wide. With both auto the natural size
            // stays.
            if (!layer.height.is_predefined()) {
                h = length_px_(layer.height, origin.height);
                w = h * iw / ih;
            }
            break;
        }
    } else {
        w = length_px_(layer.width, origin.width);
        h = layer.height.is_predefined() ? w * ih / iw : length_px_(layer.height, origin.height);
    }
    // Tiles of less than a sixty-fourth of a pixel, or of millions of pixels,
    // show nothing that can be drawn.
    if (!(w >= 1.0 / 64 && h >= 1.0 / 64 && w <= 1e6 && h <= 1e6))
        return false;
    place.width = w;
    place.height = h;
    place.x = origin.x + offset_px_(layer.x, origin.width - w);
    place.y = origin.y + offset_px_(layer.y, origin.height - h);
    // A canvas replaces only the area painted; the tiles are still sized and placed from the
    // origin box.
    place.area = canvas ? *canvas : boxes.of(layer.clip);
    return true;
}

void background_layer_sets::clear() {
    sets_.clear();
    root_.reset();
}

// Sets are numbered from 0 again on every run, so the old ones are dropped first. The lists are
// read from the style properties, not from the background's picture, which an earlier run may have
// replaced with a name.
void background_layer_sets::apply(const litehtml::element::ptr& root) {
    clear();
    if (!root)
        return;
    root_ = root;
    const std::shared_ptr<litehtml::document> doc = root->get_document();
    if (!doc)
        return;
    // The walk keeps its own stack: the page's nesting is bounded, but not
    // by the thread's stack.
    std::vector<litehtml::element::ptr> stack{root};
    while (!stack.empty()) {
        const litehtml::element::ptr el = std::move(stack.back());
        stack.pop_back();
        // Words (the most of a page) have no background of their own.
        if (el->get_display() == litehtml::display_inline_text)
            continue;
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        if (!tag)
            continue;
        // Children are pushed before any of the tests on this element's background, whose early
        // exits would otherwise cut off the whole subtree.
        for (const auto& child : tag->children())
            stack.push_back(child);
        litehtml::background& bg = tag_access::background(*tag);
        // An inline style's shorthand of several layers, which the engine
        // read as it reads one (a sheet's is written as longhands before
        // the engine reads it), is read again as longhands; a restyle reads
        // the inline style as written again, and this step follows it.
        if (const char* own = el->get_attr("style");
            own && std::strchr(own, ',') && std::strchr(own, ':')) {
            // A comma may also come from a value such as rgb(1, 2, 3), so the style is added again
            // only if the rewriting changed it.
            const std::string longhands = with_background_longhands(own);
            if (longhands != own) {
                el->add_style(longhands, "");
                // The colour was computed from the earlier reading of the shorthand, so it is
                // fetched again, transparent if none is given.
                bg.m_color =
                    el->get_color("background-color", false, litehtml::web_color(0, 0, 0, 0));
            }
        }
        background_lists lists;
        // The false in these calls keeps out values inherited from the parent, as backgrounds do
        // not inherit.
        lists.images = el->get_style_property("background-image", false, "");
        if (lists.images.find('(') == std::string::npos)
            continue; // no picture: the engine paints the colour alone
        lists.positions = el->get_style_property("background-position", false, "");
        lists.sizes = el->get_style_property("background-size", false, "");
        lists.repeats = el->get_style_property("background-repeat", false, "");
        lists.origins = el->get_style_property("background-origin", false, "");
        lists.clips = el->get_style_property("background-clip", false, "");
        if (!lists.layered())
            continue;
        layered_background set;
        set.layers = background_layers_of(
            lists, el->get_style_property("background-image-baseurl", false, ""), *doc,
            el->get_font_size());
        const std::vector<std::string> clips = css_list_items(lists.clips, ',');
        const std::size_t pictures = css_list_items(lists.images, ',').size();
        // The colour is clipped as the last picture item within the limit is, counting items that
        // gave no layer. Three pictures with clips "border-box, content-box" use item 2 % 2 = 0,
        // the border box.
        set.colour_clip = box_of_(item_(clips, std::min(pictures, max_background_layers) - 1),
                                  litehtml::background_box_border);
        set.owner = el;
        // The name put in the picture's place is no address to resolve, and each layer already
        // carries its own base.
        bg.m_baseurl.clear();
        if (set.layers.empty()) {
            // No picture that can be drawn: the colour alone.
            bg.m_image.clear();
            continue;
        }
        // The index is taken before the push, so it is the place this set is about to fill.
        bg.m_image = std::string(set_prefix) + std::to_string(sets_.size());
        sets_.push_back(std::move(set));
    }
}

// Gives null for an ordinary picture address, a malformed number or an index out of range; a
// number too large for strtoul comes back as its maximum and fails the range test. The pointer
// leads into sets_, so the next apply() or clear() invalidates it.
const layered_background* background_layer_sets::find(std::string_view picture) const {
    if (picture.substr(0, set_prefix.size()) != set_prefix)
        return nullptr;
    const std::string number(picture.substr(set_prefix.size()));
    char* end = nullptr;
    const unsigned long i = std::strtoul(number.c_str(), &end, 10);
    if (number.empty() || *end || i >= sets_.size())
        return nullptr;
    return &sets_[i];
}

background_boxes background_layer_sets::boxes(const litehtml::background_paint& bg,
                                              const layered_background& set) const {
    background_boxes b;
    b.border = b.padding = b.content = bg.border_box;
    // For the root's background the borders and paddings come from the root element, otherwise
    // from the set's owner. If that element is gone, all three boxes stay equal to the border box.
    const litehtml::element::ptr el = bg.is_root ? root_.lock() : set.owner.lock();
    if (el) {
        // Each box is cut from the one before: a border box 100 wide with borders of 2 and
        // paddings of 10 gives a padding box of 96 and a content box of 76.
        b.padding = shrunk_(b.border, el->get_borders());
        b.content = shrunk_(b.padding, el->get_paddings());
    }
    return b;
}

} // namespace platform::html
