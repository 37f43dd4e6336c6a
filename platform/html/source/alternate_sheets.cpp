/*
 * Swaps a page's vertical style sheets for a horizontal alternate by editing rel values in the
 * page text. The work runs in stages: gather the style sheet links with the offsets of their rel
 * values, read each sheet's text to learn whether it writes vertically, choose an alternate, and
 * only then rebuild the page. The stages share one list in page order, and its offsets hold
 * because the page stays untouched until the rebuilt text replaces it.
 */
#include "platform/html/source/alternate_sheets.h"

#include "platform/html/common/element_access.h"
#include "platform/html/common/url_util.h"

#include <cctype>
#include <map>
#include <vector>

namespace platform::html {

namespace {

// A <link> start tag of the page: where it is and its rel and href values.
struct linked_sheet {
    // Offsets count from the start of the page, not of the tag, so the rewrite can cut the value
    // out directly.
    std::size_t rel_from = 0, rel_size = 0; // the rel value in the page
    std::string href;
    bool alternate = false;
    // Stays false until every link is gathered, and is filled in only when the page has an
    // alternate sheet.
    bool vertical = false;
};

} // namespace

std::pair<std::size_t, std::size_t> attribute_in_tag(const std::string& tag,
                                                     const std::string& name) {
    // Matches are found in the lower-cased copy but values are located in the tag itself, so both
    // must have the same length.
    const std::string lower = lower_case(tag);
    for (std::size_t at = lower.find(name); at != std::string::npos;
         at = lower.find(name, at + 1)) {
        // White space must come before the name, so that "rel" is not taken from "data-rel".
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lower[at - 1])))
            continue;
        std::size_t i = at + name.size();
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        // A longer name that merely begins with the wanted one stops here, because no "=" follows
        // the matched part.
        if (i >= tag.size() || tag[i] != '=')
            continue;
        ++i;
        while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i])))
            ++i;
        // Only a quoted value with its closing quote counts. In <link rel="x" the name is at 6,
        // the quote at 10 and its partner at 12, which gives offset 11 and length 1.
        if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
            const std::size_t end = tag.find(tag[i], i + 1);
            if (end != std::string::npos)
                return {i + 1, end - i - 1};
        }
    }
    return {std::string::npos, 0};
}

namespace {

// True when a rel value holds the word (in any letter case).
bool has_word_(const std::string& value, const std::string& word) {
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i])))
            ++i;
        std::size_t end = i;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])))
            ++end;
        // Whole words are compared, and the word passed in must be lower case. Trailing white
        // space leaves an empty word here, which matches nothing.
        if (lower_case(value.substr(i, end - i)) == word)
            return true;
        i = end;
    }
    return false;
}

} // namespace

bool writes_vertically(const std::string& css) {
    const std::string text = lower_case(css);
    for (std::size_t at = text.find("writing-mode"); at != std::string::npos;
         at = text.find("writing-mode", at + 12)) {
        // 12 is the length of "writing-mode". Prefixed forms such as -epub-writing-mode are found
        // too, since the search does not look at what comes before.
        std::size_t i = at + 12;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size() || text[i] != ':')
            continue;
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // Comparing just the beginning covers vertical-rl, vertical-lr and tb-rl alike; i is at
        // most the text's size, so compare cannot throw.
        if (text.compare(i, 8, "vertical") == 0 || text.compare(i, 2, "tb") == 0)
            return true;
    }
    return false;
}

bool prefer_horizontal_sheets(std::string& page, const std::string& base_url,
                              const std::function<bool(const std::string&, std::string&)>& read) {
    std::vector<linked_sheet> sheets;
    bool any_alternate = false;
    const std::string lower = lower_case(page);
    for (std::size_t at = lower.find("<link"); at != std::string::npos;
         at = lower.find("<link", at + 5)) {
        const std::size_t end = page.find('>', at);
        if (end == std::string::npos)
            break;
        const std::string tag = page.substr(at, end - at);
        const auto [rel_at, rel_size] = attribute_in_tag(tag, "rel");
        const auto [href_at, href_size] = attribute_in_tag(tag, "href");
        if (rel_at == std::string::npos || href_at == std::string::npos)
            continue;
        const std::string rel = tag.substr(rel_at, rel_size);
        if (!has_word_(rel, "stylesheet"))
            continue;
        linked_sheet sheet;
        // The offset within the tag is shifted by the tag's own place in the page.
        sheet.rel_from = at + rel_at;
        sheet.rel_size = rel_size;
        sheet.href = tag.substr(href_at, href_size);
        sheet.alternate = has_word_(rel, "alternate");
        any_alternate = any_alternate || sheet.alternate;
        sheets.push_back(sheet);
    }
    // Without an alternate there is nothing to switch to, so no sheet is read.
    if (!any_alternate)
        return false;
    // Each sheet is read once, however many links name it.
    std::map<std::string, bool> vertical_at;
    bool vertical = false;
    for (auto& sheet : sheets) {
        // The resolved address is the key, so differently written links to one sheet share a
        // single read.
        const std::string url = resolve_url(base_url, sheet.href);
        auto known = vertical_at.find(url);
        if (known == vertical_at.end()) {
            std::string css;
            // An empty callback or a failed read counts as not vertical.
            known =
                vertical_at.emplace(url, read && read(url, css) && writes_vertically(css)).first;
        }
        sheet.vertical = known->second;
        // A vertical alternate does not count, since it is not among the sheets in use by default.
        vertical = vertical || (sheet.vertical && !sheet.alternate);
    }
    // Points into the list of sheets, which must not grow from here on.
    const linked_sheet* chosen = nullptr;
    for (const auto& sheet : sheets)
        if (!chosen && sheet.alternate && !sheet.vertical)
            chosen = &sheet;
    if (!vertical || !chosen)
        return false;
    // The page is written out again once, the links in the order they come.
    std::string out;
    out.reserve(page.size());
    std::size_t copied = 0;
    for (const auto& sheet : sheets) {
        // Sheets that fit neither case keep their rel value: other alternates, and preferred
        // sheets that are not vertical.
        const char* rel = &sheet == chosen                     ? "stylesheet"
                          : !sheet.alternate && sheet.vertical ? "alternate stylesheet"
                                                               : nullptr;
        if (!rel)
            continue;
        // The links are in page order, so each rel value starts at or after the end of the last
        // one copied.
        out.append(page, copied, sheet.rel_from - copied);
        out += rel;
        copied = sheet.rel_from + sheet.rel_size;
    }
    out.append(page, copied, std::string::npos);
    page = std::move(out);
    return true;
}

} // namespace platform::html
