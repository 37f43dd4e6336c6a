#pragma once
// Namespaces of a book's style sheets, which the page engine (litehtml 0.6)
// knows nothing of: it drops every rule whose selector names a namespace
// ("@namespace epub ...;" then "[epub|type~='chapter']") and sees an
// XHTML page's epub:type as an attribute named so, whatever namespace its
// prefix stands for there.
//
// Both sides are given names the engine can match. The XHTML pre-pass adds,
// for each attribute in a namespace, two attributes named by the namespace
// (a hash of its URI) and the local name: one with the attribute's value, one
// with its words each between blanks (" chapter bodymatter "), the engine's
// "contains" finding a whole word there. Each style sheet then has its
// @namespace rules applied: a selector of a declared prefix names those
// attributes, "*|type" any of them (the page's) or the plain one, "|type" the
// plain one; a rule whose selector has a prefix the sheet does not declare is
// left out, as a browser leaves out a rule it cannot read. Elements are all
// in the XHTML namespace here (an SVG picture is drawn apart), so a type
// selector of another namespace, or of none, matches nothing. Internal to
// platform/html.
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

// Appends to a start tag being written (`out`) the two attributes that stand
// for an attribute named `local` in the namespace `uri` with `value`:
// ` <name>="<value>" <words name>="<words>"`, escaped for markup.
void append_namespaced_attribute(std::string& out, std::string_view uri, std::string_view local,
                                 std::string_view value);

// True for the names of those attributes, which are the page host's own: a
// selection's markup leaves them out.
bool is_namespaced_attribute_name(std::string_view name);

// The namespaces of the attributes of a page so prepared: those that a
// selector of any namespace ("*|type") may find. A page of more namespaces
// than such a selector may be written for (sixteen) has none gathered and
// `too_many` set: its selectors of any namespace are left out.
struct page_namespaces {
    std::vector<std::string> keys;
    bool too_many = false;
};
page_namespaces namespaces_of_page(const std::string& page);

// The style sheet `css` with its @namespace rules applied (and left out), for
// a page of `page` namespaces. Attribute selectors with a value in single
// quotes, which the engine cannot read, get it in double quotes. `name`
// names the sheet in warnings.
std::string with_css_namespaces(const std::string& css, const page_namespaces& page,
                                const std::string& name);

} // namespace platform::html
