#pragma once
// Bounds on what a page's content may ask of the layout engine. A book is
// content of unknown origin: a small one can hold style sheets of hundreds
// of megabytes, selectors of thousands of parts, rules nested hundreds deep
// or fonts of a million pixels, each of which costs the engine minutes or
// gigabytes. What lies past these bounds is left out (with a warning), far
// above anything a real book needs.
#include <cstddef>
#include <string>

namespace platform::html {

// All the style sheets of one page together (its <style> elements and the
// sheets it links or imports).
constexpr std::size_t max_page_style_bytes = 4u * 1024u * 1024u;
// Compound selectors in one selector ("div p > a" has three), and the text
// of one rule's selector list.
constexpr int max_selector_parts = 32;
constexpr std::size_t max_selector_list_bytes = 8 * 1024;
// Blocks inside blocks (@media inside @supports ...).
constexpr int max_rule_nesting = 8;
// Font sizes in CSS pixels.
constexpr int max_font_pixels = 2000;
// The text of one page; a longer page is not laid out and shows
// page_too_large_text instead.
constexpr std::size_t max_page_text_bytes = 6u * 1024u * 1024u;

// The style sheet `css` within the bounds: rules whose selectors are past
// the bounds, and blocks nested too deep, are left out. `budget` is what the
// page may still use of max_page_style_bytes: a sheet larger than that is
// left out whole (an empty result), else the budget shrinks by its size.
// `name` names the sheet in the warnings.
std::string bounded_style_sheet(const std::string& css, std::size_t& budget,
                                const std::string& name);

// A font size within the bounds.
int bounded_font_size(int pixels);

// The page shown in place of one past max_page_text_bytes, its note in the
// program's language (page_texts.h).
std::string page_too_large_text(std::size_t bytes);

} // namespace platform::html
