/*
 * Sorts server paths into areas by their segments. Both public functions go through segments_of,
 * which rejects a malformed path as a whole by returning no segments, so area_of needs no checks
 * of its own: with no segments every length test fails and the result is the empty area.
 */
#include "core/net/file_space.h"

#include <vector>

namespace tb {
namespace ft {

namespace {

// The segments of a valid file path; empty for any other text.
std::vector<std::string> segments_of(const std::string& path) {
    std::vector<std::string> out;
    if (path.size() < 2 || path[0] != '/')
        return {};
    std::string piece;
    // The index runs one past the end so that the last segment is closed like the others; a
    // trailing "/" therefore leaves an empty piece and rejects the path.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (piece.empty() || piece == "." || piece == "..")
                return {};
            out.push_back(piece);
            piece.clear();
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c < 0x20 || c == 0x7f || c == '\\')
            return {};
        piece += path[i];
    }
    return out;
}

} // namespace

bool is_file_path(const std::string& path) {
    return !segments_of(path).empty();
}

file_area area_of(const std::string& path) {
    const std::vector<std::string> s = segments_of(path);
    const std::size_t n = s.size();
    auto user = [&](file_area::kind_value kind, std::size_t owner_at) {
        // The owner's segment and at least one more below it.
        return n > owner_at + 1 ? file_area{kind, s[owner_at]} : file_area{};
    };
    if (n >= 3 && s[0] == "doc") {
        if (s[1] == "all")
            return {file_area::shared, std::string()};
        if (s[2] == "private" && n >= 4 && s[3] == "users")
            return user(file_area::user_private, 4);
        if (s[2] == "public") {
            // "/doc/7/public/users/ann/f" has 6 segments and is ann's; without "f" it has 5 and
            // belongs to no area; "/doc/7/public/users" has 4 and counts as a shared file.
            if (n >= 4 && (s[3] == "users" || s[3] == "forum") && n > 4 + 1)
                return user(file_area::user_public, 4);
            if (n == 4)
                return {file_area::shared, std::string()};
        }
        return {};
    }
    if (n >= 3 && s[0] == "user") {
        if (s[1] == "public")
            return user(file_area::user_public, 2);
        if (s[1] == "private")
            return user(file_area::user_private, 2);
        if (s[1] == "feedback")
            return {file_area::feedback, std::string()};
    }
    return {};
}

} // namespace ft
} // namespace tb
