// Where a page paints: the boxes a page's drawing covers, and the page's line
// boxes, from its layout, so that page breaks can be placed without drawing
// the page.
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/text/bidi_lines.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace platform::html {

namespace {

bool visible_side_(const litehtml::css_border& side, int width) {
    return width > 0 && side.style != litehtml::border_style_none &&
           side.style != litehtml::border_style_hidden && side.color.alpha != 0;
}

void add_(std::vector<kept_box>& out, box_kind kind, int left, int top, int right, int bottom) {
    if (right > left && bottom > top)
        out.push_back(kept_box{rect{left, top, right, bottom}, kind});
}

void add_(std::vector<kept_box>& out, box_kind kind, const litehtml::position& p) {
    add_(out, kind, p.left(), p.top(), p.right(), p.bottom());
}

std::string lower_tag_(const litehtml::element& el) {
    return lower_case(el.get_tagName());
}

bool is_list_(const litehtml::element& el) {
    const std::string tag = lower_tag_(el);
    return tag == "ol" || tag == "ul" || tag == "dl";
}

// The element's first child element that is a list, laid out below its
// lines; null when it has none.
litehtml::element::ptr nested_list_(const litehtml::element& el) {
    for (size_t i = 0, n = el.get_children_count(); i < n; ++i) {
        litehtml::element::ptr c = el.get_child(static_cast<int>(i));
        if (!is_text_element(*c) && is_list_(*c) && c->get_display() != litehtml::display_none)
            return c;
    }
    return nullptr;
}

// Whether the element's role attribute names it a heading (the attribute
// may list several roles).
bool heading_role_(const litehtml::element& el) {
    const char* role = el.get_attr("role");
    if (!role)
        return false;
    std::istringstream roles(lower_case(role));
    std::string word;
    while (roles >> word)
        if (word == "heading")
            return true;
    return false;
}

// Whether a break property's value asks to avoid a page break.
bool avoid_(const char* value) {
    if (!value)
        return false;
    const std::string v = lower_case(value);
    return v == "avoid" || v == "avoid-page";
}

// Whether the book asks for no page break after the element (break-after or
// page-break-after: avoid).
bool avoids_break_after_(const litehtml::element& el) {
    return avoid_(el.get_style_property("break-after", false, nullptr)) ||
           avoid_(el.get_style_property("page-break-after", false, nullptr));
}

// Whether a child takes part in its parent's layout: not a blank between
// elements, a comment or an element that is not shown.
bool laid_out_(const litehtml::element& c) {
    if (is_text_element(c))
        return !c.is_white_space();
    return c.get_tagName() && *c.get_tagName() && c.get_display() != litehtml::display_none;
}

// The last child of `parent` that takes part in its layout; null when it
// has none.
litehtml::element::ptr last_child_(const litehtml::element& parent) {
    for (size_t i = parent.get_children_count(); i-- > 0;) {
        litehtml::element::ptr c = parent.get_child(static_cast<int>(i));
        if (laid_out_(*c))
            return c;
    }
    return nullptr;
}

// The element that follows `el` among its parent's children; null when
// none does (or only text follows).
litehtml::element::ptr next_element_(const litehtml::element::ptr& el) {
    const litehtml::element::ptr parent = el->parent();
    if (!parent)
        return nullptr;
    bool after = false;
    for (size_t i = 0, n = parent->get_children_count(); i < n; ++i) {
        litehtml::element::ptr c = parent->get_child(static_cast<int>(i));
        if (c == el)
            after = true;
        else if (after && laid_out_(*c))
            return is_text_element(*c) ? nullptr : c;
    }
    return nullptr;
}

// Whether the last line of `el` is kept with what follows it: `el`, or a
// block that `el` ends, asks for no page break after it.
bool last_line_leads_(const litehtml::element::ptr& el) {
    for (litehtml::element::ptr e = el; e; e = e->parent()) {
        const std::string tag = lower_tag_(*e);
        if (tag == "body" || tag == "html")
            return false;
        if (avoids_break_after_(*e))
            return true;
        const litehtml::element::ptr parent = e->parent();
        if (!parent || last_child_(*parent) != e)
            return false;
    }
    return false;
}

// Whether every line of `el` introduces what follows it: the lines of a
// heading (or of a block inside one; a heading by its tag or by its role), a
// table's caption, a definition's term right before its definition, and a
// block that stands in a list item right before the list nested in it (a
// contents entry's title above its entries). A term followed by another
// term (a contents list made of terms alone) introduces nothing.
bool leads_(const litehtml::element::ptr& el) {
    int depth = 0;
    for (litehtml::element::ptr e = el; e && depth < 4; e = e->parent(), ++depth) {
        const std::string tag = lower_tag_(*e);
        if (tag == "body" || tag == "html")
            break;
        if ((tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') ||
            tag == "caption" || heading_role_(*e))
            return true;
        if (tag == "dt") {
            const litehtml::element::ptr next = next_element_(e);
            return next && lower_tag_(*next) == "dd";
        }
    }
    const litehtml::element::ptr parent = el->parent();
    if (!parent || lower_tag_(*parent) != "li")
        return false;
    const litehtml::element::ptr next = next_element_(el);
    return next && is_list_(*next);
}

} // namespace

// (x, y) is the document position of the parent's content box, to which the
// engine's positions are relative (as in the text model).
void document_impl::collect_painted_(const std::shared_ptr<litehtml::element>& el, int x, int y,
                                     std::vector<kept_box>& out) {
    if (!el->is_visible())
        return;
    const litehtml::position& pos = el->get_position();
    if (is_text_element(*el)) {
        auto* font = reinterpret_cast<page_font*>(el->get_font());
        if (!font)
            return;
        const int left = x + pos.x;
        const int right = left + pos.width;
        // The baseline text is drawn on (page_container::draw_text).
        const int baseline = y + pos.bottom() - font->descent;
        if (!el->is_white_space()) {
            const char* text = text_draw_buffer(*el);
            const word_metrics m =
                container.word_of(text ? std::string_view(text) : std::string_view(), font);
            int ink_top = baseline + m.ink_top;
            int ink_bottom = baseline + m.ink_bottom;
            // Arabic letters and the marks over and under them (vowels,
            // shadda, hamza) reach past a line of normal height into the
            // lines next to it, so that no row between two lines would be
            // free of ink: the ink of a right-to-left word counts within
            // its box, its first and last rows left out, and a page ends
            // between two such lines as between two lines of Latin text.
            if (text && has_rtl_text(text)) {
                ink_top = std::max(ink_top, y + pos.top() + 1);
                ink_bottom = std::min(ink_bottom, y + pos.bottom() - 1);
            }
            add_(out, box_kind::ink, left, ink_top, right, ink_bottom);
        }
        if (font->decoration & litehtml::font_decoration_underline) {
            const int top = baseline - font->underline_position;
            add_(out, box_kind::ink, left, top, right, top + font->underline_thickness);
        }
        if (font->decoration & litehtml::font_decoration_linethrough) {
            const int top = baseline - font->strike_position;
            add_(out, box_kind::ink, left, top, right, top + font->strike_thickness);
        }
        if (font->decoration & litehtml::font_decoration_overline) {
            const int top = baseline - font->ascent;
            add_(out, box_kind::ink, left, top, right, top + font->underline_thickness);
        }
        return;
    }
    if (el->get_display() == litehtml::display_none || !el->get_tagName() || !*el->get_tagName())
        return;
    const int cx = x + pos.x;
    const int cy = y + pos.y;
    const bool is_inline = is_inline_display_(el->get_display());
    const litehtml::position border =
        is_inline ? border_box(el)
                  : litehtml::position(cx - el->padding_left() - el->border_left(),
                                       cy - el->padding_top() - el->border_top(),
                                       pos.width + el->padding_left() + el->padding_right() +
                                           el->border_left() + el->border_right(),
                                       pos.height + el->padding_top() + el->padding_bottom() +
                                           el->border_top() + el->border_bottom());
    // The body's and the root's own backgrounds are the page's canvas: a row
    // showing only them is blank.
    const std::size_t backdrops_from = out.size();
    if (!el->is_body() && el->have_parent()) {
        const litehtml::background* bg = el->get_background(true);
        if (bg && (bg->m_color.alpha != 0 || !bg->m_image.empty()))
            add_(out, box_kind::backdrop, border);
    }
    if (auto* tag = dynamic_cast<litehtml::html_tag*>(el.get())) {
        const litehtml::css_borders& sides = tag_access::borders(*tag);
        const std::size_t edges_from = out.size();
        if (visible_side_(sides.top, el->border_top()))
            add_(out, box_kind::solid, border.left(), border.top(), border.right(),
                 border.top() + el->border_top());
        if (visible_side_(sides.bottom, el->border_bottom()))
            add_(out, box_kind::solid, border.left(), border.bottom() - el->border_bottom(),
                 border.right(), border.bottom());
        for (std::size_t i = edges_from; i < out.size(); ++i)
            out[i].edge = true;
        if (visible_side_(sides.left, el->border_left()))
            add_(out, box_kind::backdrop, border.left(), border.top(),
                 border.left() + el->border_left(), border.bottom());
        if (visible_side_(sides.right, el->border_right()))
            add_(out, box_kind::backdrop, border.right() - el->border_right(), border.top(),
                 border.right(), border.bottom());
        // The marker sits left of the first line.
        if (el->get_display() == litehtml::display_list_item &&
            tag_access::list_style(*tag) != litehtml::list_style_type_none)
            add_(out, box_kind::ink, cx - 2 * el->get_font_size(), cy, cx, cy + el->line_height());
        // The lines of an element with inline content, in the frame of its
        // content box, as its children are.
        const std::size_t lines_from = out.size();
        for (const auto& b : tag_access::boxes(*tag))
            if (b->get_type() == litehtml::box_line)
                add_(out, box_kind::line, cx + b->left(), cy + b->top(), cx + b->right(),
                     cy + b->bottom());
        if (out.size() > lines_from) {
            const bool lead = leads_(el);
            if (!lead && last_line_leads_(el))
                out.back().lead = true;
            // A list item's own lines above the list nested in it.
            const litehtml::element::ptr nested =
                !lead && el->get_display() == litehtml::display_list_item ? nested_list_(*el)
                                                                          : nullptr;
            const int nested_top =
                nested ? cy + nested->get_position().y - nested->content_margins_top() : 0;
            for (std::size_t i = lines_from; i < out.size(); ++i)
                out[i].lead = out[i].lead || lead || (nested && out[i].box.bottom <= nested_top);
        }
    }
    for (std::size_t i = backdrops_from; i < out.size(); ++i)
        if (out[i].kind == box_kind::backdrop)
            out[i].content_bottom = border.bottom() - el->padding_bottom() - el->border_bottom();
    const bool control = control_of(el) != nullptr;
    if (control)
        add_(out, box_kind::solid, border);
    else if (el->is_replaced())
        add_(out, box_kind::solid, litehtml::position(cx, cy, pos.width, pos.height));
    if (control)
        return;
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        collect_painted_(el->get_child(static_cast<int>(i)), cx, cy, out);
}

document_impl::painted_walk
document_impl::painted_top_(const std::shared_ptr<litehtml::element>& el, int& top) {
    bool lines = false;
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
        const litehtml::element::ptr c = el->get_child(static_cast<int>(i));
        if (is_text_element(*c)) {
            lines = lines || !c->is_white_space();
            continue;
        }
        if (!c->is_visible() || !laid_out_(*c) ||
            c->get_element_position() == litehtml::element_position_absolute ||
            c->get_element_position() == litehtml::element_position_fixed)
            continue;
        if (!is_inline_display_(c->get_display())) {
            // A block below lines, or after the first block that holds
            // lines, lies lower than anything that could rise above them.
            if (lines || painted_top_(c, top) != painted_walk::on)
                return painted_walk::done;
            continue;
        }
        lines = true;
        if (auto* tag = dynamic_cast<litehtml::html_tag*>(c.get())) {
            // Its background and its top and side borders fill its padding,
            // which the line's height does not hold.
            const litehtml::css_borders& sides = tag_access::borders(*tag);
            const litehtml::background* bg = c->get_background(true);
            if ((bg && (bg->m_color.alpha != 0 || !bg->m_image.empty())) ||
                visible_side_(sides.top, c->border_top()) ||
                visible_side_(sides.left, c->border_left()) ||
                visible_side_(sides.right, c->border_right()))
                top = std::min(top, border_box(c).top());
        }
        if (painted_top_(c, top) == painted_walk::done)
            return painted_walk::done;
    }
    return lines ? painted_walk::lines : painted_walk::on;
}

const std::vector<kept_box>& document_impl::break_boxes_() {
    ensure_lines(); // justified lines move words sideways only
    if (painted_dirty) {
        painted.clear();
        if (doc)
            collect_painted_(doc->root(), 0, 0, painted);
        painted_dirty = false;
    }
    return painted;
}

std::vector<rect> document::painted_boxes() const {
    const work_timer timed(work_kind::breaks);
    std::vector<rect> out;
    for (const kept_box& b : impl_->break_boxes_())
        if (b.kind != box_kind::line)
            out.push_back(b.box);
    return out;
}

std::vector<kept_box> document::break_boxes() const {
    const work_timer timed(work_kind::breaks);
    return impl_->break_boxes_();
}

} // namespace platform::html
