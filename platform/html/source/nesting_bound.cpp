#include "platform/html/source/nesting_bound.h"

#include "platform/html/common/markup_scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace platform::html {
namespace {

bool is_void_(const std::string& name) {
    return is_one_of(name,
                     {"area",     "base",    "br",    "col",    "embed",   "hr",      "img",
                      "input",    "link",    "meta",  "param",  "source",  "track",   "wbr",
                      "basefont", "bgsound", "frame", "keygen", "command", "isindex", "image"});
}

// The elements the parser keeps in its list of formatting elements.
bool is_formatting_(const std::string& name) {
    return is_one_of(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small",
                            "strike", "strong", "tt", "u"});
}

bool is_name_char_(char c) {
    return !std::isspace(static_cast<unsigned char>(c)) && c != '/' && c != '>';
}

// Where the tag starting at `from` ('<') ends, past its '>'; the end of
// the text when it has none.
std::size_t tag_end_(const std::string& s, std::size_t from) {
    return std::min(tag_end(s, from), s.size());
}

// Where the raw text of `name` that starts at `from` ends: at its end tag,
// or the end of the text.
std::size_t raw_text_end_(const std::string& s, std::size_t from, const std::string& name) {
    return std::min(raw_text_end(s, from, name), s.size());
}

struct open_element {
    std::string name;
    std::size_t tag_at = 0; // its start tag in the output
    std::size_t tag_size = 0;
};

struct bounder {
    const std::string& in;
    const std::size_t max_depth;
    std::string out;
    std::vector<open_element> kept;                       // open, in the output
    std::vector<std::string> deep;                        // open past the bound, tags left out
    std::size_t foreign = 0;                              // open svg and math elements among `kept`
    std::size_t reopened = 0;                             // formatting elements closed around them
    std::vector<std::pair<std::size_t, std::size_t>> cut; // output ranges to remove
    std::size_t flattened = 0;

    void close_kept_to_(std::size_t index) {
        while (kept.size() > index) {
            const open_element& e = kept.back();
            if (is_formatting_(e.name) && ++reopened > max_reopened_formatting) {
                cut.emplace_back(e.tag_at, e.tag_size);
                ++flattened;
            }
            if (e.name == "svg" || e.name == "math")
                --foreign;
            kept.pop_back();
        }
    }

    // The end tag `name` (its text from..to).
    void end_tag_(const std::string& name, std::size_t from, std::size_t to) {
        // Past the bound: the innermost few dropped elements may be closed.
        const std::size_t look = std::min<std::size_t>(deep.size(), 16);
        for (std::size_t k = 1; k <= look; ++k) {
            if (deep[deep.size() - k] == name) {
                deep.resize(deep.size() - k);
                return;
            }
        }
        for (std::size_t k = kept.size(); k > 0; --k) {
            if (kept[k - 1].name == name) {
                // Closing a kept element closes everything inside it.
                deep.clear();
                // The element itself is closed by its own tag.
                close_kept_to_(k);
                if (kept.back().name == "svg" || kept.back().name == "math")
                    --foreign;
                kept.pop_back();
                out.append(in, from, to - from);
                return;
            }
        }
        // A stray end tag: the parser ignores it, and so may we, past the bound.
        if (deep.empty())
            out.append(in, from, to - from);
    }

    // The start tag `name` (its text from..to); returns where reading goes on.
    std::size_t start_tag_(const std::string& name, std::size_t from, std::size_t to) {
        const bool self_closed = to >= 2 && in[to - 2] == '/';
        // Only inside svg and math does "/>" close an element; in HTML
        // "<div/>" opens one.
        const bool opens = !is_void_(name) && !(self_closed && foreign > 0);
        if (!opens) {
            if (deep.empty())
                out.append(in, from, to - from);
            else
                ++flattened;
            return to;
        }
        if (is_raw_text(name)) {
            const std::size_t end = raw_text_end_(in, to, name);
            const std::size_t after = end < in.size() ? tag_end_(in, end) : end;
            if (deep.empty() && kept.size() < max_depth)
                out.append(in, from, after - from);
            else
                ++flattened;
            return after;
        }
        if (deep.empty() && kept.size() < max_depth) {
            kept.push_back({name, out.size(), to - from});
            if (name == "svg" || name == "math")
                ++foreign;
            out.append(in, from, to - from);
        } else {
            deep.push_back(name);
            ++flattened;
        }
        return to;
    }

    void run() {
        out.reserve(in.size());
        std::size_t i = 0;
        while (i < in.size()) {
            const std::size_t lt = in.find('<', i);
            if (lt == std::string::npos || lt + 1 >= in.size()) {
                out.append(in, i, std::string::npos);
                break;
            }
            out.append(in, i, lt - i);
            const char next = in[lt + 1];
            if (in.compare(lt, 4, "<!--") == 0) {
                const std::size_t end = in.find("-->", lt + 4);
                const std::size_t after = end == std::string::npos ? in.size() : end + 3;
                out.append(in, lt, after - lt);
                i = after;
            } else if (next == '!' || next == '?') {
                const std::size_t after = tag_end_(in, lt);
                out.append(in, lt, after - lt);
                i = after;
            } else if (next == '/' && lt + 2 < in.size() &&
                       std::isalpha(static_cast<unsigned char>(in[lt + 2]))) {
                std::size_t n = lt + 2;
                while (n < in.size() && is_name_char_(in[n]))
                    ++n;
                const std::size_t after = tag_end_(in, lt);
                end_tag_(lower_(in.substr(lt + 2, n - lt - 2)), lt, after);
                i = after;
            } else if (std::isalpha(static_cast<unsigned char>(next))) {
                std::size_t n = lt + 1;
                while (n < in.size() && is_name_char_(in[n]))
                    ++n;
                const std::size_t after = tag_end_(in, lt);
                i = start_tag_(lower_(in.substr(lt + 1, n - lt - 1)), lt, after);
            } else {
                out += '<';
                i = lt + 1;
            }
        }
    }

    static std::string lower_(std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // The output without the start tags of formatting elements cut.
    std::string result() {
        if (cut.empty())
            return std::move(out);
        std::sort(cut.begin(), cut.end());
        std::string kept_text;
        kept_text.reserve(out.size());
        std::size_t at = 0;
        for (const auto& [from, size] : cut) {
            kept_text.append(out, at, from - at);
            at = from + size;
        }
        kept_text.append(out, at, std::string::npos);
        return kept_text;
    }
};

} // namespace

nesting_result bound_nesting(const std::string& page, std::size_t max_depth) {
    // A page of fewer tags than the bound cannot nest past it.
    if (static_cast<std::size_t>(std::count(page.begin(), page.end(), '<')) <= max_depth)
        return {page, 0};
    bounder b{page, max_depth == 0 ? 1 : max_depth, {}, {}, {}, 0, 0, {}, 0};
    b.run();
    if (b.flattened == 0)
        return {page, 0};
    return {b.result(), b.flattened};
}

} // namespace platform::html
