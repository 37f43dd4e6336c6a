/*
 * Scans markup held in one string, going forward byte by byte without building a tree. Both
 * position scans return an index into that same string, or npos.
 */
#include "platform/html/common/markup_scan.h"

#include <strings.h>

namespace platform::html {

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

bool is_raw_text(const std::string& name) {
    return is_one_of(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                            "noframes", "plaintext"});
}

// Begins after `from`, the '<' itself. In <a t=">">x the '>' at 6 lies inside quotes, so the one
// at 8 ends the tag and 9 is returned. A quote left open gives npos.
std::size_t tag_end(const std::string& s, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

std::size_t raw_text_end(const std::string& s, std::size_t from, const std::string& name) {
    for (std::size_t i = s.find("</", from); i != std::string::npos; i = s.find("</", i + 2)) {
        const std::size_t after = i + 2 + name.size();
        if (after > s.size() || strncasecmp(s.c_str() + i + 2, name.c_str(), name.size()) != 0)
            continue;
        // The name must end here, so "</styles>" does not close "style". At the end of the string
        // a blank stands in, and a final "</style" counts.
        const char c = after < s.size() ? s[after] : ' ';
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/' || c == '>')
            return i;
    }
    return std::string::npos;
}

} // namespace platform::html
