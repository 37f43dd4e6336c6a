/*
 * Splits URLs into parts, joins a relative reference to a base, turns file URLs into local paths
 * and encodes form text. Resolution runs as a pipeline: both strings are split, a target is
 * assembled from pieces of each, dot segments are removed from paths the reference contributes to,
 * and the target is joined back into text. The scheme test comes first, since it decides whether a
 * reference is relative at all. The functions work on their arguments alone and share no state.
 */
#include "platform/html/common/url_util.h"

#include "platform/shell/percent_coding.h"

#include <cctype>
#include <vector>

namespace platform::html {
namespace {

// The flags tell an empty part from an absent one: "x?" has a query of no characters, "x" has
// none, and join_ writes the "?" back only for the first.
struct parts_ {
    std::string scheme, authority, path, query, fragment;
    bool has_authority = false, has_query = false, has_fragment = false;
};

parts_ split_(const std::string& u) {
    parts_ p;
    std::string rest = u;
    std::string s = url_scheme(u);
    if (!s.empty()) {
        p.scheme = s;
        rest = u.substr(s.size() + 1);
    }
    // The fragment is cut before the query because it may hold a '?': "a#b?c" has the fragment
    // "b?c" and no query. Both go before the authority is sought, so a '/' in a query cannot end
    // the host.
    auto hash = rest.find('#');
    if (hash != std::string::npos) {
        p.has_fragment = true;
        p.fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    auto q = rest.find('?');
    if (q != std::string::npos) {
        p.has_query = true;
        p.query = rest.substr(q + 1);
        rest.erase(q);
    }
    if (rest.compare(0, 2, "//") == 0) {
        p.has_authority = true;
        auto slash = rest.find('/', 2);
        p.authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    p.path = rest;
    return p;
}

// Keeps a stack of segments that ".." pops; on an empty stack it does nothing, so a path cannot
// climb above its root. "/a/./b/../c" gives "/a/c".
std::string remove_dots_(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    bool absolute = !path.empty() && path[0] == '/';
    std::string seg;
    std::vector<std::string> segs;
    // The bound is inclusive so that a path ending in '/' yields a last empty segment, which keeps
    // its closing slash.
    while (i <= path.size()) {
        auto j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        segs.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (absolute)
        segs.erase(segs.begin());
    for (size_t k = 0; k < segs.size(); ++k) {
        const std::string& s = segs[k];
        bool last = k + 1 == segs.size();
        // A final "." or ".." names a directory, so an empty segment is pushed to leave a slash at
        // the end: "/a/b/.." gives "/a/".
        if (s == ".") {
            if (last)
                out.push_back("");
        } else if (s == "..") {
            if (!out.empty())
                out.pop_back();
            if (last)
                out.push_back("");
        } else {
            out.push_back(s);
        }
    }
    std::string r = absolute ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) {
        if (k)
            r += '/';
        r += out[k];
    }
    return r;
}

std::string join_(const parts_& p) {
    std::string r;
    if (!p.scheme.empty())
        r += p.scheme + ":";
    if (p.has_authority)
        r += "//" + p.authority;
    r += p.path;
    if (p.has_query)
        r += "?" + p.query;
    if (p.has_fragment)
        r += "#" + p.fragment;
    return r;
}

} // namespace

std::string url_scheme(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    // The size test must precede the read of url[i].
    if (i < 2 || i >= url.size() || url[i] != ':' ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return {}; // one letter before ':' is a drive letter, not a scheme
    std::string s = url.substr(0, i);
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string resolve_url(const std::string& base, const std::string& ref) {
    if (!url_scheme(ref).empty() || base.empty())
        return ref;
    parts_ b = split_(base);
    parts_ r = split_(ref);
    parts_ t;
    t.scheme = b.scheme;
    if (r.has_authority) {
        t.has_authority = true;
        t.authority = r.authority;
        t.path = remove_dots_(r.path);
        t.has_query = r.has_query;
        t.query = r.query;
    } else {
        t.has_authority = b.has_authority;
        t.authority = b.authority;
        // An empty path keeps the base's path, and its query too unless the reference brings one:
        // "#f" keeps both, "?x" replaces the query.
        if (r.path.empty()) {
            t.path = b.path;
            t.has_query = r.has_query || b.has_query;
            t.query = r.has_query ? r.query : b.query;
        } else {
            if (r.path[0] == '/') {
                t.path = remove_dots_(r.path);
            } else {
                std::string merged;
                if (b.has_authority && b.path.empty())
                    merged = "/" + r.path;
                else {
                    // The base's last segment gives way to the reference: "/a/b" and "../c" merge
                    // to "/a/../c", which becomes "/c".
                    auto slash = b.path.rfind('/');
                    merged =
                        (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                        r.path;
                }
                t.path = remove_dots_(merged);
            }
            t.has_query = r.has_query;
            t.query = r.query;
        }
    }
    // The base's fragment is never inherited.
    t.has_fragment = r.has_fragment;
    t.fragment = r.fragment;
    return join_(t);
}

std::string file_url_to_path(const std::string& url) {
    if (url_scheme(url) != "file")
        return {};
    std::string rest = url.substr(5);
    // Cut before decoding, so that an encoded "%23" or "%3F" stays in the file name as a
    // character.
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos)
        rest.erase(cut);
    if (rest.compare(0, 2, "//") == 0) {
        auto slash = rest.find('/', 2);
        // "file://localhost/x" and "file:///x" name the local file /x
        rest = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    }
    return platform::shell::percent_decode(rest);
}

std::string form_urlencode(const std::string& text) {
    std::string out;
    // Bytes are taken as unsigned because std::isalnum is undefined for negative values other than
    // EOF.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else if (c == '\n') {
            out += "%0D%0A"; // line breaks are sent as CR LF
        } else if (c == '\r') {
            continue;
        } else {
            platform::shell::append_percent_encoded(c, out);
        }
    }
    return out;
}

} // namespace platform::html
