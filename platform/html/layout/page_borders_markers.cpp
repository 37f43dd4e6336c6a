// The page container's borders and list markers.
#include "platform/html/layout/page_container.h"

#include "platform/html/layout/page_container_parts.h"

#include <cmath>

namespace platform::html {

// Paints list markers and box borders directly on the cairo context that litehtml hands over as
// `hdc`. Both callbacks first ask `own_rows` whether the box belongs to the page being drawn: a
// marker by its middle row, a border by its top edge. Past that check, the drawing runs between
// save_and_clip_ and cairo_restore, so its clip, colour and line width do not reach the next
// callback; a return added in between would have to restore first.
void page_container::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || !own_rows.holds(marker.pos))
        return;
    save_and_clip_(cr, clips_);
    if (!marker.image.empty()) {
        cairo_surface_t* img = image_surface(resolve_(marker.image.c_str(), marker.baseurl));
        if (img) {
            cairo_set_source_surface(cr, img, marker.pos.x, marker.pos.y);
            cairo_paint(cr);
        }
    } else {
        set_colour_(cr, marker.color);
        // The text drawn before leaves cairo's current point at the end of
        // its line; an arc from there would be joined to it by a line.
        cairo_new_path(cr);
        const auto& p = marker.pos;
        switch (marker.marker_type) {
        case litehtml::list_style_type_circle:
            cairo_set_line_width(cr, 1);
            // The 1 pixel stroke lies half on each side of the path, so the radius is cut by 0.5
            // to keep it inside the box: a marker 8 wide gets radius 3.5 and its ink ends at 4.
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0,
                      2 * M_PI);
            cairo_stroke(cr);
            break;
        case litehtml::list_style_type_disc:
            cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
            cairo_fill(cr);
            break;
        case litehtml::list_style_type_square:
            cairo_rectangle(cr, p.x, p.y, p.width, p.height);
            cairo_fill(cr);
            break;
        default:
            break; // numbered markers are drawn as text by the layout engine
        }
    }
    cairo_restore(cr);
}

void page_container::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                  const litehtml::position& p, bool) {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr || own_rows.after(p))
        return;
    save_and_clip_(cr, clips_);
    auto visible = [](const litehtml::border& b) {
        return b.width > 0 && b.style != litehtml::border_style_none &&
               b.style != litehtml::border_style_hidden;
    };
    // inset and outset sides are shaded like the classic three-dimensional look
    auto shade = [](litehtml::web_color c, bool dark) {
        // Halves each channel and keeps the alpha: red 200 becomes 100.
        if (dark)
            return litehtml::web_color(c.red / 2, c.green / 2, c.blue / 2, c.alpha);
        return c;
    };
    auto side = [&](const litehtml::border& b, bool top_left, double x, double y, double w,
                    double h) {
        if (!visible(b))
            return;
        // Inset darkens the top and left sides, outset the bottom and right ones.
        bool dark = (b.style == litehtml::border_style_inset && top_left) ||
                    (b.style == litehtml::border_style_outset && !top_left);
        set_colour_(cr, shade(b.color, dark));
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    side(borders.top, true, p.x, p.y, p.width, borders.top.width);
    side(borders.bottom, false, p.x, p.bottom() - borders.bottom.width, p.width,
         borders.bottom.width);
    // The upright sides run between the top and bottom bars, so a translucent colour is not laid
    // twice in the corners: with height 100, top 2 and bottom 3, this bar is 95 tall.
    side(borders.left, true, p.x, p.y + borders.top.width, borders.left.width,
         p.height - borders.top.width - borders.bottom.width);
    side(borders.right, false, p.right() - borders.right.width, p.y + borders.top.width,
         borders.right.width, p.height - borders.top.width - borders.bottom.width);
    cairo_restore(cr);
}

} // namespace platform::html
