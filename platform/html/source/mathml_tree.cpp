/*
 * Turns the source of one formula into a flat list of nodes, then estimates heights on that list.
 * read_formula appends nodes in source order and links them by index through parent and kids;
 * measure runs on the finished list and relies on that order. Element names are lower-cased
 * copies, but texts and attributes are views into the page string, which must outlive the nodes
 * unchanged.
 */
#include "platform/html/source/mathml_tree.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <utility>

namespace platform::html::mathml {

using std::string_view;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ends_name(char c) {
    return is_space(c) || c == '/' || c == '>';
}

string_view trimmed(string_view t) {
    while (!t.empty() && is_space(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && is_space(t.back()))
        t.remove_suffix(1);
    return t;
}

// A tag's name without its namespace prefix, in lower case.
std::string local_name(string_view name) {
    // The last colon counts, so "m:math" gives "math".
    const std::size_t colon = name.rfind(':');
    if (colon != string_view::npos)
        name.remove_prefix(colon + 1);
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

bool is_void_(const std::string& name) {
    return is_one_of(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                            "meta", "param", "source", "track", "wbr"});
}

} // namespace

bool is_token(const std::string& name) {
    return is_one_of(name, {"mi", "mn", "mo", "mtext", "ms"});
}

namespace {

// A start tag read from `s` at `from` ('<' and a letter) to `end` (past '>').
struct start_tag_ {
    string_view name;
    std::vector<attr> attrs;
    bool self_closing = false;
};

start_tag_ read_start_tag_(const std::string& s, std::size_t from, std::size_t end) {
    start_tag_ tag;
    std::size_t i = from + 1;
    const std::size_t close = end - 1; // the '>'
    while (i < close && !ends_name(s[i]))
        ++i;
    tag.name = string_view(s).substr(from + 1, i - from - 1);
    while (i < close) {
        if (is_space(s[i]) || s[i] == '/') {
            // Only a slash directly before the '>' leaves this true: a blank or another attribute
            // after it sets it back to false.
            tag.self_closing = s[i] == '/';
            ++i;
            continue;
        }
        tag.self_closing = false;
        const std::size_t name_from = i;
        while (i < close && !ends_name(s[i]) && s[i] != '=')
            ++i;
        attr a;
        a.name = string_view(s).substr(name_from, i - name_from);
        // A second index looks past blanks for '='. Without one, i stays at the end of the name
        // and the attribute is kept with an empty value, as for "stretchy" in <mo stretchy
        // fence="true">.
        std::size_t j = i;
        while (j < close && is_space(s[j]))
            ++j;
        if (j < close && s[j] == '=') {
            ++j;
            while (j < close && is_space(s[j]))
                ++j;
            if (j < close && (s[j] == '"' || s[j] == '\'')) {
                const char q = s[j];
                const std::size_t value_from = j + 1;
                std::size_t k = value_from;
                while (k < close && s[k] != q)
                    ++k;
                a.value = string_view(s).substr(value_from, k - value_from);
                i = k < close ? k + 1 : close;
            } else {
                const std::size_t value_from = j;
                // An unquoted value runs to a blank or the closing '>', slashes included: <mi
                // a=b/> gives the value "b/" and is not self-closing.
                while (j < close && !is_space(s[j]))
                    ++j;
                a.value = string_view(s).substr(value_from, j - value_from);
                i = j;
            }
        }
        // A stray '=' where a name should start yields an empty name. Its value has been read by
        // now, so the loop still moves on, and the nameless attribute is dropped.
        if (!a.name.empty())
            tag.attrs.push_back(a);
    }
    return tag;
}

} // namespace

string_view attr_of(const node& n, const char* name) {
    for (const attr& a : n.attrs)
        if (a.name.size() == std::strlen(name) &&
            strncasecmp(a.name.data(), name, a.name.size()) == 0)
            return a.value;
    return {};
}

// Tells an attribute written with an empty value from a missing one, which attr_of returns alike.
bool has_attr(const node& n, const char* name) {
    for (const attr& a : n.attrs)
        if (a.name.size() == std::strlen(name) &&
            strncasecmp(a.name.data(), name, a.name.size()) == 0)
            return true;
    return false;
}

// The elements are read with a stack of those open; a deque keeps the
// nodes where they are as it grows, so that a formula of a million
// elements is not copied again and again.
std::size_t read_formula(const std::string& s, std::size_t from, std::deque<node>& nodes) {
    // Indexes into nodes of the elements still waiting for their end tag, innermost last.
    std::vector<int> open;
    std::size_t i = from;
    while (true) {
        const std::size_t lt = s.find('<', i);
        // Each return of npos leaves the nodes read so far in the list, so the caller must not
        // take them for a whole formula.
        if (lt == std::string::npos)
            return std::string::npos;
        if (lt > i && !open.empty()) {
            node t;
            t.text = string_view(s).substr(i, lt - i);
            t.parent = open.back();
            // The index is taken before the push, when the list's size is the place the new node
            // will get.
            nodes[static_cast<std::size_t>(t.parent)].kids.push_back(
                static_cast<int>(nodes.size()));
            nodes.push_back(std::move(t));
        }
        // Comments come before the general "<!" case because they may hold a '>', at which a tag
        // would end. A comment also splits text: "a<!-- -->b" makes two text nodes.
        if (s.compare(lt, 4, "<!--") == 0) {
            const std::size_t e = s.find("-->", lt + 4);
            if (e == std::string::npos)
                return std::string::npos;
            i = e + 3;
            continue;
        }
        const char next = lt + 1 < s.size() ? s[lt + 1] : '\0';
        if (next == '/') {
            const std::size_t e = tag_end(s, lt);
            if (e == std::string::npos)
                return std::string::npos;
            std::size_t n = lt + 2;
            while (n < e - 1 && !ends_name(s[n]))
                ++n;
            const std::string name = local_name(string_view(s).substr(lt + 2, n - lt - 2));
            const std::size_t look = std::min<std::size_t>(open.size(), 16);
            for (std::size_t k = 1; k <= look; ++k) {
                if (nodes[static_cast<std::size_t>(open[open.size() - k])].name != name)
                    continue;
                // In <mrow><mi>x</mrow> the match is at k = 2: mi ends where </mrow> starts, and
                // mrow ends past it. Without a match the stack is left as it was.
                for (std::size_t m = 1; m < k; ++m) // closed by the end of an outer element
                    nodes[static_cast<std::size_t>(open[open.size() - m])].to = lt;
                nodes[static_cast<std::size_t>(open[open.size() - k])].to = e;
                open.resize(open.size() - k);
                break;
            }
            i = e;
            if (open.empty())
                return e;
            continue;
        }
        if (is_letter(next) || next == '!' || next == '?') {
            const std::size_t e = tag_end(s, lt);
            if (e == std::string::npos)
                return std::string::npos;
            i = e;
            if (!is_letter(next))
                continue; // a declaration or processing instruction
            start_tag_ tag = read_start_tag_(s, lt, e);
            node el;
            el.name = local_name(tag.name);
            el.attrs = std::move(tag.attrs);
            el.from = lt;
            // Final for void and self-closed elements; for one that goes on the stack, its closing
            // tag overwrites this.
            el.to = e;
            el.parent = open.empty() ? -1 : open.back();
            const int index = static_cast<int>(nodes.size());
            if (el.parent >= 0)
                nodes[static_cast<std::size_t>(el.parent)].kids.push_back(index);
            // The content may hold '<' that starts no tag, so it is skipped up to its end tag and
            // gets no child nodes.
            if (is_raw_text(el.name) && !tag.self_closing) {
                const std::size_t end = raw_text_end(s, e, el.name);
                if (end == std::string::npos)
                    return std::string::npos;
                const std::size_t past = tag_end(s, end);
                if (past == std::string::npos)
                    return std::string::npos;
                el.raw = true;
                el.to = past;
                i = past;
            } else if (!tag.self_closing && !is_void_(el.name)) {
                open.push_back(index);
            }
            nodes.push_back(std::move(el));
            if (open.empty())
                return i; // <math/>
            continue;
        }
        // A '<' that starts no tag is text.
        if (!open.empty()) {
            // "a < b" becomes three text nodes: "a ", "<" and " b".
            node t;
            t.text = string_view(s).substr(lt, 1);
            t.parent = open.back();
            nodes[static_cast<std::size_t>(t.parent)].kids.push_back(
                static_cast<int>(nodes.size()));
            nodes.push_back(std::move(t));
        }
        i = lt + 1;
    }
}

bool is_element(const node& n) {
    return !n.name.empty();
}

namespace {

// The elements taller than a line of text, of which brackets around them
// take the height.
bool is_tall_kind_(const node& n) {
    if (is_one_of(n.name, {"mtable", "mfrac", "munderover", "msubsup"}))
        return true;
    // Only the exact value "true" marks an accent, so a missing attribute counts as tall.
    if (n.name == "munder")
        return attr_of(n, "accentunder") != "true";
    if (n.name == "mover")
        return attr_of(n, "accent") != "true";
    return false;
}

// Elements whose children stand one above another, so that their heights add.
bool stacks_kids_(const node& n) {
    return is_one_of(n.name, {"mtable", "mfrac", "munder", "mover", "munderover"});
}

} // namespace

// Heights, from the innermost elements out: every element comes after the
// element that holds it, so one pass backwards sees each complete before it
// is added to its parent.
void measure(std::deque<node>& nodes) {
    // Elements other than tokens start at zero because their children's heights are added to them
    // or raise them.
    for (auto& n : nodes)
        n.lines = is_element(n) && !is_token(n.name) ? 0.0f : 1.0f;
    for (std::size_t k = nodes.size(); k-- > 0;) {
        node& n = nodes[k];
        // Texts add nothing to their parent, so the blanks between the children of a stacked
        // element do not make it taller.
        if (!is_element(n))
            continue;
        // An empty element still counts as one line, and the cap of 64 keeps nested stacks from
        // growing without limit.
        n.lines = std::min(std::max(n.lines, 1.0f), 64.0f);
        n.tall = n.tall || is_tall_kind_(n);
        if (n.parent < 0)
            continue;
        node& p = nodes[static_cast<std::size_t>(n.parent)];
        p.tall = p.tall || n.tall;
        // Table rows add in full, other stacked parts at three quarters: a fraction of two plain
        // tokens is 0.75 + 0.75 = 1.5 lines. An accented mover gets 1.5 lines in the same way,
        // though its kind alone does not make it tall.
        if (stacks_kids_(p))
            p.lines += p.name == "mtable" ? n.lines : n.lines * 0.75f;
        else
            p.lines = std::max(p.lines, n.lines);
    }
}

} // namespace platform::html::mathml
