#include "platform/html/svg_source.h"

#include "platform/html/svg_placed_glyphs.h"
#include "platform/html/svg_text_bound.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace platform::html {
namespace {

bool is_name_char_(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

// The end of the doctype that begins at `at`: its '>', past the quoted
// strings and the comments of its internal subset (whose entities may hold
// markup); npos when it has none.
std::size_t doctype_end_(const std::string& b, std::size_t at) {
    int subset = 0;
    for (at += 2; at < b.size(); ++at) {
        const char c = b[at];
        if (c == '"' || c == '\'') {
            at = b.find(c, at + 1);
            if (at == std::string::npos)
                return at;
        } else if (c == '<' && b.compare(at, 4, "<!--") == 0) {
            at = b.find("-->", at + 4);
            if (at == std::string::npos)
                return at;
            at += 2;
        } else if (c == '[') {
            ++subset;
        } else if (c == ']' && subset > 0) {
            --subset;
        } else if (c == '>' && subset == 0) {
            return at;
        }
    }
    return std::string::npos;
}

bool is_gzip_(const std::string& b) {
    return b.compare(0, 2, "\x1f\x8b") == 0;
}

// The first gzip member of `packed`, unpacked; false when it is damaged or
// unpacks past max_svg_bytes, which stops the unpacking there (a few
// kilobytes can unpack to gigabytes).
bool gunzip_(const std::string& packed, std::string& out) {
    if (packed.size() > static_cast<std::size_t>(UINT_MAX))
        return false;
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string unpacked;
    char block[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const std::size_t made = sizeof block - z.avail_out;
        if (unpacked.size() + made > max_svg_bytes) {
            status = Z_MEM_ERROR;
            break;
        }
        unpacked.append(block, made);
        if (status == Z_OK && made == 0 && z.avail_in == 0)
            status = Z_BUF_ERROR; // cut short
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END)
        return false;
    out = std::move(unpacked);
    return true;
}

} // namespace

bool looks_like_svg(const std::string& b) {
    // Past a byte-order mark, blanks, the XML declaration, comments and a
    // doctype, the first element is <svg> (with or without a prefix). Each
    // step moves past a mark, so a prologue of any length is read once.
    size_t at = b.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < b.size()) {
        at = b.find('<', at);
        if (at == std::string::npos || at + 1 >= b.size())
            return false;
        if (b.compare(at, 2, "<?") == 0 || b.compare(at, 2, "<!") == 0) {
            const size_t end = b.compare(at, 4, "<!--") == 0 ? b.find("-->", at)
                               : b.compare(at, 2, "<!") == 0 ? doctype_end_(b, at)
                                                             : b.find("?>", at);
            if (end == std::string::npos)
                return false;
            at = end + 1;
            continue;
        }
        size_t name_end = at + 1;
        while (name_end < b.size() && is_name_char_(b[name_end]))
            ++name_end;
        const std::string name = b.substr(at + 1, name_end - at - 1);
        return name == "svg" || (name.size() > 4 && name.compare(name.size() - 4, 4, ":svg") == 0);
    }
    return false;
}

bool may_be_svg(const char* b, std::size_t size) {
    const auto starts = [&](const char* magic, std::size_t n) {
        return size >= n && std::memcmp(b, magic, n) == 0;
    };
    if (starts("\x1f\x8b", 2) || starts("\xff\xfe", 2) || starts("\xfe\xff", 2))
        return true;
    std::size_t at = starts("\xEF\xBB\xBF", 3) ? 3 : 0;
    while (at < size && std::isspace(static_cast<unsigned char>(b[at])))
        ++at;
    return at < size && b[at] == '<';
}

bool unpack_svg_document(std::string& bytes) {
    if (!is_gzip_(bytes))
        return looks_like_svg(bytes);
    std::string unpacked;
    if (!gunzip_(bytes, unpacked) || !looks_like_svg(unpacked))
        return false;
    bytes = std::move(unpacked);
    return true;
}

bool svg_for_librsvg(const std::string& svg, std::string& given, std::string& why) {
    if (svg.size() > max_svg_bytes) {
        why = "it is larger than " + std::to_string(max_svg_bytes) + " bytes";
        return false;
    }
    // librsvg expands the entities itself and is slow on long texts: a
    // picture whose text, entities expanded, passes the bounds is refused.
    const svg_text_check check = check_svg_text(svg);
    if (check.refused) {
        why = check.why;
        return false;
    }
    // librsvg places a text's glyphs by their advances past the first value
    // of a list of positions: each placed glyph is given to it as a piece of
    // its own (and long runs of characters are cut into pieces).
    std::string written = svg_with_placed_glyphs(svg);
    if (check.longest_run > 2 * max_svg_text_run && written == svg) {
        // The text could not be written again (an entity holds the whole
        // text element, say): its long run would reach librsvg whole.
        why = "a line of its text is too long to be cut";
        return false;
    }
    given = std::move(written);
    return true;
}

} // namespace platform::html
