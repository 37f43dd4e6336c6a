#include "platform/html/source/css_namespaces.h"

#include "platform/html/common/css_text.h"
#include "platform/html/common/markup_escape.h"
#include "platform/html/common/page_warnings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace platform::html {
namespace {

constexpr std::string_view xhtml_uri = "http://www.w3.org/1999/xhtml";
// The names of the attributes added for one in a namespace: its value's and
// its words', each followed by the namespace's key, '-' and the local name.
constexpr std::string_view value_prefix = "quarlo-ns-";
constexpr std::string_view words_prefix = "quarlo-nw-";
constexpr std::size_t key_size = 16;
// What a simple selector that can match nothing becomes: an attribute no
// element has (inside :not() it then matches everything, as it should).
constexpr std::string_view never = "[quarlo-ns-none]";
// The most selectors that one selector naming any namespace ("*|type")
// becomes; a selector that would become more is left out.
constexpr std::size_t max_alternatives = 16;

// The key of a namespace in the names of its attributes: 64 bits of
// FNV-1a of its URI, in hexadecimal.
std::string key_of_(std::string_view uri) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : uri) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string key(key_size, '0');
    for (std::size_t i = key_size; i-- > 0; h >>= 4)
        key[i] = digits[h & 15];
    return key;
}

bool is_space_(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_hex_(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool has_space_(std::string_view s) {
    return std::any_of(s.begin(), s.end(), is_space_);
}

// The words of an attribute's value, each between blanks: " a b ".
std::string words_of_(std::string_view value) {
    std::string out = " ";
    for (std::size_t i = 0; i < value.size();) {
        while (i < value.size() && is_space_(value[i]))
            ++i;
        const std::size_t start = i;
        while (i < value.size() && !is_space_(value[i]))
            ++i;
        if (i > start) {
            out.append(value, start, i - start);
            out += ' ';
        }
    }
    return out;
}

std::size_t skip_spaces_(std::string_view s, std::size_t i) {
    while (i < s.size() && is_space_(s[i]))
        ++i;
    return i;
}

// The index just past the escape ("\" and what it stands for) at `i`.
std::size_t escape_end_(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j >= s.size())
        return j;
    if (!is_hex_(s[j]))
        return j + 1;
    const std::size_t last = std::min(s.size(), j + 6);
    while (j < last && is_hex_(s[j]))
        ++j;
    return j < s.size() && is_space_(s[j]) ? j + 1 : j;
}

// The index just past the identifier that starts at `i` (`i` when none
// does): letters, digits, '-', '_', non-ASCII and escapes.
std::size_t ident_end_(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\')
            i = escape_end_(s, i);
        else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
            ++i;
        else
            break;
    }
    return i;
}

void append_utf8_(std::string& out, std::uint32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An identifier or the inside of a string, its escapes undone.
std::string unescaped_(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        const std::size_t end = escape_end_(s, i);
        if (i + 1 < s.size() && is_hex_(s[i + 1])) {
            std::size_t digits = i + 1;
            while (digits < end && is_hex_(s[digits]))
                ++digits;
            append_utf8_(out, static_cast<std::uint32_t>(std::stoul(
                                  std::string(s.substr(i + 1, digits - i - 1)), nullptr, 16)));
        } else if (i + 1 < s.size() && s[i + 1] != '\n') {
            out += s[i + 1];
        }
        i = end;
    }
    return out;
}

// The string (quoted) at `i`: its end, and its text with escapes undone.
std::size_t string_end_(std::string_view s, std::size_t i, std::string* text) {
    const char quote = s[i];
    std::size_t j = i + 1;
    while (j < s.size() && s[j] != quote && s[j] != '\n')
        j = s[j] == '\\' ? escape_end_(s, j) : j + 1;
    if (text)
        *text = unescaped_(s.substr(i + 1, std::min(j, s.size()) - i - 1));
    return std::min(j + 1, s.size());
}

// The namespaces one style sheet declares.
struct sheet_namespaces_ {
    std::map<std::string, std::string> prefixes; // prefix → URI
    std::optional<std::string> default_uri;
};

// How a selector names a namespace before a '|'.
enum class prefix_kind_ {
    not_given, // no '|': the default namespace for an element, none for an attribute
    any,       // "*|"
    none,      // "|"
    named,     // "ns|"
};

struct prefix_ {
    prefix_kind_ kind = prefix_kind_::not_given;
    std::string name;
    std::size_t end = 0; // just past the '|' (where it begins when not given)
};

// The namespace prefix at `i`, if one stands there: a '|' that is not part
// of an operator ("|=") or of a column combinator ("||").
prefix_ prefix_at_(std::string_view s, std::size_t i) {
    const auto bar_at = [&s](std::size_t at) {
        return at < s.size() && s[at] == '|' && at + 1 < s.size() && s[at + 1] != '=' &&
               s[at + 1] != '|';
    };
    if (i < s.size() && s[i] == '*' && bar_at(i + 1))
        return {prefix_kind_::any, {}, i + 2};
    if (bar_at(i))
        return {prefix_kind_::none, {}, i + 1};
    const std::size_t end = ident_end_(s, i);
    if (end > i && bar_at(end))
        return {prefix_kind_::named, unescaped_(s.substr(i, end - i)), end + 1};
    return {prefix_kind_::not_given, {}, i};
}

// A value as the engine reads it in an attribute selector: in double
// quotes (it reads single quotes as part of the value, and no escapes).
std::optional<std::string> quoted_(const std::string& value) {
    if (value.find_first_of("\"\n") != std::string::npos)
        return std::nullopt;
    return "\"" + value + "\"";
}

// One selector rewritten: alternatives that together match what it
// matches.
struct selector_rewrite_ {
    selector_rewrite_(const sheet_namespaces_& sheet, const page_namespaces& of_page)
        : ns(sheet), page(of_page) {}
    const sheet_namespaces_& ns;
    const page_namespaces& page;
    bool invalid = false;  // a prefix the sheet does not declare: the rule goes
    bool left_out = false; // it cannot be written for the engine: the selector goes
    std::vector<std::vector<std::string>> parts; // each part one of its choices
    std::string text;                            // the part being written

    void choices_(std::vector<std::string> choices) {
        parts.push_back({std::move(text)});
        text.clear();
        parts.push_back(std::move(choices));
    }

    // The namespace a declared prefix stands for, or none (invalid).
    const std::string* uri_of_(const std::string& prefix) {
        const auto it = ns.prefixes.find(prefix);
        if (it == ns.prefixes.end()) {
            invalid = true;
            return nullptr;
        }
        return &it->second;
    }

    // The compound selector that starts at `i`: its type selector with its
    // namespace, or the default namespace when it names none. Returns where
    // the rest of the compound begins.
    std::size_t compound_start_(std::string_view s, std::size_t i, int depth) {
        const prefix_ prefix = prefix_at_(s, i);
        std::size_t end = prefix.end;
        if (end < s.size() && s[end] == '*')
            ++end;
        else
            end = ident_end_(s, end);
        const std::string_view element = s.substr(prefix.end, end - prefix.end);
        bool matches = true;
        switch (prefix.kind) {
        case prefix_kind_::not_given:
            // The default namespace holds for the elements of every compound
            // (the arguments of :not() and the like aside).
            matches = depth > 0 || !ns.default_uri || *ns.default_uri == xhtml_uri;
            break;
        case prefix_kind_::any:
            break;
        case prefix_kind_::none:
            matches = false;
            break;
        case prefix_kind_::named:
            if (element.empty()) { // "ns|" before no name: left as written
                text += s.substr(i, end - i);
                return end;
            }
            if (const std::string* uri = uri_of_(prefix.name))
                matches = *uri == xhtml_uri;
            break;
        }
        if (matches) {
            text += element;
        } else {
            text += element.empty() ? "*" : element;
            text += never;
        }
        return end;
    }

    // The attribute selector whose '[' is at `i`; returns the index past
    // its ']'.
    std::size_t attribute_(std::string_view s, std::size_t i, int depth) {
        std::size_t close = i + 1;
        while (close < s.size() && s[close] != ']')
            close = s[close] == '"' || s[close] == '\''
                        ? string_end_(s, close, nullptr)
                        : (s[close] == '\\' ? escape_end_(s, close) : close + 1);
        if (close >= s.size()) {
            text += s.substr(i);
            return s.size();
        }
        const std::string_view written = s.substr(i, close + 1 - i);
        const prefix_ prefix = prefix_at_(s, skip_spaces_(s, i + 1));
        const std::size_t local_end = ident_end_(s, prefix.end);
        const std::string_view local = s.substr(prefix.end, local_end - prefix.end);
        std::size_t j = skip_spaces_(s, local_end);
        std::string op;
        if (s[j] == '=') {
            op = "=";
            ++j;
        } else if (s[j] != ']' && std::string_view("~|^$*").find(s[j]) != std::string_view::npos &&
                   s[j + 1] == '=') {
            op = std::string(s.substr(j, 2));
            j += 2;
        }
        std::string value;
        bool single_quoted = false;
        if (!op.empty()) {
            j = skip_spaces_(s, j);
            if (s[j] == '"' || s[j] == '\'') {
                single_quoted = s[j] == '\'';
                j = string_end_(s, j, &value);
            } else {
                const std::size_t end = ident_end_(s, j);
                value = unescaped_(s.substr(j, end - j));
                j = end == j ? close + 1 : end; // no value: not a selector to read
            }
            // A letter case flag ("i", "s"): the engine has none.
            j = skip_spaces_(s, j);
            if (j < close && (s[j] == 'i' || s[j] == 's' || s[j] == 'I' || s[j] == 'S'))
                j = skip_spaces_(s, j + 1);
        }
        if (local.empty() || j != close) {
            text += written;
            return close + 1;
        }
        // `start` ("[" and the attribute's name) closed with the operator and
        // the value in double quotes; a value that cannot be quoted matches
        // nothing.
        const auto closed = [&](std::string start) -> std::string {
            if (!op.empty()) {
                const auto q = quoted_(value);
                if (!q)
                    return std::string(never);
                start += op + *q;
            }
            return start + "]";
        };
        // The attribute of no namespace, written as the engine reads it.
        const auto plain = [&]() -> std::string {
            if (prefix.kind == prefix_kind_::not_given && !single_quoted)
                return std::string(written);
            return closed("[" + std::string(local));
        };
        // The attribute of the namespace whose key is `key`.
        const auto of_namespace = [&](const std::string& key) -> std::string {
            const std::string name = key + "-" + unescaped_(local);
            if (op == "~=") {
                if (value.empty() || has_space_(value))
                    return std::string(never); // a word of no letters, or of two words
                const auto q = quoted_(" " + value + " ");
                return q ? "[" + std::string(words_prefix) + name + "*=" + *q + "]"
                         : std::string(never);
            }
            return closed("[" + std::string(value_prefix) + name);
        };
        switch (prefix.kind) {
        case prefix_kind_::not_given:
        case prefix_kind_::none:
            text += plain();
            break;
        case prefix_kind_::named:
            if (const std::string* uri = uri_of_(prefix.name))
                text += uri->empty() ? plain() : of_namespace(key_of_(*uri));
            break;
        case prefix_kind_::any: {
            // One choice per namespace of the page, besides the plain
            // attribute: more than a selector may become are not made at
            // all, however many namespaces there are.
            if (page.too_many || 1 + page.keys.size() > max_alternatives) {
                left_out = true;
                break;
            }
            std::vector<std::string> choices{plain()};
            for (const std::string& key : page.keys)
                choices.push_back(of_namespace(key));
            if (choices.size() == 1)
                text += choices.front();
            else if (depth > 0) // one of several inside :not() cannot be written
                left_out = true;
            else
                choices_(std::move(choices));
            break;
        }
        }
        return close + 1;
    }

    void read_(std::string_view s) {
        bool compound = true; // a compound selector starts here
        int depth = 0;
        for (std::size_t i = 0; i < s.size() && !invalid;) {
            const char c = s[i];
            if (compound && !is_space_(c) && c != '>' && c != '+' && c != '~' && c != ')' &&
                c != ',') {
                compound = false;
                i = compound_start_(s, i, depth);
                continue;
            }
            if (is_space_(c) || c == '>' || c == '+' || c == '~' || c == ',') {
                compound = true;
                text += c;
                ++i;
            } else if (c == '(') {
                ++depth;
                compound = true;
                text += c;
                ++i;
            } else if (c == ')') {
                depth = std::max(0, depth - 1);
                text += c;
                ++i;
            } else if (c == '"' || c == '\'') {
                const std::size_t end = string_end_(s, i, nullptr);
                text += s.substr(i, end - i);
                i = end;
            } else if (c == '[') {
                i = attribute_(s, i, depth);
            } else if (c == '\\') {
                const std::size_t end = escape_end_(s, i);
                text += s.substr(i, end - i);
                i = end;
            } else {
                text += c;
                ++i;
            }
        }
        parts.push_back({std::move(text)});
        text.clear();
    }

    // The selectors it becomes, within `budget` bytes more than it was
    // (what is spent is taken off).
    std::vector<std::string> alternatives_(std::size_t& budget) {
        std::vector<std::string> out{std::string()};
        for (const auto& part : parts) {
            if (out.size() * part.size() > max_alternatives)
                return {};
            std::vector<std::string> next;
            for (const auto& a : out)
                for (const auto& p : part)
                    next.push_back(a + p);
            out = std::move(next);
        }
        std::size_t added = 0;
        for (std::size_t k = 1; k < out.size(); ++k)
            added += out[k].size() + 2;
        if (added > budget)
            return {};
        budget -= added;
        return out;
    }
};

// The style sheet being rewritten.
struct sheet_rewrite_ {
    explicit sheet_rewrite_(const page_namespaces& of_page) : page(of_page) {}
    const page_namespaces& page;
    sheet_namespaces_ ns;
    bool rules_seen = false; // a rule that ends the @namespace rules' place
    int invalid = 0;         // rules left out
    int left_out = 0;        // selectors left out
    std::size_t budget = 0;  // bytes the selectors of any namespace may add
    std::string out;

    // "@namespace prefix? (string | url(...));", comments left out: the
    // prefix it declares.
    void declare_(const std::string& rule) {
        const std::size_t keyword = 10; // "@namespace"
        std::size_t i = skip_spaces_(rule, keyword);
        std::string prefix;
        const auto is_url = [&rule](std::size_t at) {
            return rule.size() >= at + 4 && (rule[at] == 'u' || rule[at] == 'U') &&
                   (rule[at + 1] == 'r' || rule[at + 1] == 'R') &&
                   (rule[at + 2] == 'l' || rule[at + 2] == 'L') && rule[at + 3] == '(';
        };
        if (i < rule.size() && rule[i] != '"' && rule[i] != '\'' && !is_url(i)) {
            const std::size_t end = ident_end_(rule, i);
            if (end == i || (end < rule.size() && !is_space_(rule[end]) && rule[end] != '"' &&
                             rule[end] != '\''))
                return;
            prefix = unescaped_(std::string_view(rule).substr(i, end - i));
            i = skip_spaces_(rule, end);
        }
        std::string uri;
        if (i < rule.size() && (rule[i] == '"' || rule[i] == '\'')) {
            i = string_end_(rule, i, &uri);
        } else if (is_url(i)) {
            i = skip_spaces_(rule, i + 4);
            if (i < rule.size() && (rule[i] == '"' || rule[i] == '\'')) {
                i = skip_spaces_(rule, string_end_(rule, i, &uri));
            } else {
                const std::size_t end = rule.find(')', i);
                if (end == std::string::npos)
                    return;
                uri = css_trimmed(std::string_view(rule).substr(i, end - i));
                i = end;
            }
            if (i >= rule.size() || rule[i] != ')')
                return;
            ++i;
        } else {
            return;
        }
        if (skip_spaces_(rule, i) != rule.size())
            return;
        if (prefix.empty())
            ns.default_uri = uri;
        else
            ns.prefixes[prefix] = uri;
    }

    // The selector list of a style rule as the engine is to read it: none
    // when the rule is invalid, empty when none of its selectors is left.
    std::optional<std::string> selectors_(const std::string& prelude) {
        const bool other_default = ns.default_uri && *ns.default_uri != xhtml_uri;
        if (prelude.find_first_of("|'") == std::string::npos && !other_default)
            return prelude;
        std::string joined;
        std::size_t from = 0;
        int nested = 0;
        for (std::size_t i = 0; i <= prelude.size(); ++i) {
            if (i < prelude.size()) {
                const char c = prelude[i];
                if (c == '"' || c == '\'') {
                    i = string_end_(prelude, i, nullptr) - 1;
                    continue;
                }
                if (c == '\\') {
                    i = escape_end_(prelude, i) - 1;
                    continue;
                }
                if (c == '(' || c == '[')
                    ++nested;
                else if ((c == ')' || c == ']') && nested > 0)
                    --nested;
                if (c != ',' || nested > 0)
                    continue;
            }
            selector_rewrite_ one(ns, page);
            one.read_(css_trimmed(std::string_view(prelude).substr(from, i - from)));
            from = i + 1;
            if (one.invalid)
                return std::nullopt;
            const auto alternatives =
                one.left_out ? std::vector<std::string>{} : one.alternatives_(budget);
            if (alternatives.empty())
                ++left_out;
            for (const auto& a : alternatives)
                joined += (joined.empty() ? "" : ", ") + a;
        }
        return joined;
    }

    // The rules of css[from, to): the sheet's, or those of a block of
    // rules (@media, @supports) when `nested`.
    void rules_(std::string_view css, std::size_t from, std::size_t to, bool nested) {
        for (std::size_t i = from; i < to;) {
            std::size_t j = i;
            while (j < to && css[j] != '{' && css[j] != ';' && css[j] != '}') {
                const std::size_t skipped = css_comment_or_string_end(css, j);
                j = skipped != j ? skipped : j + 1;
            }
            if (j >= to) {
                out.append(css, i, to - i);
                return;
            }
            if (css[j] == '}') { // a stray brace, as the engine reads it
                out.append(css, i, j + 1 - i);
                i = j + 1;
                continue;
            }
            const std::string prelude = css_trimmed(css_without_comments(css.substr(i, j - i)));
            if (!prelude.empty() && prelude[0] == '@') {
                std::string keyword = prelude.substr(1, ident_end_(prelude, 1) - 1);
                std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (css[j] == ';') {
                    if (keyword == "namespace") {
                        // Declared only before every rule but @charset and
                        // @import; the engine is given none.
                        if (!nested && !rules_seen)
                            declare_(prelude);
                    } else {
                        rules_seen = rules_seen || (keyword != "charset" && keyword != "import");
                        out.append(css, i, j + 1 - i);
                    }
                    i = j + 1;
                    continue;
                }
                rules_seen = true;
                const std::size_t end = std::min(css_block_end(css, j), to);
                if (keyword == "media" || keyword == "supports" || keyword == "document" ||
                    keyword == "-moz-document" || keyword == "layer") {
                    const std::size_t close = css[end - 1] == '}' && end - 1 > j ? end - 1 : end;
                    out.append(css, i, j + 1 - i);
                    rules_(css, j + 1, close, true);
                    out.append(css, close, end - close);
                } else {
                    out.append(css, i, end - i);
                }
                i = end;
                continue;
            }
            if (css[j] == ';') { // no rule: as written
                out.append(css, i, j + 1 - i);
                i = j + 1;
                continue;
            }
            rules_seen = true;
            const std::size_t end = std::min(css_block_end(css, j), to);
            const auto selectors = selectors_(prelude);
            if (!selectors) {
                invalid += 1;
            } else if (selectors->empty()) {
                // Nothing it could match is left: the rule goes.
            } else if (*selectors == prelude) {
                out.append(css, i, end - i);
            } else {
                out += '\n';
                out += *selectors;
                out += ' ';
                out.append(css, j, end - j);
            }
            i = end;
        }
    }
};

bool mentions_namespace_rule_(const std::string& css) {
    for (std::size_t at = css.find('@'); at != std::string::npos; at = css.find('@', at + 1)) {
        std::string word = css.substr(at + 1, 9);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "namespace")
            return true;
    }
    return false;
}

} // namespace

void append_namespaced_attribute(std::string& out, std::string_view uri, std::string_view local,
                                 std::string_view value) {
    const std::string key = key_of_(uri);
    for (const bool words : {false, true}) {
        out += ' ';
        out += words ? words_prefix : value_prefix;
        out += key;
        out += '-';
        out += local;
        out += "=\"";
        append_markup_escaped(out, words ? std::string_view(words_of_(value)) : value, true);
        out += '"';
    }
}

bool is_namespaced_attribute_name(std::string_view name) {
    return name.compare(0, value_prefix.size(), value_prefix) == 0 ||
           name.compare(0, words_prefix.size(), words_prefix) == 0;
}

page_namespaces namespaces_of_page(const std::string& page) {
    // A page may hold as many namespaces as attributes, but a selector of
    // any namespace is given no more than max_alternatives: past that many
    // the page's namespaces are not gathered, and each such selector is
    // left out without being written out once per namespace.
    page_namespaces found;
    std::set<std::string> keys;
    for (std::size_t at = page.find(value_prefix); at != std::string::npos;
         at = page.find(value_prefix, at + 1)) {
        const std::size_t from = at + value_prefix.size();
        if (from + key_size >= page.size() || page[from + key_size] != '-')
            continue;
        std::string key = page.substr(from, key_size);
        if (!std::all_of(key.begin(), key.end(), is_hex_))
            continue;
        keys.insert(std::move(key));
        if (keys.size() >= max_alternatives) {
            found.too_many = true;
            return found;
        }
    }
    found.keys.assign(keys.begin(), keys.end());
    return found;
}

std::string with_css_namespaces(const std::string& css, const page_namespaces& page,
                                const std::string& name) {
    if (css.find_first_of("|'") == std::string::npos && !mentions_namespace_rule_(css))
        return css;
    sheet_rewrite_ sheet(page);
    sheet.budget = css.size() + 64 * 1024;
    sheet.out.reserve(css.size());
    sheet.rules_(css, 0, css.size(), false);
    if (sheet.invalid > 0)
        warn(name + ": " + std::to_string(sheet.invalid) +
             " style rules naming a namespace prefix their sheet does not declare left out");
    if (sheet.left_out > 0)
        warn(name + ": " + std::to_string(sheet.left_out) +
             " selectors of any namespace past what the page engine can be given left out");
    return std::move(sheet.out);
}

} // namespace platform::html
