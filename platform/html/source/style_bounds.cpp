/*
 * Holds style sheets, font sizes and the note for an oversized page to fixed limits. A sheet is
 * charged whole against the caller's budget, then copied in a single pass that judges a rule when
 * its opening brace is reached. By then the prelude is already in the output, so the pass
 * remembers where it began there and cuts back to that point to drop the rule. Calls that share
 * one budget variable draw on it in call order.
 */
#include "platform/html/source/style_bounds.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/markup_escape.h"
#include "platform/html/common/page_texts.h"
#include "platform/html/common/page_warnings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::html {

namespace {

// True when the selector list `prelude` is past the bounds.
bool selectors_too_long_(const std::string& prelude) {
    if (prelude.size() > max_selector_list_bytes)
        return true;
    int parts = 0;
    // Commas, spaces and combinators in here separate nothing, so ":not(a, b)" stays within one
    // part.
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
        // A part counts at its first character: "div p > a" counts at d, p and a, and the spaces
        // around ">" add none.
        if (!in_part) {
            in_part = true;
            if (++parts > max_selector_parts)
                return true;
        }
    }
    return false;
}

} // namespace

std::string bounded_style_sheet(const std::string& css, std::size_t& budget,
                                const std::string& name) {
    if (css.size() > budget) {
        warn(name + ": a style sheet of " + std::to_string(css.size()) +
             " bytes is past what one page may use; left out");
        return {};
    }
    // Dropped rules are not refunded. The test above keeps this unsigned subtraction from
    // wrapping.
    budget -= css.size();
    std::string out;
    out.reserve(css.size());
    int depth = 0;
    int dropped = 0;
    std::size_t statement = 0;     // where the current rule's prelude begins in `css`
    std::size_t out_statement = 0; // and in `out`
    for (std::size_t i = 0; i < css.size();) {
        // Comments and strings are copied whole, so a brace or semicolon inside one neither opens
        // a block nor ends a statement.
        const std::size_t skipped = css_comment_or_string_end(css, i);
        if (skipped != i) {
            out.append(css, i, skipped - i);
            i = skipped;
            continue;
        }
        const char c = css[i];
        if (c == '{') {
            const std::string prelude =
                css_trimmed(css_without_comments(css.substr(statement, i - statement)));
            const bool at_rule = !prelude.empty() && prelude[0] == '@';
            // With eight blocks open, a ninth is dropped, at-rule or not.
            if (depth + 1 > max_rule_nesting || (!at_rule && selectors_too_long_(prelude))) {
                ++dropped;
                // Takes back the prelude already copied; depth stays as it was, since the block
                // was never entered.
                out.resize(out_statement);
                i = css_block_end(css, i);
                statement = i;
                out_statement = out.size();
                continue;
            }
            ++depth;
        } else if (c == '}') {
            // A stray closing brace leaves the depth at zero.
            depth = std::max(0, depth - 1);
        }
        out += c;
        ++i;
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

int bounded_font_size(int pixels) {
    // Zero and negative sizes become 1, and 5000 becomes 2000.
    return std::clamp(pixels, 1, max_font_pixels);
}

std::string page_too_large_text(std::size_t bytes) {
    const std::size_t mb = 1024u * 1024u;
    // The size rounds up, so a page one byte past 6 MB reads as 7 MB, not as the limit itself.
    const std::string text =
        page_text("content:page_too_large",
                  "This part of the book is too large to be shown: %s MB, where parts of up to "
                  "%s MB are shown.",
                  std::to_string((bytes + mb - 1) / mb), std::to_string(max_page_text_bytes / mb));
    return "<html><body><p id=\"page_too_large\">" + markup_escaped(text, false) +
           "</p></body></html>";
}

} // namespace platform::html
