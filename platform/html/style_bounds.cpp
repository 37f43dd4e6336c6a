/*
 * Cuts a page's style sheets down to limits on total bytes, selector length and rule nesting, and
 * supplies the font size clamp and the notice shown in place of an oversized page.
 * bound_page_styles finds the style elements in the page text and passes each one's content
 * through bounded_style_sheet, which copies it rule by rule and leaves out rules past the limits.
 * Both draw on a byte budget that the caller owns, so sheets handled earlier leave less for later
 * ones. The scan is a light one: it knows comments, strings, braces and semicolons, and does not
 * parse declarations.
 */
#include "platform/html/style_bounds.h"

#include "platform/html/markup_escape.h"
#include "platform/html/page_texts.h"
#include "platform/html/page_warnings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::html {

namespace {

// The index just past the comment or string that starts at `i`, or `i`
// when none starts there.
std::size_t skip_comment_or_string_(const std::string& css, std::size_t i) {
    // An unclosed comment runs to the end of the sheet, so nothing after it is taken for a rule.
    if (css.compare(i, 2, "/*") == 0) {
        const std::size_t end = css.find("*/", i + 2);
        return end == std::string::npos ? css.size() : end + 2;
    }
    if (css[i] == '"' || css[i] == '\'') {
        const char quote = css[i];
        for (std::size_t j = i + 1; j < css.size(); ++j) {
            // An escaped character, even the quote itself, cannot end the string. A bare newline
            // does end it, so a missing closing quote costs the rest of its line and not the rest
            // of the sheet.
            if (css[j] == '\\')
                ++j;
            else if (css[j] == quote || css[j] == '\n')
                return j + 1;
        }
        return css.size();
    }
    return i;
}

// True when the selector list `prelude` is past the bounds.
bool selectors_too_long_(const std::string& prelude) {
    // The byte limit covers the whole comma-separated list, while the count of parts below starts
    // again for each selector in it.
    if (prelude.size() > max_selector_list_bytes)
        return true;
    int parts = 0;
    int nested = 0; // inside [...] or (...)
    bool in_part = false;
    for (char c : prelude) {
        if (c == '[' || c == '(') {
            ++nested;
        } else if ((c == ']' || c == ')') && nested > 0) {
            --nested;
        } else if (nested == 0 && c == ',') {
            parts = 0;
            in_part = false;
            continue;
        } else if (nested == 0 && (std::isspace(static_cast<unsigned char>(c)) || c == '>' ||
                                   c == '+' || c == '~')) {
            in_part = false;
            continue;
        }
        // A part is counted at its first character. In "ul li > a, p" the count reaches 3 at "a",
        // the comma sets it back to 0, and "p" makes it 1. Blanks and commas inside brackets do
        // not split a part.
        if (!in_part) {
            in_part = true;
            if (++parts > max_selector_parts)
                return true;
        }
    }
    return false;
}

// The index just past the block whose "{" is at `open` (the end of `css`
// when it is not closed).
std::size_t end_of_block_(const std::string& css, std::size_t open) {
    // The brace at `open` is itself counted first, so depth returns to 0 at its own partner.
    // Braces in comments and strings are skipped and cannot upset the balance.
    int depth = 0;
    for (std::size_t i = open; i < css.size();) {
        const std::size_t skipped = skip_comment_or_string_(css, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (css[i] == '{')
            ++depth;
        else if (css[i] == '}' && --depth == 0)
            return i + 1;
        ++i;
    }
    return css.size();
}

// Where `lower` (lower case) first stands in `text` from `from` on, in any
// letter case: the HTML parser takes <STYLE> and <Style> as style elements.
std::size_t find_any_case_(const std::string& text, const char* lower, std::size_t from) {
    // `from` is held to the text's length because an iterator past the end would be undefined
    // behaviour.
    const std::string_view needle(lower);
    const auto at =
        std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                    text.end(), needle.begin(), needle.end(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
    return at == text.end() ? std::string::npos : static_cast<std::size_t>(at - text.begin());
}

// `css` with each comment made one blank: a comment is no part of the
// selectors around it, however many words it holds.
std::string without_comments_(const std::string& css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t skipped = skip_comment_or_string_(css, i);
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

std::string trimmed_(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\f");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\f") - first + 1);
}

} // namespace

// Returns the sheet without the rules past the limits; comments and strings elsewhere are kept as
// written. A sheet larger than the remaining budget is left out entirely and costs nothing, so a
// smaller one after it may still fit.
std::string bounded_style_sheet(const std::string& css, std::size_t& budget,
                                const std::string& name) {
    if (css.size() > budget) {
        warn(name + ": a style sheet of " + std::to_string(css.size()) +
             " bytes is past what one page may use; left out");
        return {};
    }
    // The charge is the size as received, whatever is dropped below.
    budget -= css.size();
    std::string out;
    out.reserve(css.size());
    int depth = 0;
    int dropped = 0;
    // These two offsets mark the same point in input and output and must move together: dropping a
    // rule cuts `out` back to the second one.
    std::size_t statement = 0;     // where the current rule's prelude begins in `css`
    std::size_t out_statement = 0; // and in `out`
    for (std::size_t i = 0; i < css.size();) {
        const std::size_t skipped = skip_comment_or_string_(css, i);
        if (skipped != i) {
            out.append(css, i, skipped - i);
            i = skipped;
            continue;
        }
        const char c = css[i];
        if (c == '{') {
            const std::string prelude =
                trimmed_(without_comments_(css.substr(statement, i - statement)));
            const bool at_rule = !prelude.empty() && prelude[0] == '@';
            // At-rules are exempt from the selector limits but not from the nesting limit.
            if (depth + 1 > max_rule_nesting || (!at_rule && selectors_too_long_(prelude))) {
                ++dropped;
                // The prelude was already copied character by character, so it is taken back here.
                // The whole block is then skipped, and rules nested in it count as one dropped
                // rule.
                out.resize(out_statement);
                i = end_of_block_(css, i);
                statement = i;
                out_statement = out.size();
                continue;
            }
            ++depth;
        } else if (c == '}') {
            // A stray closing brace must not take the depth below zero, or later blocks could nest
            // deeper than allowed.
            depth = std::max(0, depth - 1);
        }
        out += c;
        ++i;
        // A semicolon also ends a statement, so "@import ...;" does not become part of the next
        // rule's prelude.
        if (c == '{' || c == '}' || c == ';') {
            statement = i;
            out_statement = out.size();
        }
    }
    if (dropped > 0)
        warn(name + ": " + std::to_string(dropped) +
             " style rules past the bounds of selectors or nesting left out");
    return out;
}

// Rewrites `page` in place. A sheet that is refused leaves its style element empty.
void bound_page_styles(std::string& page, std::size_t& budget, const std::string& name) {
    std::size_t at = 0;
    while ((at = find_any_case_(page, "<style", at)) != std::string::npos) {
        const std::size_t open = page.find('>', at);
        const std::size_t close =
            open == std::string::npos ? open : find_any_case_(page, "</style", open);
        if (close == std::string::npos)
            break;
        const std::string sheet =
            bounded_style_sheet(page.substr(open + 1, close - open - 1), budget, name);
        page.replace(open + 1, close - open - 1, sheet);
        // The replacement may be shorter than the original, so the search resumes from the new
        // sheet's length, at the closing tag.
        at = open + 1 + sheet.size();
    }
}

int bounded_font_size(int pixels) {
    return std::clamp(pixels, 1, max_font_pixels);
}

std::string page_too_large_text(std::size_t bytes) {
    const std::size_t mb = 1024u * 1024u;
    // The page's size is rounded up and the limit down: 5 MB and one byte reads as 6 MB, so a page
    // just past the limit is not reported as equal to it.
    const std::string text =
        page_text("content:page_too_large",
                  "This part of the book is too large to be shown: %s MB, where parts of up to "
                  "%s MB are shown.",
                  std::to_string((bytes + mb - 1) / mb), std::to_string(max_page_text_bytes / mb));
    return "<html><body><p id=\"page_too_large\">" + markup_escaped(text, false) +
           "</p></body></html>";
}

} // namespace platform::html
