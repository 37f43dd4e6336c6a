// The page container's life (made, bound to its first thread, reset for a
// new page) and litehtml's small callbacks: units and the default font,
// captions, base URLs, links, cursors, text transforms, imported style
// sheets, clips, the client area, elements, media and language. Its fonts
// and words, pictures, backgrounds, borders and list markers are in
// page_fonts.cpp, page_words.cpp, page_pictures.cpp and
// page_borders_markers.cpp.
#include "platform/html/layout/page_container.h"

#include "platform/html/common/url_util.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/source/style_bounds.h"
#include "platform/html/source/style_imports.h"
#include "platform/html/text/bidi_lines.h"

#include <glib.h>

#include <cmath>

namespace platform::html {

// Sets up and tears down the state that the page container's drawing callbacks share, and answers
// litehtml's questions about units, URLs, style sheets and the screen. Addresses that litehtml
// gives go through resolve_url against `base_url` or a style sheet's own base. Each imported sheet
// is rewritten, then searched for fonts and styles before litehtml parses it. Clips form a stack
// that the drawing callbacks apply. reset_page empties what belongs to one page, while the fonts
// made stay for the next.
page_container::page_container() : picture_budget_(std::make_shared<pictures::picture_budget>()) {
    shaping_ = hb_buffer_create();
    bind();
}

page_container::~page_container() {
    // An entry may be null, for a picture that failed.
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    // The fonts go while the container is still bound, since their pango objects belong to the
    // engines that unbind lets go of.
    fonts_.clear();
    hb_buffer_destroy(shaping_);
    unbind();
}

void page_container::reset_page() {
    // The map holds bare pointers, so the surfaces must be released before it is cleared.
    for (auto& [url, surface] : images_)
        if (surface)
            cairo_surface_destroy(surface);
    images_.clear();
    decoding_.clear();
    ahead_pixels_ = 0;
    image_sizes_.clear();
    unshown_.clear();
    svgs_.clear();
    picture_budget_ = std::make_shared<pictures::picture_budget>();
    family_aliases_.clear();
    family_files_.clear();
    highlights.clear();
    rtl_words.clear();
    ellipsis_rooms.clear();
    clips_.clear();
    background_layers.clear();
    missing_glyphs = 0;
}

void page_container::begin_drawing() {
    picture_budget_ = std::make_shared<pictures::picture_budget>();
}

std::string page_container::resolve_(const char* src, const char* baseurl) const {
    // A null or empty `baseurl` means the page's own base.
    std::string base = baseurl && *baseurl ? std::string(baseurl) : base_url;
    return resolve_url(base, src ? src : "");
}

int page_container::pt_to_px(int pt) const {
    // CSS counts 96 pixels and 72 points to the inch: 12pt gives 16, and 10pt gives 13.33, rounded
    // to 13.
    return static_cast<int>(std::lround(pt * 96.0 / 72.0));
}
int page_container::get_default_font_size() const {
    return 16;
}
const litehtml::tchar_t* page_container::get_default_font_name() const {
    return "serif";
}

void page_container::set_caption(const litehtml::tchar_t*) {}

void page_container::set_base_url(const litehtml::tchar_t* url) {
    // A relative base is resolved against the present one; a null or empty one changes nothing.
    if (url && *url)
        base_url = resolve_url(base_url, url);
}

void page_container::link(const std::shared_ptr<litehtml::document>&,
                          const litehtml::element::ptr&) {}
void page_container::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}
void page_container::set_cursor(const litehtml::tchar_t*) {}

void page_container::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    gchar* out = nullptr;
    switch (tt) {
    case litehtml::text_transform_uppercase:
        out = g_utf8_strup(text.c_str(), -1);
        break;
    case litehtml::text_transform_lowercase:
        out = g_utf8_strdown(text.c_str(), -1);
        break;
    case litehtml::text_transform_capitalize:
        if (!text.empty()) {
            // Steps over one whole UTF-8 character, which may be several bytes. Upper case can
            // change the length ("ß" becomes "SS"), so the text is put together anew instead of
            // being overwritten in place. `next` points into the old text, which stays intact
            // until the new string is complete.
            const gchar* next = g_utf8_next_char(text.c_str());
            gchar* first = g_utf8_strup(text.c_str(), next - text.c_str());
            text = std::string(first) + std::string(next);
            g_free(first);
        }
        return;
    default:
        return;
    }
    if (out) {
        text = out;
        g_free(out);
    }
}

void page_container::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                litehtml::tstring& baseurl) {
    std::string absolute = resolve_url(baseurl.empty() ? base_url : baseurl, url);
    std::string bytes;
    // When the sheet cannot be loaded, `text` and `baseurl` stay as they were. The bytes are
    // bounded against `style_budget` before any rewriting.
    if (loader && loader(absolute, bytes)) {
        text = with_background_longhands(with_css_namespaces(
            bounded_style_sheet(bytes, style_budget, absolute), namespaces, absolute));
        // Addresses inside the sheet, such as those of nested imports, are relative to the sheet
        // and not to the page.
        baseurl = absolute;
        quote_imports_as_urls(text);
        register_font_faces(text, absolute);
        book_styles.add(text);
        // Once one sheet has set this, later sheets cannot clear it.
        wants_directions = wants_directions || mentions_rtl(text);
    }
}

void page_container::set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                              bool) {
    // Only the rectangle is kept; rounded corners and the two validity flags play no part.
    clips_.push_back(pos);
}

void page_container::del_clip() {
    // A call without a matching set_clip does nothing.
    if (!clips_.empty())
        clips_.pop_back();
}

void page_container::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, viewport_width, viewport_height);
}

std::shared_ptr<litehtml::element>
page_container::create_element(const litehtml::tchar_t* tag_name,
                               const litehtml::string_map& attributes,
                               const std::shared_ptr<litehtml::document>& doc) {
    if (element_factory)
        return element_factory(tag_name, attributes, doc);
    // Null lets litehtml make its own element for the tag.
    return nullptr;
}

void page_container::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    // The device is given the viewport's size, so width and device-width queries agree.
    media.width = media.device_width = viewport_width;
    media.height = media.device_height = viewport_height;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    // The same 96 pixels to the inch as in pt_to_px.
    media.resolution = 96;
}

void page_container::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace platform::html
