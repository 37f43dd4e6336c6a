/*
 * Turns the bytes of an SVG picture into one text with the pictures it names carried inside, and
 * draws that text into a cairo surface. Loading prepares the text, puts data: URLs in place of the
 * references it can fetch, and then has the helper read the result for its size; an object exists
 * only when that size came back positive. Drawing waits for the first request and works from the
 * stored text, so the fetch is not needed after loading. The object keeps one drawing at a time,
 * and a flag that ends further attempts after a lasting failure.
 */
#include "platform/html/pictures/svg_picture.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/common/url_util.h"
#include "platform/html/pictures/svg_bytes.h"
#include "platform/html/pictures/svg_placed_glyphs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace platform::html {
namespace {

// The type of picture bytes, by their first bytes; empty for none known.
std::string picture_type_(const std::string& b) {
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        return "image/png";
    if (b.size() > 3 && static_cast<unsigned char>(b[0]) == 0xFF &&
        static_cast<unsigned char>(b[1]) == 0xD8)
        return "image/jpeg";
    if (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)
        return "image/gif";
    // The size is tested first because compare throws when its start, here 8, lies past the end of
    // the string; the tests from 0 hold for bytes of any length.
    if (b.size() > 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0)
        return "image/webp";
    if (looks_like_svg(b))
        return "image/svg+xml";
    return {};
}

bool is_name_char_(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

// Carries the pictures that the <image> elements of an SVG text name into
// the text as data: URLs. References that cannot be had are left: librsvg
// draws nothing for them. SVG pictures are carried in UTF-8; all those
// carried together are no more bytes than one picture may hold. What they
// cost librsvg is bounded by the picture helper's limits on the picture.
std::string carry_pictures_in_(const std::string& svg, const std::string& base_url,
                               const svg_fetch& fetch) {
    // Counts the bytes of the pictures themselves, before base64 makes them longer.
    std::size_t carried_bytes = 0;
    std::string out;
    // `copied` is the end of the source already written to `out`, `at` the place where the search
    // for the next tag goes on.
    size_t copied = 0, at = 0;
    while ((at = svg.find('<', at)) != std::string::npos) {
        // An end tag, a comment or a declaration gives an empty name here, as '/', '!' and '?' are
        // no name characters, and so is passed over below.
        size_t name_end = at + 1;
        while (name_end < svg.size() && is_name_char_(svg[name_end]))
            ++name_end;
        const std::string name = svg.substr(at + 1, name_end - at - 1);
        const size_t colon = name.rfind(':');
        const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        const size_t tag_end = svg.find('>', name_end);
        if (tag_end == std::string::npos)
            break;
        if (local != "image") {
            at = name_end;
            continue;
        }
        // every href of the tag (href and xlink:href)
        size_t a = name_end;
        while (a < tag_end) {
            const size_t h = svg.find("href", a);
            if (h == std::string::npos || h >= tag_end)
                break;
            a = h + 4;
            // The match must begin an attribute's name or follow its prefix, so "data-href" is
            // passed over. `a` has already moved past the match, so each `continue` makes
            // progress.
            if (!(std::isspace(static_cast<unsigned char>(svg[h - 1])) || svg[h - 1] == ':'))
                continue;
            size_t eq = svg.find_first_not_of(" \t\r\n", a);
            if (eq == std::string::npos || svg[eq] != '=')
                continue;
            size_t q = svg.find_first_not_of(" \t\r\n", eq + 1);
            if (q == std::string::npos || (svg[q] != '"' && svg[q] != '\''))
                continue;
            const size_t close = svg.find(svg[q], q + 1);
            if (close == std::string::npos || close > tag_end)
                break;
            const std::string ref = svg.substr(q + 1, close - q - 1);
            a = close + 1;
            if (ref.empty() || ref[0] == '#' || ref.compare(0, 5, "data:") == 0)
                continue;
            std::string bytes;
            const std::string url = resolve_url(base_url, ref);
            // An empty fetch counts as a failed one; calling it would throw.
            if (!fetch || !fetch(url, bytes)) {
                warn("pictures: " + url + " of an SVG picture cannot be read");
                continue;
            }
            std::string type = picture_type_(bytes);
            if (type.empty())
                continue;
            // A picture over the bound is passed over without ending the search: with a bound of
            // 100 and 70 carried, one of 40 is left out and a later one of 30 still goes in.
            if (carried_bytes + bytes.size() > max_svg_bytes) {
                warn("pictures: " + url +
                     " of an SVG picture is not drawn: the pictures it "
                     "names are larger than " +
                     std::to_string(max_svg_bytes) + " bytes");
                continue;
            }
            // An SVG carried in here is only re-encoded: the references inside it are not followed
            // in their turn.
            if (type == "image/svg+xml") {
                std::string utf8, why;
                if (!xml_in_utf8(bytes, utf8, why)) {
                    warn("pictures: " + url + " of an SVG picture is not drawn: " + why);
                    continue;
                }
                // Measured again because the text can grow on its way to UTF-8: a character of two
                // bytes in UTF-16 may take three.
                if (carried_bytes + utf8.size() > max_svg_bytes) {
                    warn("pictures: " + url +
                         " of an SVG picture is not drawn: the pictures it "
                         "names are larger than " +
                         std::to_string(max_svg_bytes) + " bytes");
                    continue;
                }
                bytes = std::move(utf8);
            }
            carried_bytes += bytes.size();
            // Copies up to and including the opening quote, and leaves the closing one for the
            // next stretch. In <image href="a.png"/> the quotes are at 12 and 18: bytes 0 to 12
            // are copied, the data: URL follows, and copying resumes at 18. Base64 holds no quote
            // or markup character, so the URL needs no escaping in either kind of quote.
            out.append(svg, copied, q + 1 - copied);
            out += data_url_of(type, bytes);
            copied = close;
        }
        at = tag_end;
    }
    if (copied == 0)
        return svg;
    out.append(svg, copied, std::string::npos);
    return out;
}

} // namespace

std::unique_ptr<svg_picture> svg_picture::load(const std::string& bytes,
                                               const std::string& base_url, const svg_fetch& fetch,
                                               pictures::picture_budget* budget) {
    std::string svg, why;
    if (!svg_for_librsvg(bytes, svg, why)) {
        warn("pictures: an SVG picture of " + base_url + " is not drawn: " + why);
        return nullptr;
    }
    svg = carry_pictures_in_(svg, base_url, fetch);
    // Asked after the pictures are carried in, so that the helper measures the same text it is
    // later given to draw.
    const pictures::helper_answer size = pictures::svg_size_in_helper(svg, budget);
    if (size.width <= 0 || size.height <= 0) {
        warn("pictures: an SVG picture of " + base_url + " cannot be read: " + size.why);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<svg_picture> picture(new svg_picture);
    picture->svg_ = std::move(svg);
    picture->base_url_ = base_url;
    picture->width_ = size.width;
    picture->height_ = size.height;
    return picture;
}

svg_picture::~svg_picture() {
    if (drawn_)
        cairo_surface_destroy(drawn_);
}

cairo_surface_t* svg_picture::surface(int width, int height,
                                      const std::vector<pictures::helper_font>& fonts,
                                      pictures::picture_budget* budget) {
    if (width <= 0 || height <= 0 || failed_)
        return nullptr;
    // Only the size is compared: a call with other fonts at the same size gets the drawing already
    // made.
    if (drawn_ && drawn_width_ == width && drawn_height_ == height)
        return drawn_;
    if (drawn_)
        cairo_surface_destroy(drawn_);
    // Cleared at once, since the returns below would otherwise leave a destroyed surface for the
    // destructor to destroy again. It also means that a surface handed out earlier ends with a
    // call for another size. The pixel bound lets 8192 x 8192 through and refuses 8193 x 8192; it
    // leaves `failed_` unset, so a smaller size can still be drawn.
    drawn_ = nullptr;
    // A picture far larger than any screen is drawn no larger than that.
    if (static_cast<long long>(width) * height > 64LL * 1024 * 1024)
        return nullptr;
    const pictures::helper_answer drawn =
        pictures::svg_drawn_in_helper(svg_, width, height, fonts, budget);
    if (!drawn.surface) {
        warn("pictures: an SVG picture of " + base_url_ + " cannot be drawn: " + drawn.why);
        // Cut short by what this drawing had: a later one tries again.
        failed_ = !drawn.may_draw_later;
        return nullptr;
    }
    // The picture takes over the helper's surface here and destroys it at a change of size or at
    // its own end. The two sizes beside it count only while `drawn_` is set.
    drawn_ = drawn.surface;
    drawn_width_ = width;
    drawn_height_ = height;
    return drawn_;
}

} // namespace platform::html
