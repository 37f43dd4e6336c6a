#include "platform/html/pictures/svg_bytes.h"

#include "platform/shell/percent_coding.h"

#include <glib.h>
#include <strings.h>
#include <zlib.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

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

bool starts_(const std::string& b, const char* magic, std::size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

// The encoding that the bytes themselves show, as XML readers detect it: a
// byte-order mark, or the first bytes of "<?" in UTF-16 or UTF-32. Empty for
// bytes that begin as ASCII does (their declaration then names theirs);
// `mark` is how many bytes the byte-order mark takes.
std::string detected_encoding_(const std::string& b, std::size_t& mark) {
    mark = 0;
    if (starts_(b, "\xEF\xBB\xBF", 3)) {
        mark = 3;
        return "UTF-8";
    }
    if (starts_(b, "\x00\x00\xFE\xFF", 4) || starts_(b, "\x00\x00\x00<", 4))
        return "UTF-32BE";
    if (starts_(b, "\xFF\xFE\x00\x00", 4) || starts_(b, "<\x00\x00\x00", 4))
        return "UTF-32LE";
    if (starts_(b, "\xFE\xFF", 2) || starts_(b, "\x00<\x00?", 4))
        return "UTF-16BE";
    if (starts_(b, "\xFF\xFE", 2) || starts_(b, "<\x00?\x00", 4))
        return "UTF-16LE";
    if (starts_(b, "\x4C\x6F\xA7\x94", 4))
        return "EBCDIC";
    return {};
}

// The place of the value of the XML declaration's encoding (the
// declaration beginning at `from`, past a byte-order mark): false when there
// is no declaration or it names no encoding.
bool declared_encoding_(const std::string& b, std::size_t from, std::size_t& at,
                        std::size_t& size) {
    if (b.compare(from, 5, "<?xml") != 0 || b.size() <= from + 5 ||
        !std::isspace(static_cast<unsigned char>(b[from + 5])))
        return false;
    const std::size_t end = b.find("?>", from);
    if (end == std::string::npos)
        return false;
    const std::size_t name = b.find("encoding", from);
    if (name == std::string::npos || name > end)
        return false;
    std::size_t q = b.find_first_not_of(" \t\r\n", name + 8);
    if (q == std::string::npos || q > end || b[q] != '=')
        return false;
    q = b.find_first_not_of(" \t\r\n", q + 1);
    if (q == std::string::npos || q > end || (b[q] != '"' && b[q] != '\''))
        return false;
    const std::size_t close = b.find(b[q], q + 1);
    if (close == std::string::npos || close > end)
        return false;
    at = q + 1;
    size = close - at;
    return true;
}

bool is_utf8_name_(const std::string& name) {
    return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

} // namespace

bool xml_is_utf8(const std::string& b) {
    std::size_t mark = 0;
    const std::string detected = detected_encoding_(b, mark);
    if (!detected.empty() && detected != "UTF-8")
        return false;
    std::size_t at = 0, size = 0;
    return !declared_encoding_(b, mark, at, size) || is_utf8_name_(b.substr(at, size));
}

bool xml_in_utf8(const std::string& b, std::string& utf8, std::string& why) {
    if (xml_is_utf8(b)) {
        utf8 = b;
        return true;
    }
    std::size_t mark = 0;
    std::string encoding = detected_encoding_(b, mark);
    std::size_t at = 0, size = 0;
    if (encoding.empty() && declared_encoding_(b, 0, at, size))
        encoding = b.substr(at, size);
    if (encoding == "EBCDIC") {
        why = "its text is in EBCDIC";
        return false;
    }
    // A byte-order mark of UTF-8 before a declaration naming another
    // encoding: the mark decides, as it does for XML readers.
    if (encoding == "UTF-8") {
        utf8 = b;
    } else {
        // The byte-order mark goes with the encoding it names.
        const std::size_t skip = starts_(b, "\xFE\xFF", 2) || starts_(b, "\xFF\xFE", 2)
                                     ? (encoding.compare(0, 6, "UTF-32") == 0 ? 4 : 2)
                                     : 0;
        GError* error = nullptr;
        gsize written = 0;
        gchar* converted = g_convert(b.data() + skip, static_cast<gssize>(b.size() - skip), "UTF-8",
                                     encoding.c_str(), nullptr, &written, &error);
        if (!converted) {
            why = "its text cannot be read in its encoding " + encoding + ": " +
                  (error ? error->message : "unknown");
            if (error)
                g_error_free(error);
            return false;
        }
        utf8.assign(converted, written);
        g_free(converted);
    }
    // The declaration, now read in UTF-8, names it.
    const std::size_t from = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (declared_encoding_(utf8, from, at, size))
        utf8.replace(at, size, "UTF-8");
    return true;
}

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
    if (starts("\x1f\x8b", 2) || starts("\xff\xfe", 2) || starts("\xfe\xff", 2) ||
        starts("\x00<", 2) || starts("\x00\x00\xfe\xff", 4) || starts("\x00\x00\x00<", 4))
        return true;
    std::size_t at = starts("\xEF\xBB\xBF", 3) ? 3 : 0;
    while (at < size && std::isspace(static_cast<unsigned char>(b[at])))
        ++at;
    return at < size && b[at] == '<';
}

bool unpack_svg_document(std::string& bytes) {
    std::string unpacked;
    const bool packed = is_gzip_(bytes);
    if (packed && !gunzip_(bytes, unpacked))
        return false;
    const std::string& text = packed ? unpacked : bytes;
    if (looks_like_svg(text)) {
        if (packed)
            bytes = std::move(unpacked);
        return true;
    }
    // Text in another encoding (UTF-16, say) shows its root only once it
    // is read in that encoding.
    std::string utf8, why;
    if (xml_is_utf8(text) || !xml_in_utf8(text, utf8, why) || !looks_like_svg(utf8))
        return false;
    bytes = std::move(utf8);
    return true;
}

bool data_url_bytes(const std::string& url, std::string& bytes) {
    if (url.size() < 5 || strncasecmp(url.c_str(), "data:", 5) != 0)
        return false;
    const size_t comma = url.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string head = url.substr(5, comma - 5);
    const std::string data = url.substr(comma + 1);
    if (head.size() >= 7 && strcasecmp(head.c_str() + head.size() - 7, ";base64") == 0) {
        gsize length = 0;
        guchar* decoded = g_base64_decode(data.c_str(), &length);
        if (!decoded)
            return false;
        bytes.assign(reinterpret_cast<const char*>(decoded), length);
        g_free(decoded);
        return true;
    }
    bytes = platform::shell::percent_decode(data);
    return true;
}

std::string data_url_of(const std::string& mime_type, const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = "data:" + mime_type + ";base64," + encoded;
    g_free(encoded);
    return url;
}

} // namespace platform::html
