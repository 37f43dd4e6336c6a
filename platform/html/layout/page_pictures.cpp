// The page container's pictures and backgrounds: pictures read, sized from
// their headers and decoded (ahead, on another thread, for a page to be
// shown), SVG pictures with the book's style sheets and font families, and
// the backgrounds of elements, of one picture or of several layers.
#include "platform/html/layout/page_container.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/common/url_util.h"
#include "platform/html/layout/page_container_parts.h"
#include "platform/html/layout/picture_fit.h"
#include "platform/html/pictures/picture_decoder.h"
#include "platform/html/pictures/raster_picture.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/alternate_sheets.h"
#include "platform/html/source/style_bounds.h"
#include "platform/pictures/picture_helper.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace platform::html {
namespace {

litehtml::size size_of_(int width, int height) {
    litehtml::size s;
    s.width = width;
    s.height = height;
    return s;
}

} // namespace

bool page_container::read_(const std::string& url, std::string& bytes) {
    if (data_url_bytes(url, bytes))
        return true;
    return loader && loader(url, bytes);
}

namespace {

// The end of a font-family value that starts at `from`: a CSS one ends at
// ';', '}', '<' or the end of its line, or at the quote that closes the
// style attribute it stands in (a quote left over once the pairs are
// counted).
std::size_t css_value_end_(const std::string& text, std::size_t from) {
    const std::size_t end = std::min(text.find_first_of(";}<>\n", from), text.size());
    const std::size_t first = text.find('"', from);
    if (first < end && std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                  text.begin() + static_cast<std::ptrdiff_t>(end), '"') %
                           2)
        return first;
    return end;
}

} // namespace

std::string page_container::svg_with_linked_sheets_(const std::string& svg,
                                                    const std::string& base) {
    std::string sheets;
    for (std::size_t at = svg.find("<?xml-stylesheet"); at != std::string::npos;
         at = svg.find("<?xml-stylesheet", at + 16)) {
        const std::size_t end = svg.find("?>", at);
        if (end == std::string::npos)
            break;
        const std::string text = svg.substr(at + 16, end - at - 16);
        const auto pseudo_attribute = [&text](const char* name) {
            const auto [from, size] = attribute_in_tag(text, name);
            return from == std::string::npos ? std::string() : text.substr(from, size);
        };
        const std::string type = lower_case(pseudo_attribute("type"));
        const std::string href = pseudo_attribute("href");
        if (href.empty() || (!type.empty() && type != "text/css") ||
            lower_case(pseudo_attribute("alternate")) == "yes")
            continue;
        const std::string url = resolve_url(base.empty() ? base_url : base, href);
        std::string css;
        if (!read_(url, css))
            continue;
        css = bounded_style_sheet(css, style_budget, url);
        register_font_faces(css, url);
        // A "]]>" in the sheet would end the section it goes into.
        for (std::size_t cut = css.find("]]>"); cut != std::string::npos;
             cut = css.find("]]>", cut))
            css.replace(cut, 3, "]] >");
        sheets += css;
        sheets += '\n';
    }
    if (sheets.empty())
        return svg;
    // Into the root element, as its first child.
    std::size_t root = svg.find("<svg");
    while (root != std::string::npos && root + 4 < svg.size() &&
           !std::isspace(static_cast<unsigned char>(svg[root + 4])) && svg[root + 4] != '>')
        root = svg.find("<svg", root + 4);
    const std::size_t open_end = root == std::string::npos ? root : svg.find('>', root);
    if (open_end == std::string::npos || svg[open_end - 1] == '/')
        return svg;
    return svg.substr(0, open_end + 1) + "<style type=\"text/css\"><![CDATA[\n" + sheets +
           "]]></style>" + svg.substr(open_end + 1);
}

std::string page_container::svg_with_book_families_(const std::string& svg) const {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = svg.find("font-family"); at != std::string::npos;
         at = svg.find("font-family", at + 11)) {
        std::size_t i = at + 11;
        while (i < svg.size() && std::isspace(static_cast<unsigned char>(svg[i])))
            ++i;
        if (i >= svg.size() || (svg[i] != '=' && svg[i] != ':'))
            continue;
        const bool attribute = svg[i] == '=';
        ++i;
        while (i < svg.size() && std::isspace(static_cast<unsigned char>(svg[i])))
            ++i;
        std::size_t from = i, to = 0;
        // Names are quoted with the quote that does not end the attribute.
        std::string quote = "'";
        if (attribute) {
            if (i < svg.size() && svg[i] == '\'')
                quote = "\"";
            if (i >= svg.size() || (svg[i] != '"' && svg[i] != '\''))
                continue;
            from = i + 1;
            to = svg.find(svg[i], from);
            if (to == std::string::npos)
                break;
        } else {
            to = css_value_end_(svg, from);
        }
        // Each family of the list that the book's fonts name otherwise
        // takes their name.
        bool changed = false;
        const std::string families = family_list_(svg.substr(from, to - from), changed, quote);
        if (!changed)
            continue;
        out.append(svg, done, from - done);
        out += families;
        done = to;
        at = to;
    }
    if (done == 0)
        return svg;
    out.append(svg, done, std::string::npos);
    return out;
}

std::vector<pictures::helper_font> page_container::svg_fonts_() const {
    // The fonts the book's configuration adds to the system's, each known
    // by the families it gives them (the book's own names included).
    std::vector<pictures::helper_font> fonts;
    PangoFontMap* book = engines_[1] ? engines_[1]->map : nullptr;
    if (!book || !PANGO_IS_FC_FONT_MAP(book))
        return fonts;
    FcConfig* config = pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(book));
    FcFontSet* added = config ? FcConfigGetFonts(config, FcSetApplication) : nullptr;
    for (int i = 0; added && i < added->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(added->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        pictures::helper_font font;
        font.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(added->fonts[i], FC_INDEX, 0, &font.index);
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(added->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
             ++n)
            font.families.emplace_back(reinterpret_cast<const char*>(family));
        fonts.push_back(std::move(font));
    }
    return fonts;
}

cairo_surface_t* page_container::svg_surface_(svg_picture& svg, int width, int height) {
    // The helper sets its text in the book's fonts and the system's.
    return svg.surface(width, height, svg_fonts_(), picture_budget_.get());
}

svg_picture* page_container::svg_(const std::string& url) {
    auto it = svgs_.find(url);
    return it == svgs_.end() ? nullptr : it->second.get();
}

cairo_surface_t* page_container::image_surface(const std::string& url, int want_width,
                                               int want_height) {
    if (svg_picture* svg = svg_(url))
        return svg_surface_(*svg, svg->width(), svg->height());
    auto it = images_.find(url);
    if (it != images_.end() && (!it->second || covers_(url, it->second, want_width, want_height)))
        return it->second;
    if (it == images_.end()) {
        auto ahead = decoding_.find(url);
        if (ahead != decoding_.end()) {
            // Decoded ahead at the size the layout drew it.
            bool later = false;
            cairo_surface_t* decoded = take_decoded_picture(*ahead->second, &later);
            decoding_.erase(ahead);
            if (decoded || !later) {
                it = images_.emplace(url, decoded).first;
                if (!decoded || covers_(url, decoded, want_width, want_height))
                    return decoded;
            }
            // Drawn larger now (a zoom since): decoded again below.
        }
    }
    cairo_surface_t* surface = nullptr;
    bool later = false;
    std::string bytes;
    if (read_(url, bytes)) {
        surface = decode_image(bytes, want_width, want_height, picture_budget_.get(), &later);
        if (!surface && unpack_svg_document(bytes)) {
            image_size_(url);
            if (svg_picture* svg = svg_(url))
                return svg_surface_(*svg, svg->width(), svg->height());
        }
    }
    if (it != images_.end()) {
        // Decoded too small for this draw: the larger one takes its place.
        if (!surface)
            return it->second;
        cairo_surface_destroy(it->second);
        it->second = surface;
        return surface;
    }
    if (surface || !later)
        images_.emplace(url, surface);
    return surface;
}

bool page_container::covers_(const std::string& url, cairo_surface_t* decoded, int want_width,
                             int want_height) const {
    const int width = cairo_image_surface_get_width(decoded);
    const int height = cairo_image_surface_get_height(decoded);
    auto natural = image_sizes_.find(url);
    // A picture whose own size is unknown here was decoded whole.
    if (natural == image_sizes_.end())
        return true;
    const bool whole = want_width <= 0 || want_height <= 0;
    const int need_width =
        whole ? natural->second.width : std::min(want_width, natural->second.width);
    const int need_height =
        whole ? natural->second.height : std::min(want_height, natural->second.height);
    // One pixel short is rounding, not a picture too small.
    return width + 1 >= need_width || height + 1 >= need_height;
}

litehtml::size page_container::image_size_(const std::string& url) {
    if (svg_picture* svg = svg_(url))
        return size_of_(svg->width(), svg->height());
    // The picture's own size: a picture decoded at its drawn size is smaller.
    auto own = image_sizes_.find(url);
    if (own != image_sizes_.end())
        return own->second;
    auto decoded = images_.find(url);
    if (decoded != images_.end()) {
        cairo_surface_t* img = decoded->second;
        return img ? size_of_(cairo_image_surface_get_width(img),
                              cairo_image_surface_get_height(img))
                   : size_of_(0, 0);
    }
    auto known = image_sizes_.find(url);
    if (known != image_sizes_.end())
        return known->second;
    std::string bytes;
    litehtml::size size = size_of_(0, 0);
    if (!read_(url, bytes)) {
        image_sizes_.emplace(url, size);
        unshown_.insert(url);
        return size;
    }
    if (!image_header_size(bytes, size)) {
        // An SVG picture, packed (SVGZ) or not: its text.
        if (unpack_svg_document(bytes)) {
            // Drawn at the size it is shown; its references resolve
            // against its own place (the page's, for an <svg> element).
            const std::string base = url.compare(0, 5, "data:") == 0 ? base_url : url;
            // Its text is set in the book's fonts: those of the picture's
            // own @font-face rules join the book's, and the families the
            // rules name become the fonts' own names, as on the pages.
            if (bytes.find("@font-face") != std::string::npos)
                register_font_faces(bytes, base);
            if (bytes.find("<?xml-stylesheet") != std::string::npos)
                bytes = svg_with_linked_sheets_(bytes, base);
            if (!family_aliases_.empty())
                bytes = svg_with_book_families_(bytes);
            if (auto svg = svg_picture::load(bytes, base, loader, picture_budget_.get())) {
                size = size_of_(svg->width(), svg->height());
                svgs_[url] = std::move(svg);
            } else {
                unshown_.insert(url);
            }
            image_sizes_.emplace(url, size);
            return size;
        }
        // Not a kind whose header we read: the picture itself tells.
        cairo_surface_t* img = decode_image(bytes, 0, 0, picture_budget_.get());
        images_.emplace(url, img);
        if (img) {
            size =
                size_of_(cairo_image_surface_get_width(img), cairo_image_surface_get_height(img));
        } else {
            unshown_.insert(url);
            warn("pictures: " + (url.compare(0, 5, "data:") == 0 ? std::string("a picture") : url) +
                 " cannot be decoded");
        }
    }
    image_sizes_.emplace(url, size);
    return size;
}

void page_container::decode_ahead_(const std::string& url, std::string&& bytes,
                                   const litehtml::size& size, int fit_width, int fit_height) {
    const long long pixels = static_cast<long long>(size.width) * size.height;
    if (!decode_ahead || pixels <= 0 || ahead_pixels_ + pixels > ahead_pixel_budget ||
        decoding_.count(url))
        return;
    if (auto job = decode_picture_ahead(std::move(bytes), fit_width, fit_height, picture_budget_)) {
        decoding_.emplace(url, std::move(job));
        ahead_pixels_ += pixels;
    }
}

void page_container::decode_pictures_ahead(const litehtml::element::ptr& root, double scale) {
    if (!decode_ahead)
        return;
    // The largest box each picture is drawn in, in device pixels.
    std::map<std::string, std::pair<int, int>> boxes;
    for (const placed_picture& p : placed_pictures(root)) {
        if (p.width <= 0 || p.height <= 0)
            continue;
        auto& box = boxes[resolve_(p.src.c_str(), nullptr)];
        box.first = std::max(box.first, static_cast<int>(std::ceil(p.width * scale)));
        box.second = std::max(box.second, static_cast<int>(std::ceil(p.height * scale)));
    }
    for (const auto& [url, size] : image_sizes_) {
        if (images_.count(url) || decoding_.count(url) || svgs_.count(url) || size.width <= 0 ||
            size.height <= 0)
            continue;
        const auto box = boxes.find(url);
        std::string bytes;
        if (read_(url, bytes))
            decode_ahead_(url, std::move(bytes), size, box == boxes.end() ? 0 : box->second.first,
                          box == boxes.end() ? 0 : box->second.second);
    }
}

void page_container::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                bool) {
    // Laying a page out needs only the pictures' sizes; a picture is decoded
    // when it is first drawn.
    if (src && strncmp(src, "quarlo-control:", 15) == 0)
        return;
    image_size_(resolve_(src, baseurl));
}

void page_container::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                    litehtml::size& sz) {
    if (src && strncmp(src, "quarlo-control:", 15) == 0) {
        if (!control_size || !control_size(src, sz))
            sz.width = sz.height = 0;
        return;
    }
    if (src && background_layers.find(src)) {
        // A set of layers, each placed when it is drawn.
        sz.width = sz.height = 0;
        return;
    }
    sz = image_size_(resolve_(src, baseurl));
}

void page_container::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || (!bg.is_root && own_rows.after(bg.border_box)))
        return;
    save_and_clip_(cr, clips_);
    litehtml::position area = bg.clip_box;
    if (bg.is_root) {
        // The root's background is the canvas: it covers all that is drawn,
        // below the document's end too, as a browser paints it.
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        area =
            litehtml::position(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                               static_cast<int>(std::ceil(x2 - std::floor(x1))),
                               static_cast<int>(std::ceil(y2 - std::floor(y1))));
    }
    if (const layered_background* layered = background_layers.find(bg.image)) {
        paint_background_layers_(cr, bg, *layered, area);
        cairo_restore(cr);
        return;
    }
    cairo_rectangle(cr, area.x, area.y, area.width, area.height);
    cairo_clip(cr);
    if (bg.color.alpha) {
        set_colour_(cr, bg.color);
        cairo_paint(cr);
    }
    if (!bg.image.empty() && bg.image_size.width > 0 && bg.image_size.height > 0)
        paint_background_picture_(cr, resolve_(bg.image.c_str(), bg.baseurl.c_str()), bg.position_x,
                                  bg.position_y, bg.image_size.width, bg.image_size.height,
                                  bg.repeat, area);
    cairo_restore(cr);
}

void page_container::paint_background_layers_(cairo_t* cr, const litehtml::background_paint& bg,
                                              const layered_background& set,
                                              const litehtml::position& canvas) {
    const background_boxes boxes = background_layers.boxes(bg, set);
    const litehtml::position* root_area = bg.is_root ? &canvas : nullptr;
    if (bg.color.alpha) {
        const litehtml::position& under = root_area ? canvas : boxes.of(set.colour_clip);
        cairo_save(cr);
        cairo_rectangle(cr, under.x, under.y, under.width, under.height);
        cairo_clip(cr);
        set_colour_(cr, bg.color);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    // The last layer lies lowest.
    for (auto layer = set.layers.rbegin(); layer != set.layers.rend(); ++layer) {
        const std::string url = resolve_(layer->image.c_str(), layer->base_url.c_str());
        layer_place place;
        if (!place_background_layer(*layer, boxes, image_size_(url), root_area, place))
            continue; // a picture that cannot be had draws nothing
        cairo_save(cr);
        cairo_rectangle(cr, place.area.x, place.area.y, place.area.width, place.area.height);
        cairo_clip(cr);
        paint_background_picture_(cr, url, place.x, place.y, place.width, place.height,
                                  layer->repeat, place.area);
        cairo_restore(cr);
    }
}

void page_container::paint_background_picture_(cairo_t* cr, const std::string& url, double x,
                                               double y, double width, double height,
                                               litehtml::background_repeat repeat,
                                               const litehtml::position& area) {
    if (url.empty() || !(width > 0) || !(height > 0))
        return;
    // The size it takes on the screen, in device pixels (bounded: a style
    // may ask for any size).
    double dw = width, dh = height;
    cairo_user_to_device_distance(cr, &dw, &dh);
    dw = std::min(std::fabs(dw), 1e6);
    dh = std::min(std::fabs(dh), 1e6);
    cairo_surface_t* img = nullptr;
    if (svg_picture* svg = svg_(url)) {
        // An SVG picture is drawn at the size it takes on the screen.
        img = svg_surface_(*svg, std::max(1, static_cast<int>(std::lround(dw))),
                           std::max(1, static_cast<int>(std::lround(dh))));
    } else {
        // Decoded at no more than the size it takes on the screen.
        img = image_surface(url, std::max(1, static_cast<int>(std::ceil(dw))),
                            std::max(1, static_cast<int>(std::ceil(dh))));
    }
    if (!img) {
        unshown_.insert(url);
        return;
    }
    unshown_.erase(url);
    int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(img);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    cairo_matrix_scale(&m, width / iw, height / ih);
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(pattern, &m);
    double w = width, h = height;
    switch (repeat) {
    case litehtml::background_repeat_repeat:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        x = area.x, y = area.y, w = area.width, h = area.height;
        break;
    case litehtml::background_repeat_repeat_x:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        x = area.x, w = area.width;
        break;
    case litehtml::background_repeat_repeat_y:
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        y = area.y, h = area.height;
        break;
    default:
        break;
    }
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

bool page_container::picture_unshown(const char* src) const {
    return src && *src && unshown_.count(resolve_(src, nullptr)) != 0;
}

std::vector<std::string> page_container::alt_lines(const std::string& alt, litehtml::uint_ptr font,
                                                   int width) {
    auto* f = reinterpret_cast<page_font*>(font);
    std::vector<std::string> lines;
    std::string line;
    std::size_t at = 0;
    while (at < alt.size()) {
        const std::size_t blank = alt.find_first_of(" \t\r\n", at);
        const std::string word = alt.substr(at, blank == std::string::npos ? blank : blank - at);
        at = blank == std::string::npos ? alt.size() : blank + 1;
        if (word.empty())
            continue;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && width > 0 && f && text_width_of(longer, f) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

namespace {

// A broken picture, `side` pixels square at (x, y): a framed picture of a
// sky and a hill, torn from top to bottom, its right half lifted away.
void draw_broken_mark_(cairo_t* cr, double x, double y, double side) {
    const double u = side / 16.0;
    static const double tear[][2] = {{8, 0}, {6.5, 4}, {9, 8}, {6.5, 12}, {8, 16}};
    for (int half = 0; half < 2; ++half) {
        cairo_save(cr);
        cairo_translate(cr, x + (half ? 1.0 : -0.5) * u, y + (half ? -1.0 : 0.0) * u);
        cairo_scale(cr, u, u);
        // This half's side of the tear.
        const double edge = half ? 17 : -1;
        cairo_move_to(cr, edge, -1);
        for (const auto& p : tear)
            cairo_line_to(cr, p[0], p[1]);
        cairo_line_to(cr, edge, 17);
        cairo_close_path(cr);
        cairo_clip(cr);
        cairo_rectangle(cr, 1, 1, 14, 14);
        cairo_set_source_rgb(cr, 0.86, 0.92, 0.98); // the sky
        cairo_fill(cr);
        cairo_move_to(cr, 1, 15);
        cairo_line_to(cr, 6, 8);
        cairo_line_to(cr, 10, 12);
        cairo_line_to(cr, 12, 10);
        cairo_line_to(cr, 15, 15);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.42, 0.66, 0.38); // the hill
        cairo_fill(cr);
        cairo_rectangle(cr, 1.5, 1.5, 13, 13);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45); // the frame
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

} // namespace

void page_container::draw_unshown_picture(litehtml::uint_ptr hdc, const litehtml::position& box,
                                          const std::string& alt, litehtml::uint_ptr font,
                                          litehtml::web_color color, bool text_only) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || box.width <= 0 || box.height <= 0 || own_rows.after(box))
        return;
    save_and_clip_(cr, clips_);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_clip(cr);
    int text_x = box.x, text_y = box.y, room = box.width;
    if (!text_only) {
        // As a browser frames the place of a picture it could not show.
        cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.width - 1.0, box.height - 1.0);
        cairo_set_source_rgb(cr, 0.66, 0.66, 0.66);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        text_x = box.x + unshown_inset;
        text_y = box.y + unshown_inset;
        if (box.width >= unshown_mark_side + 2 * unshown_inset &&
            box.height >= unshown_mark_side + 2 * unshown_inset) {
            draw_broken_mark_(cr, text_x, text_y, unshown_mark_side);
            text_x += unshown_mark_side + unshown_inset;
        }
        room = box.x + box.width - unshown_inset - text_x;
    }
    auto* f = reinterpret_cast<page_font*>(font);
    if (f && room > 0) {
        int baseline = text_y + f->ascent;
        for (const std::string& line : alt_lines(alt, font, room)) {
            show_text(cr, line, f, color, text_x, baseline);
            baseline += f->height;
        }
    }
    cairo_restore(cr);
}

} // namespace platform::html
