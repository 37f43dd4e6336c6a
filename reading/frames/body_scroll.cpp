/*
 * Scrolls a box inside a smaller one by rewriting the pixel offsets of its corners. fit works out
 * the bars and ranges, stores them with the content and offsets, sets up the bars and then calls
 * place_, which writes the corners. The bar callbacks, wheel and show_end change one offset within
 * the stored range and also end in place_. Until the first fit the ranges are 0 and there is no
 * content, so those calls move nothing.
 */
#include "reading/frames/body_scroll.h"

#include "core/log/caught.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace vqm::frame {

namespace {

// True when the coordinate's text changed.
bool write_corner_(const jj::xml::layout_pointer& box, const char* corner, const char* axis,
                   std::int32_t value) {
    const auto coord = bat::bc::find_corner_coord(corner, axis, box);
    const std::string text = std::to_string(value);
    // A missing coordinate counts as unchanged, so it asks for no redraw.
    if (!coord || coord->text() == text)
        return false;
    set_coord_text(coord, text);
    return true;
}

// Turns a bar position into whole pixels, rounded to the nearest: range 250 at 0.4 gives 100, and
// a position of 1.3 is held to 1 and gives 250.
std::int32_t scrolled_(std::int32_t range, float at) {
    return static_cast<std::int32_t>(std::lround(range * std::clamp(at, 0.f, 1.f)));
}

} // namespace

body_scroll::geometry body_scroll::measure(std::int32_t body_width, std::int32_t body_height,
                                           std::int32_t needed_width, std::int32_t needed_height) {
    geometry g;
    g.view_width = body_width;
    g.view_height = body_height;
    // A bar takes room off the other axis, which may then need its bar too;
    // two rounds settle it.
    for (int round = 0; round < 2; ++round) {
        // Body 400x300, needed 395x310: round one finds only the vertical bar and cuts the width
        // to 390, so round two adds the horizontal bar and cuts the height to 290. The ranges
        // become 5 and 20.
        g.hbar = needed_width > g.view_width;
        g.vbar = needed_height > g.view_height;
        g.view_width = body_width - (g.vbar ? bar_thickness : 0);
        g.view_height = body_height - (g.hbar ? bar_thickness : 0);
    }
    g.hbar = needed_width > g.view_width;
    g.vbar = needed_height > g.view_height;
    // Raising the content to the view keeps both ranges from going negative; an axis without a bar
    // has range 0.
    g.content_width = std::max(needed_width, g.view_width);
    g.content_height = std::max(needed_height, g.view_height);
    return g;
}

body_scroll::body_scroll(tb::aqueue& queue, bat::update_callback updater,
                         jj::xml::layout_pointer frame_element)
    : queue_(queue), updater_(std::move(updater)), frame_element_(std::move(frame_element)) {}

void body_scroll::fit(const jj::xml::layout_pointer& content, std::int32_t body_width,
                      std::int32_t body_height, std::int32_t needed_width,
                      std::int32_t needed_height) {
    const geometry g = measure(body_width, body_height, needed_width, needed_height);
    // From the right, old range 200 at offset 150 leaves 50 pixels; a new range of 120 then wants
    // offset 70. On the first fit that distance is 0, which gives the right end.
    const std::int32_t wanted_x =
        from_right ? g.range_x() - (shown.range_x() - offset_x) : offset_x;
    const std::int32_t x = std::clamp(wanted_x, 0, g.range_x());
    const std::int32_t y = std::clamp(offset_y, 0, g.range_y());
    const bool same = content == content_ && x == offset_x && y == offset_y &&
                      g.hbar == shown.hbar && g.vbar == shown.vbar &&
                      g.content_width == shown.content_width &&
                      g.content_height == shown.content_height &&
                      g.view_width == shown.view_width && g.view_height == shown.view_height;
    if (same)
        return;
    // Stored before the bars are touched, because place_ works from these values even when setting
    // up a bar throws.
    content_ = content;
    shown = g;
    offset_x = x;
    offset_y = y;
    bool bars = false;
    try {
        bars = config_(hbar, "body_hscroll_bar", "hscroll", g.hbar, g.range_x(), g.content_width,
                       offset_x, &body_scroll::on_hscroll);
        // The call stands left of || so that the vertical bar is set up even when the horizontal
        // one has already changed.
        bars = config_(vbar, "body_vscroll_bar", "vscroll", g.vbar, g.range_y(), g.content_height,
                       offset_y, &body_scroll::on_vscroll) ||
               bars;
    } catch (const std::exception& e) {
        // Without its bars the body still shows the top left of its content.
        bars = true;
        log_caught("vqm::frame::body_scroll::fit", e);
    }
    place_(bars);
}

// A bar whose box is not in the frame is skipped and reported as unchanged. A bar object exists
// only while needed: it is created on first need, kept across later fits and destroyed when the
// need ends.
template <class Bar>
bool body_scroll::config_(std::unique_ptr<Bar>& bar, const char* bar_id, const char* box_id,
                          bool needed, std::int32_t range, std::int32_t content,
                          std::int32_t offset, void (body_scroll::*callback)(float)) {
    const auto bar_box = bat::bc::find_box(frame_element_, bar_id);
    if (!bar_box)
        return false;
    const bool was_shown = bat::bc::is_visible(bar_box);
    if (!needed) {
        bat::bc::set_visible(false, bar_box);
        bar.reset();
        return was_shown;
    }
    bool changed = false;
    if (!bar) {
        // The callback holds this object's address, so the object must not move while a bar can
        // call it.
        auto on_position = [this, callback](float at, bool) { (this->*callback)(at); };
        if constexpr (std::is_same_v<Bar, bat::bc::hscroll>)
            bar = std::make_unique<Bar>(queue_, updater_, on_position, true, false,
                                        bat::bc::find_box(bar_box, box_id));
        else
            bar = std::make_unique<Bar>(queue_, updater_, on_position, false,
                                        bat::bc::find_box(bar_box, box_id));
        bat::bc::set_visible(true, bar_box);
        changed = !was_shown;
    }
    // A needed bar has a range of at least 1, so the division for the position is sound. Content
    // 1000 in a view of 750 at offset 100 gives a free range of 0.25 and position 0.4.
    bar->set_free_range(static_cast<float>(range) / static_cast<float>(content));
    bar->set_position(static_cast<float>(offset) / static_cast<float>(range));
    return changed;
}

void body_scroll::on_hscroll(float x) {
    if (shown.range_x() < 1)
        return;
    offset_x = scrolled_(shown.range_x(), x);
    place_();
}

void body_scroll::on_vscroll(float y) {
    if (shown.range_y() < 1)
        return;
    offset_y = scrolled_(shown.range_y(), y);
    place_();
}

bool body_scroll::wheel(int step) {
    if (!shown.vbar || shown.range_y() < 1)
        return false;
    const bool forward = step >= 0;
    if (forward ? offset_y >= shown.range_y() : offset_y <= 0)
        return false;
    const std::int32_t notches = step == 0 ? 1 : step;
    // A view of 290 moves 29 pixels a notch, so step 2 from offset 100 asks for 158; scroll_y_
    // cuts off what passes the end. The minimum of 1 keeps a view under 10 pixels moving.
    scroll_y_(offset_y + notches * std::max(1, shown.view_height / 10));
    return true;
}

void body_scroll::show_end(bool bottom) {
    if (shown.vbar)
        scroll_y_(bottom ? shown.range_y() : 0);
}

void body_scroll::scroll_y_(std::int32_t y) {
    const std::int32_t range = shown.range_y();
    offset_y = std::clamp(y, 0, std::max(range, 0));
    // The bar object can be absent although the geometry calls for one; the content still scrolls
    // then.
    if (vbar && range > 0)
        vbar->set_position(static_cast<float>(offset_y) / static_cast<float>(range));
    place_();
}

void body_scroll::place_(bool redraw) {
    if (!content_)
        return;
    try {
        // Offsets from the body's edges: the content's top left stands at
        // the body's top left less the scroll, its size is the content's.
        const std::int32_t body_width = shown.view_width + (shown.vbar ? bar_thickness : 0);
        const std::int32_t body_height = shown.view_height + (shown.hbar ? bar_thickness : 0);
        // Unchanged corners and bars need no composition: a spread that
        // fits its body is placed so when it is first shown.
        bool moved = write_corner_(content_, "bottom-left", "x", -offset_x);
        // Positive y is upward. With body 400x300, content 395x310 and both bars, offsets 5 and 20
        // give bottom-left (-5, 10) and top-right (-10, 20): at the far end the content stops 10
        // pixels short, clear of the bars.
        moved = write_corner_(content_, "bottom-left", "y",
                              body_height + offset_y - shown.content_height) ||
                moved;
        moved = write_corner_(content_, "top-right", "x",
                              shown.content_width - offset_x - body_width) ||
                moved;
        moved = write_corner_(content_, "top-right", "y", offset_y) || moved;
        if ((moved || redraw) && updater_)
            updater_(bat::update_info{});
    } catch (const std::exception& e) {
        // A place that cannot be written is dropped; the next scroll tries again.
        log_caught("vqm::frame::body_scroll::place_", e);
    }
}

} // namespace vqm::frame
