// DOM reads of one element: tag, attributes, links and offsets.
#include "platform/html/common/url_util.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/forms/form_control.h"

#include <cstdio>
#include <cstring>

namespace platform::html {

std::string element::tag_name() const {
    if (!el_)
        return {};
    // The engine may hand back a null tag name, which is read as an empty one so that upper_case
    // gets a real string.
    const char* t = el_->get_tagName();
    return upper_case(t ? t : "");
}

std::string element::id() const {
    return attribute("id").value_or("");
}

// Keeps an absent attribute (nullopt) apart from an empty one; id() and href() turn both into "".
std::optional<std::string> element::attribute(const std::string& name) const {
    if (!el_)
        return std::nullopt;
    // A text field or a select answers "value" with what it would submit now, not with the
    // markup's attribute. Checkboxes, radios and buttons go on to the attribute lookup below.
    if (auto* c = dynamic_cast<form_control*>(el_.get())) {
        if (lower_case(name) == "value" && (c->is_text_field() || c->kind == form_control::select))
            return c->submit_value();
    }
    const litehtml::string_map* attrs = element_attributes(*el_);
    if (!attrs)
        return std::nullopt;
    auto it = attrs->find(lower_case(name));
    if (it == attrs->end())
        return std::nullopt;
    return it->second;
}

std::string element::href() const {
    return attribute("href").value_or("");
}

// A missing href gives "", but an empty one is still resolved against the base URL.
std::string element::href_absolute() const {
    auto raw = attribute("href");
    if (!raw || !doc_)
        return {};
    return resolve_url(doc_->container.base_url, *raw);
}

namespace {
// Positioned elements count, and so do cells, tables and the body even when their position is
// static.
bool is_offset_parent_(const litehtml::element::ptr& el) {
    if (el->get_element_position() != litehtml::element_position_static)
        return true;
    const char* t = el->get_tagName();
    return t && (strcasecmp(t, "td") == 0 || strcasecmp(t, "th") == 0 ||
                 strcasecmp(t, "table") == 0 || strcasecmp(t, "body") == 0);
}
} // namespace

element element::offset_parent() const {
    if (!el_ || !doc_ || el_->is_body())
        return {};
    for (auto p = el_->parent(); p; p = p->parent())
        if (is_offset_parent_(p))
            return doc_->wrap(p);
    return {};
}

element element::parent() const {
    if (!el_ || !doc_)
        return {};
    return doc_->wrap(el_->parent());
}

int element::offset_left() const {
    if (!el_ || !doc_)
        return 0;
    // The horizontal place needs the full layout, because justifying moves words sideways;
    // offset_top makes do with the lines.
    doc_->ensure_layout();
    litehtml::position b = doc_->border_box(el_);
    element p = offset_parent();
    if (!p || p.el_->is_body())
        return b.x; // offsets against the body are page coordinates
    litehtml::position pb = doc_->border_box(p.el_);
    // Measured from the inside of the parent's border: a box at x 120 in a parent at 100 with a 2
    // pixel border gives 120 - 100 - 2 = 18.
    return b.x - pb.x - p.el_->border_left();
}

int element::offset_top() const {
    if (!el_ || !doc_)
        return 0;
    doc_->ensure_lines();
    litehtml::position b = doc_->border_box(el_);
    element p = offset_parent();
    if (!p || p.el_->is_body())
        return b.y;
    litehtml::position pb = doc_->border_box(p.el_);
    return b.y - pb.y - p.el_->border_top();
}

int element::painted_rise() const {
    if (!el_ || !doc_)
        return 0;
    doc_->ensure_lines();
    const int top = doc_->border_box(el_).top();
    // Starts at the element's own top, so the result is 0 if painted_top_ leaves it alone. Page y
    // grows downwards: a top of 100 and a highest of 90 give a rise of 10.
    int highest = top;
    doc_->painted_top_(el_, highest);
    return top - highest;
}

int element::offset_width() const {
    if (!el_ || !doc_)
        return 0;
    doc_->ensure_layout();
    return doc_->border_box(el_).width;
}

int element::offset_height() const {
    if (!el_ || !doc_)
        return 0;
    doc_->ensure_lines();
    return doc_->border_box(el_).height;
}

rect element::bounding_client_rect() const {
    if (!el_ || !doc_)
        return {};
    // Justified lines move the words of inline elements sideways; blocks
    // stay where the lines put them.
    if (is_inline_display_(el_->get_display()))
        doc_->ensure_layout();
    else
        doc_->ensure_lines();
    litehtml::position b = doc_->border_box(el_);
    // Subtracting the scroll position turns page coordinates into view coordinates; no zoom is
    // applied here.
    return rect{b.left() - doc_->scroll_x, b.top() - doc_->scroll_y, b.right() - doc_->scroll_x,
                b.bottom() - doc_->scroll_y};
}

std::string element::inner_text() const {
    if (!el_)
        return {};
    litehtml::tstring t;
    el_->get_text(t);
    return t;
}

std::string element::current_style(const std::string& property) const {
    if (!el_)
        return {};
    if (property == "font-size")
        return std::to_string(el_->get_font_size()) + "px";
    if (property == "color") {
        const litehtml::web_color c = el_->get_color("color", true);
        // Eight bytes hold exactly "#rrggbb" and its terminator; the colour's alpha is left out.
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
        return text;
    }
    const char* value = el_->get_style_property(property.c_str(), true);
    return value ? value : "";
}

} // namespace platform::html
