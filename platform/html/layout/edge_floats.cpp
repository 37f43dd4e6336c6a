#include "platform/html/layout/edge_floats.h"

#include "platform/html/common/element_access.h"

#include <algorithm>
#include <cmath>

namespace platform::html {
namespace {

// The right edge of the word below `el` that reaches furthest as laid out,
// in document pixels; `x` is where `el` is placed across. The places are
// added up on the way down, where the engine's placement of each word
// walks up through all the boxes around it.
void words_of_(const litehtml::element::ptr& el, int x, int& right) {
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
        const litehtml::element::ptr kid = el->get_child(static_cast<int>(i));
        if (kid->get_display() == litehtml::display_none || kid->skip())
            continue;
        const litehtml::position& pos = kid->get_position();
        if (is_text_element(*kid)) {
            if (kid->is_white_space() || kid->is_break())
                continue;
            right = std::max(right, x + pos.right());
        } else if (kid->get_float() == litehtml::float_none) {
            words_of_(kid, x + pos.x, right);
        }
    }
}

void find_(const litehtml::element::ptr& el, std::vector<litehtml::element::ptr>& out) {
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
        const litehtml::element::ptr kid = el->get_child(static_cast<int>(i));
        if (is_text_element(*kid) || kid->get_display() == litehtml::display_none || kid->skip())
            continue;
        if (kid->get_float() == litehtml::float_right)
            out.push_back(kid);
        find_(kid, out);
    }
}

} // namespace

void edge_floats::restore() {
    // Newest first: a float changed twice gets its style's width last.
    for (auto k = changed_.rbegin(); k != changed_.rend(); ++k)
        if (auto el = k->el.lock())
            if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get()))
                tag_access::width(*tag) = k->width;
    changed_.clear();
}

bool edge_floats::fit(const litehtml::element::ptr& root, int page_width) {
    if (!root || page_width <= 0)
        return false;
    std::vector<litehtml::element::ptr> floats;
    find_(root, floats);
    bool changed = false;
    for (const auto& el : floats) {
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        if (!tag)
            continue;
        const litehtml::position content = el->get_placement();
        int right = 0;
        words_of_(el, content.x, right);
        // It grows to the left no further than the page's left edge: a word
        // wider than the page is then cut where it passes, in pieces as
        // wide as the page.
        const int room_left = content.x - el->content_margins_left();
        const int past = std::min(right - page_width, room_left);
        if (past <= 0)
            continue;
        int width = content.width + past;
        if (tag_access::sizing(*tag) == litehtml::box_sizing_border_box)
            width +=
                el->padding_left() + el->padding_right() + el->border_left() + el->border_right();
        changed_.push_back({el, tag_access::width(*tag)});
        tag_access::width(*tag).set_value(static_cast<float>(width), litehtml::css_units_px);
        changed = true;
    }
    return changed;
}

} // namespace platform::html
