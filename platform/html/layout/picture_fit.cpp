#include "platform/html/layout/picture_fit.h"

#include "platform/html/common/element_access.h"

#include <el_image.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace platform::html {
namespace {

bool inline_display_(litehtml::style_display d) {
    return d == litehtml::display_inline || d == litehtml::display_inline_text ||
           d == litehtml::display_inline_block;
}

void collect_(const litehtml::element::ptr& el, std::vector<litehtml::element::ptr>& out) {
    const litehtml::style_display display = el->get_display();
    // Words (the most of a page) hold no pictures.
    if (display == litehtml::display_inline_text || display == litehtml::display_none || el->skip())
        return;
    if (el->is_replaced() && dynamic_cast<litehtml::el_image*>(el.get()))
        out.push_back(el);
    if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get()))
        for (const auto& child : tag->children())
            collect_(child, out);
}

// True when the page below `el` shows a word.
bool shows_words_(const litehtml::element::ptr& el) {
    if (el->get_display() == litehtml::display_none || el->skip())
        return false;
    if (el->get_display() == litehtml::display_inline_text) {
        litehtml::tstring text;
        el->get_text(text);
        return text.find_first_not_of(" \t\r\n\f") != litehtml::tstring::npos;
    }
    if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get()))
        for (const auto& child : tag->children())
            if (shows_words_(child))
                return true;
    return false;
}

} // namespace

int picture_page_offset(const litehtml::element::ptr& root, int page_height) {
    if (!root || page_height <= 0)
        return 0;
    std::vector<litehtml::element::ptr> pictures;
    collect_(root, pictures);
    if (pictures.size() != 1)
        return 0;
    // A picture the page places itself (a cover drawn over the whole page)
    // stays where it is.
    const litehtml::element_position placed = pictures[0]->get_element_position();
    if (placed == litehtml::element_position_absolute || placed == litehtml::element_position_fixed)
        return 0;
    // Form controls are laid out as pictures of this source.
    const litehtml::tchar_t* src = pictures[0]->get_attr("src");
    if (src && std::string(src).rfind("quarlo-control:", 0) == 0)
        return 0;
    if (shows_words_(root))
        return 0;
    // The root stretches to the page: the content is as tall as its body.
    litehtml::element::ptr body;
    for (size_t i = 0, n = root->get_children_count(); i < n && !body; ++i)
        if (const auto child = root->get_child(static_cast<int>(i)); child->is_body())
            body = child;
    if (!body)
        return 0;
    const int height = body->get_position().y + body->height() - body->margin_top() -
                       body->padding_top() - body->border_top();
    return height > 0 && height < page_height - 1 ? (page_height - 1 - height) / 2 : 0;
}

bool make_inline_pictures_atomic(const litehtml::element::ptr& root) {
    if (!root)
        return false;
    std::vector<litehtml::element::ptr> pictures;
    collect_(root, pictures);
    bool changed = false;
    for (const auto& el : pictures)
        if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
            tag && tag_access::display(*tag) == litehtml::display_inline) {
            tag_access::display(*tag) = litehtml::display_inline_block;
            changed = true;
        }
    return changed;
}

std::vector<placed_picture> placed_pictures(const litehtml::element::ptr& root) {
    std::vector<litehtml::element::ptr> pictures;
    if (root)
        collect_(root, pictures);
    std::vector<placed_picture> out;
    for (const auto& el : pictures) {
        const litehtml::tchar_t* src = el->get_attr("src");
        if (!src || !*src)
            continue;
        const litehtml::position& pos = el->get_position();
        out.push_back({src, pos.width, pos.height});
    }
    return out;
}

void picture_fit::restore() {
    // Newest first: a picture changed twice gets its style's sizes last.
    for (auto k = changed_.rbegin(); k != changed_.rend(); ++k)
        if (auto el = k->el.lock())
            if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get())) {
                tag_access::width(*tag) = k->width;
                tag_access::height(*tag) = k->height;
                tag_access::max_width(*tag) = k->max_width;
            }
    changed_.clear();
    in_columns_.clear();
}

namespace {

// The height in CSS pixels that a percentage `factor` of the height of the
// block `block` holds, following percentages up to the page: a length, or
// the page's height for the root, whose box is the page; -1 where a block's
// height depends on what it holds (auto), against which a percentage
// means auto; -2 for units this does not resolve.
int percent_of_block_(litehtml::element::ptr block, double factor, int page_height) {
    // An inline box has no height of its own to be a percentage of; an
    // inline-block has, as a block.
    while (block && is_inline_display_(block->get_display()))
        block = block->parent();
    while (block) {
        auto* tag = dynamic_cast<litehtml::html_tag*>(block.get());
        if (!tag)
            return -2;
        const litehtml::css_length& h = tag_access::height(*tag);
        const bool root = !block->parent();
        if (h.is_predefined())
            return root ? static_cast<int>(factor * page_height) : -1;
        switch (h.units()) {
        case litehtml::css_units_px:
            return static_cast<int>(factor * h.val());
        case litehtml::css_units_vh:
            return static_cast<int>(factor * h.val() * page_height / 100);
        case litehtml::css_units_percentage:
            factor *= h.val() / 100;
            if (root)
                return static_cast<int>(factor * page_height);
            break;
        default:
            return -2;
        }
        block = block->parent();
        while (block && is_inline_display_(block->get_display()))
            block = block->parent();
    }
    return -2;
}

} // namespace

void picture_fit::resolve_percent_heights(const litehtml::element::ptr& root, int page_height) {
    if (!root || page_height <= 0)
        return;
    std::vector<litehtml::element::ptr> pictures;
    collect_(root, pictures);
    for (auto& el : pictures) {
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        litehtml::css_length& height = tag_access::height(*tag);
        if (height.is_predefined() || height.units() != litehtml::css_units_percentage)
            continue;
        const int resolved = percent_of_block_(el->parent(), height.val() / 100, page_height);
        if (resolved == -2)
            continue;
        changed_.push_back({el, tag_access::width(*tag), height, tag_access::max_width(*tag)});
        if (resolved < 0)
            height.predef(0); // auto
        else
            height.set_value(static_cast<float>(resolved), litehtml::css_units_px);
    }
}

namespace {

// The page's text area across, in document pixels: the body's content box
// within the page.
void text_area_(const litehtml::element::ptr& root, int page_width, int& left, int& right) {
    left = 0;
    right = page_width;
    for (size_t i = 0, n = root->get_children_count(); i < n; ++i)
        if (const auto child = root->get_child(static_cast<int>(i)); child->is_body()) {
            const litehtml::position body = child->get_placement();
            left = std::clamp(body.x, 0, page_width);
            right = std::clamp(body.right(), left, page_width);
            return;
        }
}

// How far the picture, with its margins, passes `right`, in document
// pixels (0 where it does not).
int past_(const litehtml::element::ptr& el, int right) {
    return std::max(0, el->get_placement().right() + el->content_margins_right() - right);
}

// True when a table around the picture passes `right`.
bool in_table_past_(const litehtml::element::ptr& el, int right) {
    for (auto p = el->parent(); p; p = p->parent())
        if ((p->get_display() == litehtml::display_table ||
             p->get_display() == litehtml::display_inline_table) &&
            p->get_placement().right() + p->padding_right() + p->border_right() > right)
            return true;
    return false;
}

} // namespace

picture_fit::in_column* picture_fit::column_fit_of_(const litehtml::element* el) {
    const auto it = in_columns_.find(el);
    return it != in_columns_.end() && it->second.el.lock().get() == el ? &it->second : nullptr;
}

bool picture_fit::fit(const litehtml::element::ptr& root, int page_width, int page_height) {
    if (!root || page_width <= 0 || page_height <= 0)
        return false;
    std::vector<litehtml::element::ptr> pictures;
    collect_(root, pictures);
    int area_left = 0, area_right = page_width;
    text_area_(root, page_width, area_left, area_right);
    bool changed = false;
    for (auto& el : pictures) {
        const litehtml::position& pos = el->get_position();
        if (pos.width <= 0 || pos.height <= 0)
            continue;
        auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
        const litehtml::element_position placed = el->get_element_position();
        const bool flows = placed != litehtml::element_position_absolute &&
                           placed != litehtml::element_position_fixed;
        // A picture in a table that passes the page's edge gives up room
        // as a browser's automatic table layout takes it from a picture that
        // may shrink to its column (max-width: 100%): the picture asks for
        // no room of its own below its width, the columns share the table's
        // room by what they would hold at most, and the picture is drawn as
        // wide as its column gives it, up to its own width. The engine does
        // that sharing in the next layout; the one after keeps the width it
        // gave, the height in proportion, and the picture is not shrunk for
        // the table again.
        if (in_column* column = column_fit_of_(el.get()); column && !column->settled) {
            column->settled = true;
            const int width = std::clamp(pos.width, 1, column->width);
            const int height = std::max(1, static_cast<int>(static_cast<long long>(column->height) *
                                                            width / column->width));
            tag_access::width(*tag).set_value(static_cast<float>(width), litehtml::css_units_px);
            tag_access::height(*tag).set_value(static_cast<float>(height), litehtml::css_units_px);
            tag_access::max_width(*tag) = column->max_width;
            changed = true;
            continue;
        }
        if (flows && !column_fit_of_(el.get()) && in_table_past_(el, area_right)) {
            changed_.push_back({el, tag_access::width(*tag), tag_access::height(*tag),
                                tag_access::max_width(*tag)});
            in_columns_[el.get()] = {el, pos.width, pos.height, tag_access::max_width(*tag)};
            tag_access::width(*tag).set_value(static_cast<float>(pos.width),
                                              litehtml::css_units_px);
            tag_access::height(*tag).set_value(static_cast<float>(pos.height),
                                               litehtml::css_units_px);
            tag_access::max_width(*tag).set_value(100, litehtml::css_units_percentage);
            changed = true;
            continue;
        }
        // The room across: the content box of the nearest block around.
        int room_width = pos.width;
        // A page of a paged view shares its last row with the next page: a
        // picture that leaves it free is seen whole on one page.
        int room_height =
            page_height - 1 - el->content_margins_top() - el->content_margins_bottom();
        litehtml::element::ptr block = el->parent();
        while (block && inline_display_(block->get_display()))
            block = block->parent();
        if (block)
            room_width = block->get_position().width - el->content_margins_left() -
                         el->content_margins_right();
        // Never wider than the page's text area, nor past its right side.
        // A picture the page places itself (a fixed-layout page's) keeps its
        // place.
        if (flows) {
            room_width = std::min(room_width, area_right - area_left - el->content_margins_left() -
                                                  el->content_margins_right());
            if (const int past = past_(el, area_right); past > 0)
                room_width = std::min(room_width, pos.width - past);
        }
        // Around it, down to the page: the rest of its line, and the
        // margins, borders and padding of every box that holds it.
        if (const litehtml::box* line = element_box(*el);
            line && line->get_type() == litehtml::box_line)
            room_height -= std::max(0, line->height() - el->height());
        for (auto p = el->parent(); p; p = p->parent())
            room_height -= p->content_margins_top() + p->content_margins_bottom();
        if (room_width <= 0 || room_height <= 0)
            continue;
        const double scale = std::min({1.0, static_cast<double>(room_width) / pos.width,
                                       static_cast<double>(room_height) / pos.height});
        if (scale >= 1.0)
            continue;
        changed_.push_back(
            {el, tag_access::width(*tag), tag_access::height(*tag), tag_access::max_width(*tag)});
        tag_access::width(*tag).set_value(
            static_cast<float>(std::max(1.0, std::floor(pos.width * scale))),
            litehtml::css_units_px);
        tag_access::height(*tag).set_value(
            static_cast<float>(std::max(1.0, std::floor(pos.height * scale))),
            litehtml::css_units_px);
        changed = true;
    }
    return changed;
}

} // namespace platform::html
