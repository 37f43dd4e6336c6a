/*
 * Turns text into URL form and back, and takes query strings and link anchors apart. Both query
 * entry points hand a range to parse_query_range, which cuts it at "&" and gives each piece to
 * parse_query_pair. Malformed input gives a partial or empty result instead of an error.
 */
#include "core/net/url_text.h"

#include <algorithm>
#include <locale>

namespace {

// Blanks are judged by the global locale. The range [b, e) shrinks from both ends; for text of
// blanks only, b meets e and the result is empty.
std::string trim_(const std::string& s) {
    std::locale loc;
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(s[b], loc))
        ++b;
    while (e > b && std::isspace(s[e - 1], loc))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string url_escape(const std::string& text) {
    return platform::shell::percent_encode(text, platform::shell::url_unreserved);
}

std::string url_unescape(const std::string& text) {
    std::string out = percent_decode(text);
    // Without a zero byte find gives npos, and min keeps the full size.
    out.resize(std::min(out.size(), out.find('\0')));
    return out;
}

std::pair<std::string, std::string> parse_query_pair(const std::string& piece) {
    size_t eq = piece.find('=');
    if (eq == std::string::npos)
        return {piece, std::string()};
    size_t next = piece.find('=', eq + 1);
    std::string value =
        piece.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
    for (char& c : value)
        if (c == '+')
            c = ' ';
    return {piece.substr(0, eq), url_unescape(trim_(value))};
}

query_map parse_query_range(std::string::const_iterator begin, std::string::const_iterator end) {
    query_map out;
    if (begin == end)
        return out;
    // The end test sits inside the loop because stepping past "&" is valid only when there is one.
    // After a final "&", as in "a=1&", an empty piece follows and is skipped.
    for (auto piece_begin = begin;;) {
        auto piece_end = piece_begin;
        while (piece_end != end && *piece_end != '&')
            ++piece_end;
        auto kv = parse_query_pair(std::string(piece_begin, piece_end));
        if (!kv.first.empty())
            out[kv.first] = kv.second;
        if (piece_end == end)
            break;
        piece_begin = piece_end + 1;
    }
    return out;
}

query_map parse_query(const std::string& query) {
    return parse_query_range(query.begin(), query.end());
}

query_map parse_url_query(const std::string& url) {
    size_t q = url.find('?');
    if (q == std::string::npos)
        return {};
    return parse_query_range(url.begin() + static_cast<std::ptrdiff_t>(q) + 1, url.end());
}

std::pair<std::string, std::string> split_url_anchor(const std::string& url) {
    size_t hash = url.find('#');
    if (hash == std::string::npos)
        return {url, std::string()};
    // The search starts behind the "#", so a "?" before it stays in the first part: "a?b#c" gives
    // ("a?b", "c").
    size_t stop = url.find_first_of("?/", hash + 1);
    return {url.substr(0, hash),
            url.substr(hash + 1, stop == std::string::npos ? std::string::npos : stop - hash - 1)};
}
