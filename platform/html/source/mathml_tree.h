#pragma once
// A <math> element of a page read into a tree for its layout
// (mathml_layout.h): its elements and texts as the page writes them, each
// element's attributes and where its source lies, and how tall each is, in
// lines, so that brackets may stretch over it. Also the few pieces of HTML
// tag reading the layout's walk over the page needs.
#include "platform/html/common/markup_scan.h"

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html::mathml {

struct attr {
    std::string_view name;
    std::string_view value;
};

// One element or text of a formula, as written in the page (its views
// point into the page).
struct node {
    std::string name; // local name in lower case; empty for text
    std::vector<attr> attrs;
    std::string_view text;        // a text's bytes
    std::size_t from = 0, to = 0; // an element's source, its start tag to past its end
    int parent = -1;
    std::vector<int> kids;
    bool raw = false;   // an element copied as written (script, style)
    bool tall = false;  // it or an element in it is taller than a line
    float lines = 1.0f; // its height in lines, roughly, for brackets that stretch
};

bool is_space(char c);
bool is_letter(char c);
bool ends_name(char c); // a blank, '/' or '>'
std::string_view trimmed(std::string_view t);
// A tag's name without its namespace prefix, in lower case.
std::string local_name(std::string_view name);
// The token elements, which hold a formula's text: mi, mn, mo, mtext, ms.
bool is_token(const std::string& name);

// An attribute's value, empty without it (names in any letter case).
std::string_view attr_of(const node& n, const char* name);
bool has_attr(const node& n, const char* name);
bool is_element(const node& n);

// Reads the <math> element whose start tag begins at `from` into `nodes`
// (its root first, every element before what it holds). Returns where the
// element ends (past its end tag), or npos when the page ends first.
// Unmatched end tags are passed over; an end tag closes what it closes
// among the sixteen innermost open elements only, so that a page of
// mismatched tags costs linear work.
std::size_t read_formula(const std::string& s, std::size_t from, std::deque<node>& nodes);

// Sets each element's height in lines and whether it holds anything taller
// than a line, in one pass from the innermost elements out.
void measure(std::deque<node>& nodes);

} // namespace platform::html::mathml
