#pragma once
// The passes over a page's tree made once the engine has parsed it, and the
// engine's context for a master style sheet (page_tree_passes.cpp). Included
// only by the sources of the document room.
#include <litehtml.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::html {

// Inline style text as an ordered list of (property, value).
std::vector<std::pair<std::string, std::string>> parse_inline_style_(const std::string& text);
// Declarations back into inline style text; those of no value are left out.
std::string inline_style_text_(const std::vector<std::pair<std::string, std::string>>& decls);
// Restyles `top`'s subtree from the style sheets, then puts back the inline
// styles.
void restyle_subtree_(const litehtml::element::ptr& top, const std::string& base_url);
// Drops each inline "display" whose value is no display of CSS.
void drop_unknown_displays_(const litehtml::element::ptr& root, const std::string& base_url);
// The engine's context for a master style sheet, shared while a document
// holds it.
std::shared_ptr<litehtml::context> master_context_(const std::string& master);
// Puts a table's footer rows after its other rows.
void put_table_footers_last_(const litehtml::element::ptr& el);
// The size a fixed-layout page gives itself in its viewport meta (0 and 0
// without one).
void fixed_page_size_(const litehtml::element::ptr& root, int& width, int& height);

} // namespace platform::html
