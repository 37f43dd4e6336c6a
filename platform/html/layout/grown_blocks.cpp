#include "platform/html/layout/grown_blocks.h"

#include "platform/html/common/element_access.h"

#include <algorithm>
#include <limits>

namespace platform::html {
namespace {

// The boxes whose height a style can fix and that lay out lines or blocks
// of their own: a table's, a row's and an inline box's heights are the
// engine's to work out from what they hold.
bool sized_box_(litehtml::style_display d) {
    return d == litehtml::display_block || d == litehtml::display_list_item ||
           d == litehtml::display_inline_block || d == litehtml::display_table_cell;
}

// The height the block's lines and blocks take, as the engine works out a
// block's height from them (the last one's bottom margin left out), and its
// floats where it holds them: in CSS pixels from its content's top.
int content_height_(litehtml::html_tag& tag) {
    int height = 0;
    const litehtml::box::vector& boxes = tag_access::boxes(tag);
    if (!boxes.empty())
        height = boxes.back()->bottom() - boxes.back()->bottom_margin();
    if (tag.is_floats_holder())
        height = std::max(height, tag.get_floats_height());
    return height;
}

bool out_of_flow_(const litehtml::element& el) {
    const litehtml::element_position place = el.get_element_position();
    return place == litehtml::element_position_absolute ||
           place == litehtml::element_position_fixed;
}

// Finds, below `el` (whose content box starts `top` pixels down the
// document), the blocks that grow, each after the blocks it holds, and
// gives the lowest row (document pixels) that what `el` holds draws on: its
// words and the boxes laid out in it, and what those hold where they show
// what passes their bottom; INT_MIN when nothing. Boxes placed out of the
// flow are left out. One walk over the page: each element is visited once,
// and the document positions are added up on the way down, as the engine's
// own placement of an element walks up all its ancestors.
int find_(const litehtml::element::ptr& el, int top, bool root,
          std::vector<litehtml::element::ptr>& out) {
    int ink = std::numeric_limits<int>::min();
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
        const litehtml::element::ptr kid = el->get_child(static_cast<int>(i));
        if (kid->get_display() == litehtml::display_none || kid->skip())
            continue;
        const litehtml::position& pos = kid->get_position();
        if (is_text_element(*kid)) {
            if (!kid->is_white_space() && !kid->is_break())
                ink = std::max(ink, top + pos.bottom());
            continue;
        }
        const int kid_ink = find_(kid, top + pos.y, false, out);
        if (out_of_flow_(*kid))
            continue;
        if (!is_inline_display_(kid->get_display()))
            ink = std::max(ink, top + pos.bottom() + kid->padding_bottom() + kid->border_bottom());
        if (kid->get_overflow() == litehtml::overflow_visible)
            ink = std::max(ink, kid_ink);
    }
    // A box placed out of the flow pushes nothing down however tall it is:
    // what passes its bottom is the page's own drawing (a tab of a colour
    // under a quotation mark larger than it).
    if (root || el->is_replaced() || !sized_box_(el->get_display()) ||
        el->get_overflow() != litehtml::overflow_visible || out_of_flow_(*el))
        return ink;
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag ||
        (tag_access::height(*tag).is_predefined() && tag_access::max_height(*tag).is_predefined()))
        return ink;
    // It grows where both its lines or blocks and what they draw pass its
    // bottom: the letters of a line as high as the box that reach past it,
    // or the blank below the base line of a line that holds only a picture
    // as high as the box, overlap nothing. Nor does what stays within the
    // room the block keeps below its content (its padding, border and
    // bottom margin), where nothing after it is drawn: a form's row of a
    // fixed height whose field reaches a few pixels into its margin keeps
    // the height its design gives it.
    const int height = el->get_position().height;
    if (content_height_(*tag) <= height)
        return ink;
    const int room = el->padding_bottom() + el->border_bottom() + std::max(0, el->margin_bottom());
    if (std::max(top, ink) > top + height + room)
        out.push_back(el);
    return ink;
}

} // namespace

void grown_blocks::restore() {
    // Newest first: a block grown twice gets its style's heights last.
    for (auto k = changed_.rbegin(); k != changed_.rend(); ++k)
        if (auto el = k->el.lock())
            if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get())) {
                tag_access::height(*tag) = k->height;
                tag_access::min_height(*tag) = k->min_height;
                tag_access::max_height(*tag) = k->max_height;
            }
    changed_.clear();
}

bool grown_blocks::fit(const litehtml::element::ptr& root) {
    if (!root)
        return false;
    std::vector<litehtml::element::ptr> blocks;
    find_(root, root->get_placement().y, true, blocks);
    for (const auto& el : blocks) {
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        changed_.push_back({el, tag_access::height(*tag), tag_access::min_height(*tag),
                            tag_access::max_height(*tag)});
        // Its height becomes its content's, and what it had (its height
        // resolved, its minimum) the least it may have.
        int least = el->get_position().height;
        if (tag_access::sizing(*tag) == litehtml::box_sizing_border_box)
            least +=
                el->padding_top() + el->padding_bottom() + el->border_top() + el->border_bottom();
        tag_access::height(*tag).predef(0);
        tag_access::max_height(*tag).predef(0);
        tag_access::min_height(*tag).set_value(static_cast<float>(least), litehtml::css_units_px);
    }
    return !blocks.empty();
}

} // namespace platform::html
