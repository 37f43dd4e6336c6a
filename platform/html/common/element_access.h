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
