/*
 * Walks markup text once from start to end, without building a tree, and records for each id where
 * its tag starts and how much shows before it. Two running counts, one of everything shown and one
 * of what lies outside headings, grow with each non-space character and each element such as a
 * picture. The flags for being in the head or in a heading decide what is counted. Small helpers
 * classify names and find where a construct ends; they give the text's end when it is not closed,
 * so the walk still finishes on broken markup.
 */
#include "documents/epub/anchor_places.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vqm::applet {

namespace {

// Works on single bytes: a no-break space in UTF-8 is not a space here and counts as something
// shown.
bool is_space_(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower_(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Elements that show something of their own, without any text.
bool is_replaced_(const std::string& name) {
    // Names are compared in lower case and without a prefix, as the caller prepares them.
    static const char* const names[] = {"img",    "image", "svg",      "object", "embed",
                                        "video",  "audio", "canvas",   "hr",     "math",
                                        "iframe", "input", "textarea", "select", "button"};
    return std::any_of(std::begin(names), std::end(names),
                       [&name](const char* n) { return name == n; });
}

bool is_heading_(const std::string& name) {
    // The digit test keeps out other two-letter names such as "hr".
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// The position after the first `end` from `from`; the text's end when none.
std::size_t past_(const std::string& text, std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + end.size();
}

// The position of the end tag `</name` from `from` (any case); the text's end when none.
std::size_t end_tag_(const std::string& text, std::size_t from, const std::string& name) {
    for (std::size_t at = text.find("</", from); at != std::string::npos;
         at = text.find("</", at + 2))
        if (lower_(std::string_view(text).substr(at + 2, name.size())) == name)
            return at;
    return text.size();
}

} // namespace

// Positions are byte offsets into `text`. For `<h1>Ab</h1><p id="x">` the place of "x" is 11 with
// 2 shown and 0 outside headings. Entities are not decoded, so "&amp;" counts as five.
std::unordered_map<std::string, anchor_place> find_anchor_places(const std::string& text) {
    std::unordered_map<std::string, anchor_place> places;
    std::size_t shown = 0, outside_headings = 0;
    bool in_head = false;
    bool in_heading = false;
    // Counts a thing that shows.
    const auto show = [&shown, &outside_headings, &in_heading] {
        ++shown;
        if (!in_heading)
            ++outside_headings;
    };
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = text[i];
        if (c != '<') {
            if (!in_head && !is_space_(c))
                show();
            ++i;
            continue;
        }
        const std::string_view rest = std::string_view(text).substr(i);
        // Comments and CDATA sections are tested before the general "<!" case, because they may
        // contain ">" and would end too early there.
        if (rest.substr(0, 4) == "<!--") {
            i = past_(text, i + 4, "-->");
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            const std::size_t end = past_(text, i + 9, "]]>");
            // `end` lies past "]]>", so k + 3 < end stops before those three characters.
            for (std::size_t k = i + 9; k + 3 < end; ++k)
                if (!in_head && !is_space_(text[k]))
                    show();
            i = end;
            continue;
        }
        if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?')) {
            i = past_(text, i + 2, ">");
            continue;
        }
        const bool closing = rest.size() > 1 && rest[1] == '/';
        std::size_t k = i + (closing ? 2 : 1);
        if (k >= size || !std::isalpha(static_cast<unsigned char>(text[k]))) {
            // A "<" that opens no tag is text.
            if (!in_head)
                show();
            ++i;
            continue;
        }
        const std::size_t name_start = k;
        while (k < size && !is_space_(text[k]) && text[k] != '/' && text[k] != '>')
            ++k;
        std::string name = lower_(std::string_view(text).substr(name_start, k - name_start));
        // Drops a namespace prefix, so that "svg:image" is treated as "image".
        if (const std::size_t colon = name.rfind(':'); colon != std::string::npos)
            name.erase(0, colon + 1);
        if (closing) {
            if (name == "head")
                in_head = false;
            else if (is_heading_(name))
                in_heading = false;
            i = past_(text, k, ">");
            continue;
        }
        // The attributes, up to the tag's end.
        bool self_closing = false;
        while (k < size && text[k] != '>') {
            if (is_space_(text[k])) {
                ++k;
                continue;
            }
            if (text[k] == '/') {
                self_closing = true;
                ++k;
                continue;
            }
            // A slash followed by another attribute does not close the element; only one after the
            // last attribute counts.
            self_closing = false;
            const std::size_t attr_start = k;
            // The name may be empty when "=" comes first; the step over "=" below still moves the
            // walk on.
            while (k < size && !is_space_(text[k]) && text[k] != '=' && text[k] != '>' &&
                   !(text[k] == '/' && k + 1 < size && text[k + 1] == '>'))
                ++k;
            const std::string attr =
                lower_(std::string_view(text).substr(attr_start, k - attr_start));
            while (k < size && is_space_(text[k]))
                ++k;
            if (k >= size || text[k] != '=')
                continue;
            ++k;
            while (k < size && is_space_(text[k]))
                ++k;
            std::size_t value_start = k, value_end = k;
            if (k < size && (text[k] == '"' || text[k] == '\'')) {
                const char quote = text[k];
                value_start = k + 1;
                value_end = text.find(quote, value_start);
                if (value_end == std::string::npos)
                    return places; // the text ends inside the tag
                k = value_end + 1;
            } else {
                // A slash belongs to an unquoted value, so `id=x/` gives "x/".
                while (k < size && !is_space_(text[k]) && text[k] != '>')
                    ++k;
                value_end = k;
            }
            // The counts are taken before the element itself is counted, so a picture's own id
            // does not include the picture. emplace keeps the first place when an id occurs twice.
            if (attr == "id")
                places.emplace(text.substr(value_start, value_end - value_start),
                               anchor_place{i, shown, outside_headings});
        }
        // The tag may run to the text's end without ">", and k + 1 would then lie beyond it.
        i = std::min(size, k + 1);
        if (name == "head") {
            in_head = !self_closing;
        } else if (name == "body") {
            in_head = false;
        } else if ((name == "script" || name == "style" || name == "title") && !self_closing) {
            // The content of these elements is skipped whole: it is not shown on the page, and a
            // "<" in a script opens no tag.
            i = past_(text, end_tag_(text, i, name), ">");
        } else if (is_heading_(name)) {
            in_heading = !self_closing;
        } else if (!in_head && is_replaced_(name)) {
            show();
        }
    }
    return places;
}

} // namespace vqm::applet
