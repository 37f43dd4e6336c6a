/*
 * Scans style sheet text by index, without building a parse tree. The block, comment and list
 * functions step through css_comment_or_string_end, which returns its own index when nothing
 * starts there, so a brace or separator inside a string or comment is not taken for a real one.
 * edit_page_styles works one level up, on the HTML page: it finds the style elements and passes
 * each sheet to the caller's edit function.
 */
#include "platform/html/common/css_text.h"

#include <algorithm>
#include <cctype>

namespace platform::html {
namespace {

// Where `lower` (lower case) first stands in `text` from `from` on, in any
// letter case.
std::size_t find_any_case_(const std::string& text, const char* lower, std::size_t from) {
    const std::string_view needle(lower);
    // The start is clamped to the size, since an iterator past the end would be undefined. Only
    // the text is lowered, so a capital in `lower` would never match.
    const auto at =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                    text.end(), needle.begin(), needle.end(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
    return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.begin());
}

} // namespace

// `i` must be below css.size(), because css[i] is read without a check.
std::size_t css_comment_or_string_end(std::string_view css, std::size_t i) {
    if (css.compare(i, 2, "/*") == 0) {
        const std::size_t end = css.find("*/", i + 2);
        return end == std::string_view::npos ? css.size() : end + 2;
    }
    if (css[i] == '"' || css[i] == '\'') {
        const char quote = css[i];
        for (std::size_t j = i + 1; j < css.size(); ++j) {
            // Skips the escaped character, so an escaped quote or line break does not end the
            // string. An unescaped line break does, which keeps a missing quote from swallowing
            // the rest of the sheet.
            if (css[j] == '\\')
                ++j;
            else if (css[j] == quote || css[j] == '\n')
                return j + 1;
        }
        return css.size();
    }
    return i;
}

std::size_t css_block_end(std::string_view css, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < css.size();) {
        const std::size_t skipped = css_comment_or_string_end(css, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // Nested blocks are counted: in "a{b{}}" with `open` at 1, the depth goes 1, 2, 1, 0 and
        // the result is 6.
        if (css[i] == '{')
            ++depth;
        else if (css[i] == '}' && --depth == 0)
            return i + 1;
        ++i;
    }
    return css.size();
}

std::string css_without_comments(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t skipped = css_comment_or_string_end(css, i);
        if (skipped == i) {
            out += css[i++];
            continue;
        }
        if (css[i] == '/')
            out += ' ';
        else
            out.append(css, i, skipped - i);
        i = skipped;
    }
    return out;
}

std::string css_trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\f") - first + 1));
}

std::vector<std::string> css_list_items(std::string_view value, char separator) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
    };
    const bool by_blanks = blank(separator);
    std::vector<std::string> items;
    std::size_t from = 0;
    int depth = 0;
    const auto cut = [&](std::size_t to) {
        std::string item = css_trimmed(value.substr(from, to - from));
        // Two blanks in a row leave an empty piece between them, which is dropped. With a comma,
        // empty items are kept: "a,,b" gives three, and an empty value gives one.
        if (!by_blanks || !item.empty())
            items.push_back(std::move(item));
    };
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t skipped = css_comment_or_string_end(value, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        const char c = value[i];
        // A stray ")" does not take the depth below 0, where no later separator would be seen as
        // outside parentheses.
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && (c == separator || (by_blanks && blank(c)))) {
            cut(i);
            from = i + 1;
        }
        ++i;
    }
    // The last item has no separator after it: "a, b" is cut at 1 by the loop and at 4 here.
    cut(value.size());
    return items;
}

void edit_page_styles(std::string& page,
                      const std::function<std::string(const std::string& css)>& edit) {
    // The page is written out again once, with every sheet edited: a page of
    // many style elements is not moved along for each of them.
    std::string out;
    bool edited = false;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = find_any_case_(page, "<style", at)) != std::string::npos) {
        const std::size_t open = page.find('>', at);
        const std::size_t close =
            open == std::string::npos ? open : find_any_case_(page, "</style", open);
        // With no end tag the rest of the page is left as it is, and sheets edited before it are
        // kept.
        if (close == std::string::npos)
            break;
        const std::string sheet = edit(page.substr(open + 1, close - open - 1));
        if (!edited)
            out.reserve(page.size());
        edited = true;
        // Copies up to and including the ">" of the start tag. `copied` then moves to the end tag,
        // so for "<style>a</style>" it becomes 8 and "</style>" goes out with the next piece. The
        // search runs over `page`, so edited text is not scanned again.
        out.append(page, copied, open + 1 - copied);
        out += sheet;
        copied = close;
        at = close;
    }
    if (!edited)
        return;
    out.append(page, copied, std::string::npos);
    page = std::move(out);
}

} // namespace platform::html
