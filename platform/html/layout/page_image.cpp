/*
 * Asks the container, both at layout and at painting, whether a picture is known to be unshown,
 * and puts a substitute in its place if so. The base class lays the element out first; render()
 * then fills only the empty sides and keeps in stands_in_ whether it filled both. draw() reads
 * that flag later to choose between bare text and a framed mark, so it relies on the last
 * render(). The container is held by plain pointer and must outlive the element.
 */
#include "platform/html/layout/page_image.h"

#include "platform/html/layout/page_container.h"

#include <algorithm>
#include <string>
#include <strings.h>

namespace platform::html {

page_image::page_image(const std::shared_ptr<litehtml::document>& doc, page_container* container)
    : litehtml::el_image(doc), container_(container) {}

bool page_image::stand_in_size_(int max_width, litehtml::size& size) {
    const char* alt = get_attr("alt");
    if ((alt && !*alt) || !container_->picture_unshown(get_attr("src")))
        return false;
    if (!alt) {
        // The mark in its frame, as a browser shows a picture without words.
        size.width = size.height =
            page_container::unshown_mark_side + 2 * page_container::unshown_inset;
        return true;
    }
    litehtml::font_metrics metrics;
    const litehtml::uint_ptr font = get_font(&metrics);
    // At a width of 0 alt_lines does not wrap, so the whole text becomes one line. An alt of
    // blanks alone gives no lines, and nothing stands in.
    const auto lines = container_->alt_lines(alt, font, std::max(0, max_width));
    if (lines.empty())
        return false;
    size.width = 0;
    for (const std::string& line : lines)
        size.width = std::max(size.width,
                              container_->text_width_of(line, reinterpret_cast<page_font*>(font)));
    // Three lines in a font 20 pixels high take 60. The width is that of the widest line, which
    // one long word can push past max_width.
    size.height = static_cast<int>(lines.size()) * metrics.height;
    return size.width > 0;
}

void page_image::get_content_size(litehtml::size& sz, int max_width) {
    litehtml::el_image::get_content_size(sz, max_width);
    if (sz.width <= 0 && sz.height <= 0) {
        litehtml::size stand_in;
        if (stand_in_size_(max_width, stand_in))
            sz = stand_in;
    }
}

int page_image::render(int x, int y, int max_width, bool second_pass) {
    const int width = litehtml::el_image::render(x, y, max_width, second_pass);
    stands_in_ = false;
    // Only a side the picture left empty (its size not known, none given
    // by the style) is given the size of what stands in for it: a place
    // whose width the style gives (width: 100%) still shows the mark, as
    // a browser shows it.
    const bool no_width = m_pos.width <= 0 && get_css_width().is_predefined();
    // A height of 0 set by the style is not predefined, so it stays 0.
    const bool no_height = m_pos.height <= 0 && get_css_height().is_predefined();
    if (!no_width && !no_height)
        return width;
    litehtml::size stand_in;
    if (!stand_in_size_(max_width - content_margins_width(), stand_in))
        return width;
    // Set before the height is chosen, which depends on it: with one side filled the place is
    // drawn framed and needs room for the mark.
    stands_in_ = no_width && no_height;
    if (no_width)
        m_pos.width = stand_in.width;
    if (no_height)
        // Framed, the mark and the alt text beside it take the inset too.
        m_pos.height = stands_in_ ? stand_in.height
                                  : std::max(stand_in.height, page_container::unshown_mark_side) +
                                        2 * page_container::unshown_inset;
    // Added up again, since m_pos.width may have changed after the base class returned its width.
    return m_pos.width + content_margins_width();
}

void page_image::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    // Must come first: trying to paint the picture is what marks it unshown in the container, or
    // clears that mark.
    litehtml::el_image::draw(hdc, x, y, clip);
    litehtml::position pos = m_pos;
    pos.x += x;
    pos.y += y;
    const char* alt = get_attr("alt");
    if (pos.width <= 0 || pos.height <= 0 || (clip && !pos.does_intersect(clip)) ||
        (alt && !*alt) || !container_->picture_unshown(get_attr("src")))
        return;
    const litehtml::uint_ptr font = get_font();
    container_->draw_unshown_picture(hdc, pos, alt ? alt : "", font,
                                     get_color("color", true, litehtml::web_color(0, 0, 0)),
                                     stands_in_ && alt);
}

std::shared_ptr<litehtml::element> make_page_image(const char* tag,
                                                   const litehtml::string_map& attributes,
                                                   const std::shared_ptr<litehtml::document>& doc,
                                                   page_container* container) {
    if (!tag || strcasecmp(tag, "img") != 0 || !container)
        return nullptr;
    auto image = std::make_shared<page_image>(doc, container);
    image->set_tagName("img");
    for (const auto& [name, value] : attributes)
        image->set_attr(name.c_str(), value.c_str());
    return image;
}

} // namespace platform::html
