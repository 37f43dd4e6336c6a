/*
 * Wraps the quoted sheet name of an import in url(), for one sheet's text or, through that, for
 * the style elements found in a page. Both functions edit the caller's string in place and leave
 * it untouched when they find nothing to rewrite.
 */
#include "platform/html/source/style_imports.h"

namespace platform::html {

// Both write the text out again once, not moving what follows along for
// each import or each style element.

void quote_imports_as_urls(std::string& css) {
    std::string out;
    bool quoted = false;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = css.find("@import", at)) != std::string::npos) {
        at += 7;
        const std::size_t q = css.find_first_not_of(" \t\r\n", at);
        if (q == std::string::npos)
            break;
        const char quote = css[q];
        // An import already written with url() stays as it is; the search resumes after its
        // keyword.
        if (quote != '"' && quote != '\'')
            continue;
        const std::size_t end = css.find(quote, q + 1);
        if (end == std::string::npos)
            break;
        quoted = true;
        // The slice from q keeps both quotes, and what follows is copied later: @import "a.css"
        // screen; becomes @import url("a.css") screen;
        out.append(css, copied, q - copied);
        out += "url(";
        out.append(css, q, end + 1 - q);
        out += ')';
        copied = end + 1;
        at = end + 1;
    }
    if (!quoted)
        return;
    out.append(css, copied, std::string::npos);
    css = std::move(out);
}

void quote_style_imports(std::string& page) {
    std::string out;
    bool any = false;
    std::size_t copied = 0;
    std::size_t at = 0;
    while ((at = page.find("<style", at)) != std::string::npos) {
        const std::size_t open = page.find('>', at);
        const std::size_t close = open == std::string::npos ? open : page.find("</style", open);
        // An unclosed element ends the search, but rewrites made before it are kept.
        if (close == std::string::npos)
            break;
        std::string sheet = page.substr(open + 1, close - open - 1);
        quote_imports_as_urls(sheet);
        any = true;
        out.append(page, copied, open + 1 - copied);
        out += sheet;
        // The end tag is left for the next copy.
        copied = close;
        at = close;
    }
    if (!any)
        return;
    out.append(page, copied, std::string::npos);
    page = std::move(out);
}

} // namespace platform::html
