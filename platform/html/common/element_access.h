#pragma once
// Reading what the page engine (litehtml 0.6) keeps in protected members of
// its elements and does not offer otherwise, for every room of the page
// host: an element's attributes, the line box it was placed in, the text a
// text element draws. Also the letter-case helpers the rooms share.
#include <litehtml.h>
// after litehtml.h, which it needs first
#include <el_text.h>

#include <string>

namespace platform::html {

// The protected members of the engine's elements that the rooms read or
// set, each reached in one place. One set for the whole page host: two
// classes of the same name in this namespace must not differ.
struct tag_access : litehtml::html_tag {
    static const litehtml::string_map& attrs(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_attrs);
    }
    static litehtml::box::vector& boxes(litehtml::html_tag& t) { return t.*(&tag_access::m_boxes); }
    static const litehtml::box::vector& boxes(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_boxes);
    }
    static litehtml::text_align align(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_text_align);
    }
    static litehtml::text_align& align(litehtml::html_tag& t) {
        return t.*(&tag_access::m_text_align);
    }
    static const litehtml::css_length& indent(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_text_indent);
    }
    static litehtml::overflow overflow(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_overflow);
    }
    static litehtml::overflow& overflow(litehtml::html_tag& t) {
        return t.*(&tag_access::m_overflow);
    }
    static litehtml::style_display& display(litehtml::html_tag& t) {
        return t.*(&tag_access::m_display);
    }
    static const litehtml::css_length& width(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_width);
    }
    static litehtml::css_length& width(litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_width);
    }
    static litehtml::css_length& max_width(litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_max_width);
    }
    static litehtml::css_length& height(litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_height);
    }
    static litehtml::css_length& min_height(litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_min_height);
    }
    static litehtml::css_length& max_height(litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_max_height);
    }
    static litehtml::box_sizing sizing(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_box_sizing);
    }
    static const litehtml::css_borders& borders(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_borders);
    }
    static litehtml::list_style_type list_style(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_list_style_type);
    }
    static litehtml::uint_ptr& font(litehtml::html_tag& t) { return t.*(&tag_access::m_font); }
    static litehtml::background& background(litehtml::html_tag& t) {
        return t.*(&tag_access::m_bg);
    }
};
struct element_access : litehtml::element {
    static litehtml::box* box(const litehtml::element& e) { return e.*(&element_access::m_box); }
    static litehtml::elements_vector& children(litehtml::element& e) {
        return e.*(&element_access::m_children);
    }
    static litehtml::margins& margins(litehtml::element& e) {
        return e.*(&element_access::m_margins);
    }
};
struct text_access : litehtml::el_text {
    static const std::string& source(litehtml::el_text& t) { return t.*(&text_access::m_text); }
    static const char* buffer(litehtml::el_text& t) {
        bool transformed = t.*(&text_access::m_use_transformed);
        return transformed ? (t.*(&text_access::m_transformed_text)).c_str()
                           : (t.*(&text_access::m_text)).c_str();
    }
    // The width the engine measured for the text when its style was set.
    static int width(litehtml::el_text& t) { return (t.*(&text_access::m_size)).width; }
};
struct box_access : litehtml::box {
    // the right edge the line may reach (its width() is only what it holds)
    static int right_limit(const litehtml::box& b) { return b.*(&box_access::m_box_right); }
};

// Reads protected parts of litehtml elements that the engine does not offer.
const litehtml::string_map* element_attributes(const litehtml::element& el);
// The box (a line) an element was placed in by the last layout; null when none.
litehtml::box* element_box(const litehtml::element& el);
// The right edge a box's content may reach (its width() is only what it holds).
int box_right_limit(const litehtml::box& b);
const char* text_draw_buffer(litehtml::element& el);
// The text of a text element as written in the page.
const std::string& text_source(litehtml::element& el);
bool is_text_element(const litehtml::element& el);
std::string lower_case(std::string s);
// The same of a C string; "" for null (an attribute or property not set).
std::string lower_case(const char* s);
std::string upper_case(std::string s);
inline bool is_inline_display_(litehtml::style_display d) {
    return d == litehtml::display_inline || d == litehtml::display_inline_text;
}

} // namespace platform::html
