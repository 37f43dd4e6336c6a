#include "platform/html/source/style_imports.h"

namespace platform::html {

void quote_imports_as_urls(std::string& css) {
    size_t at = 0;
    while ((at = css.find("@import", at)) != std::string::npos) {
        at += 7;
        size_t q = css.find_first_not_of(" \t\r\n", at);
        if (q == std::string::npos)
            break;
        const char quote = css[q];
        if (quote != '"' && quote != '\'')
            continue;
        const size_t end = css.find(quote, q + 1);
        if (end == std::string::npos)
            break;
        css.insert(end + 1, ")");
        css.insert(q, "url(");
        at = end + 5;
    }
}

void quote_style_imports(std::string& page) {
    size_t at = 0;
    while ((at = page.find("<style", at)) != std::string::npos) {
        const size_t open = page.find('>', at);
        const size_t close = open == std::string::npos ? open : page.find("</style", open);
        if (close == std::string::npos)
            break;
        std::string sheet = page.substr(open + 1, close - open - 1);
        quote_imports_as_urls(sheet);
        page.replace(open + 1, close - open - 1, sheet);
        at = open + 1 + sheet.size();
    }
}

} // namespace platform::html
