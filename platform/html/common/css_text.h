#pragma once
// Reading the text of a style sheet: its comments, strings and blocks, for
// the passes that bound and prepare a book's style sheets before the page
// engine reads them. Internal to platform/html.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

// The index just past the comment or string that starts at `i`, or `i`
// when none starts there.
std::size_t css_comment_or_string_end(std::string_view css, std::size_t i);

// The index just past the block whose "{" is at `open` (the end of `css`
// when it is not closed).
std::size_t css_block_end(std::string_view css, std::size_t open);

// `css` with each comment made one blank: a comment is no part of the
// selectors around it, however many words it holds.
std::string css_without_comments(std::string_view css);

// `s` without the blanks around it.
std::string css_trimmed(std::string_view s);

// The items of a property value's list, each without the blanks around it:
// `value` cut at every `separator` outside parentheses, strings and
// comments ("url(a,b), url(c)" holds two). A blank separator cuts at every
// run of white space, and no item is empty then.
std::vector<std::string> css_list_items(std::string_view value, char separator);

// Replaces the text of every <style> element of `page` (whatever the letter
// case of its tag, as the HTML parser takes it) with `edit` of it.
void edit_page_styles(std::string& page,
                      const std::function<std::string(const std::string& css)>& edit);

} // namespace platform::html
