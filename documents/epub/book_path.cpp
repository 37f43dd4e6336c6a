#include "documents/epub/book_path.h"

#include "core/net/url_text.h"

#include <vector>

namespace vqm::doc {

namespace {

// True when the URL starts with a scheme ("http:", "file:", "data:"...).
bool has_scheme_(const std::string& url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 && !alpha)
            return false;
        if (c == ':')
            return i > 0;
        if (!alpha && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Appends the segments of `path` to `out`, resolving "." and "..". False
// when a ".." climbs above the first segment.
bool push_segments_(const std::string& path, std::vector<std::string>& out) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string segment = path.substr(start, slash - start);
        if (segment == "..") {
            if (out.empty())
                return false;
            out.pop_back();
        } else if (!segment.empty() && segment != ".") {
            out.push_back(segment);
        }
        start = slash + 1;
    }
    return true;
}

} // namespace

std::string normalise_book_path(const std::string& relative_base, const std::string& url) {
    const std::string file = url.substr(0, url.find_first_of("#?"));
    if (file.empty() || has_scheme_(file))
        return {};
    const std::string decoded = url_unescape(file);
    // url_unescape ends its result at a decoded zero byte; such a name is not
    // a file of the book.
    if (decoded.empty() || file.find("%00") != std::string::npos)
        return {};
    std::vector<std::string> segments;
    if (decoded[0] != '/' && !push_segments_(relative_base, segments))
        return {};
    if (!push_segments_(decoded, segments) || segments.empty())
        return {};
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty())
            out += '/';
        out += s;
    }
    return out;
}

std::string parent_of_book_path(const std::string& relative_path) {
    const std::size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string() : relative_path.substr(0, slash);
}

std::string join_book_path(const std::string& root, const std::string& relative_path) {
    if (relative_path.empty())
        return root;
    if (!root.empty() && root.back() == '/')
        return root + relative_path;
    return root + "/" + relative_path;
}

std::string resolve_book_path(const std::string& root, const std::string& relative_base,
                              const std::string& url) {
    const std::string relative = normalise_book_path(relative_base, url);
    return relative.empty() ? std::string() : join_book_path(root, relative);
}

} // namespace vqm::doc
