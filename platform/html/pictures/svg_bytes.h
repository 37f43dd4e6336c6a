#pragma once
// The bytes of an SVG picture, before anything reads them as a picture:
// whether bytes are an SVG document (or may be one for an image loader),
// a picture packed with gzip (SVGZ) unpacked within a bound, its XML text
// brought to UTF-8, and the data: URLs that pictures are carried in.
// Internal to platform/html.
#include "platform/html/common/page_files.h"

#include <cstddef>
#include <string>

namespace platform::html {

// The most bytes of SVG text a picture may hold, packed ones unpacked: as
// many as a file a page reads.
constexpr std::size_t max_svg_bytes = max_page_file_bytes;

// True when the bytes begin as an SVG document does (an <svg> root after
// an XML declaration, comments and a doctype, however long these are).
bool looks_like_svg(const std::string& bytes);

// True for bytes that an image loader could take for an SVG picture and
// give to librsvg: XML text (its first mark a '<', past a byte-order mark
// and blanks, or text in UTF-16 or UTF-32) and gzip-packed bytes (SVGZ).
bool may_be_svg(const char* bytes, std::size_t size);
inline bool may_be_svg(const std::string& bytes) {
    return may_be_svg(bytes.data(), bytes.size());
}

// True when `bytes` are an SVG document, as written or packed with gzip,
// in UTF-8 or in another encoding an XML reader reads (UTF-16...); packed
// bytes are unpacked in place, and text in another encoding is brought to
// UTF-8 in place (xml_in_utf8). A packing that unpacks past max_svg_bytes,
// or that is damaged, is no SVG document here (false, the bytes left as
// they were).
bool unpack_svg_document(std::string& bytes);

// The XML text `bytes` in UTF-8, read in the encoding an XML reader reads
// it in (a byte-order mark, else its first bytes, else the encoding its XML
// declaration names, else UTF-8), its declaration then naming UTF-8: true
// with the text in `utf8`; false with the reason in `why` when the encoding
// is unknown or the bytes are not written in it. Text already in UTF-8 is
// given as it is.
[[nodiscard]] bool xml_in_utf8(const std::string& bytes, std::string& utf8, std::string& why);

// True when an XML reader reads `bytes` in UTF-8 as they are: no byte-order
// mark or first bytes of another encoding, and no XML declaration naming
// another one.
bool xml_is_utf8(const std::string& bytes);

// The bytes of a data: URL (base64 or percent-encoded); false for any other
// URL or a malformed one.
bool data_url_bytes(const std::string& url, std::string& bytes);
// A data: URL holding `bytes` of `mime_type`, base64-encoded.
std::string data_url_of(const std::string& mime_type, const std::string& bytes);

} // namespace platform::html
