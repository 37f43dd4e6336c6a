// The mouse over a page shown as a picture: the document never sees the
// pointer, so the page does the browser's part. It shows the hand over
// links, follows a clicked link through the box's navigate callback, selects
// a word on a double click or a stretch of text by dragging, and reports
// the selection with positions in the page source (the position markers of
// the prepared page).
#include "layout/web/web_page.h"

#include "core/log/log.h"
#include "platform/html/document/html_document.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/notus_layout.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace pui {

namespace {

// The id of the span that the page preparation wraps around a link of the
// system's own protocol; a selection's anchor walk passes over it.
const char* const link_marker_id = "PUI_href_434738655";

constexpr int left_button = 0;

void set_cursor_(std::uintptr_t id) {
    platform::win::set_cursor(platform::win::load_cursor(id));
}

// The element's position marker; 0 without one.
std::int32_t tag_pos_(const platform::html::element& e) {
    const std::string text = e ? e.attribute("tag_posxx").value_or("") : std::string();
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

template <class T> std::string text_of_(T value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

// The checks run in a fixed order: hidden, active, mode 4, a running drag, outside, then the
// single actions. An event that nothing here handles returns trap, which is true unless pass_mouse
// is set.
bool web_page::mouse(web_primitive& p, const mouse_event& e) {
    const auto& callback = std::get<mouse_slot>(p.callbacks);
    if (!p.visible) {
        if (callback)
            callback(e);
        return false;
    }
    if (active)
        return true; // the page's own window takes the mouse
    const bool trap = !p.pass_mouse;
    // In this mode the callback gets the event and the page does nothing more: no cursor, link or
    // selection.
    if (mouse_mode == 4) {
        if (callback)
            callback(e);
        return trap;
    }
    if (callback)
        callback(e);
    // From here x and y are document pixels relative to the view, with the zoom undone: at 200
    // percent, 30 pixels right of the page's left edge becomes 15.
    int x = e.x - p.x;
    int y = e.y - p.y;
    const int z = zoom_percent();
    if (z != 0 && z != 100) {
        const float f = 100.0f / static_cast<float>(z);
        x = static_cast<int>(static_cast<float>(x) * f + 0.5f);
        y = static_cast<int>(static_cast<float>(y) * f + 0.5f);
    }
    set_cursor_(platform::win::idc_arrow);
    // The same bit makes load() prepare the page with position markers, which notify_selection
    // needs to name places in the source.
    const bool selections = (mouse_mode & 2) != 0;
    const auto redraw = [this, &p] {
        needs_redraw = true;
        p.layout->update_all();
    };

    // A running drag takes every event, so releasing the button over a link ends the selection and
    // does not follow the link.
    if (selecting == 1) {
        if (e.action == mouse_event::act_move && e.inside) {
            // The lower limit is tested in screen pixels because p.height is in them, whereas y
            // has already been converted.
            if (e.y - p.y <= p.height && y >= 0 && extend_select(x, y))
                redraw();
        } else if (e.action == mouse_event::act_up) {
            notify_selection(e);
            selecting = 0;
        }
        return true;
    }
    if (!e.inside)
        return p.primitive_base::mouse(e);
    // Links are followed on release. A press on a link starts no selection, so its release gets
    // past the drag branch to here.
    if (e.action == mouse_event::act_up && e.button == left_button)
        return click_link(e, x, y) || trap;
    if (e.action == mouse_event::act_move) {
        if (link_at(x, y)) {
            set_cursor_(platform::win::idc_hand);
            return true;
        }
        set_cursor_(platform::win::idc_arrow);
        return trap;
    }
    if (e.action == mouse_event::act_down && e.button == left_button) {
        if (link_at(x, y)) {
            set_cursor_(platform::win::idc_hand);
            return true;
        }
        // Dragging needs both the mode bit and a selection callback; with both, the press is taken
        // even if start_select fails.
        const bool selection_on = selections && std::get<selection_slot>(p.callbacks);
        if (selection_on && start_select(x, y))
            redraw();
        return selection_on || trap;
    }
    if (e.action == mouse_event::act_double_click && e.button == left_button) {
        if (click_link(e, x, y))
            return true;
        // select_word leaves selecting at 0, so the release that follows does not report the word
        // a second time.
        if (selections && select_word(x, y)) {
            notify_selection(e);
            redraw();
        }
        return true;
    }
    return trap;
}

// Walks outwards from the element hit, so a picture or bold text inside a link finds it. The
// nearest A or AREA ends the walk even when its address is empty, which callers must test; a
// marker span without an href is passed over.
std::optional<std::string> web_page::link_href(const platform::html::element& e) {
    for (platform::html::element el = e; el; el = el.parent()) {
        const std::string tag = el.tag_name();
        if (tag == "A" || tag == "AREA")
            return el.href_absolute();
        if (tag == "SPAN" && el.id() == link_marker_id)
            if (std::optional<std::string> href = el.attribute("href"))
                return href;
    }
    return std::nullopt;
}

bool web_page::link_at(int x, int y) const {
    if (!browser)
        return false;
    const std::optional<std::string> href = link_href(browser->element_from_point(x, y));
    return href && !href->empty();
}

// False means no link was hit, and mouse() goes on with its own answer. Without a navigate handler
// the click counts as handled before any link is looked up.
bool web_page::click_link(const mouse_event& e, int x, int y) {
    {
        log_line line("pui");
        line << "pui::web_primitive::click_link";
        line.flush_debug();
    }
    const navigate_callback navigate = navigate_handler();
    if (!navigate)
        return true;
    if (!browser)
        return false;
    const platform::html::element target = browser->element_from_point(x, y);
    if (!target)
        return false;
    const std::optional<std::string> href = link_href(target);
    if (!href || href->empty())
        return false;
    // The positions are the event's own, not the zoom-corrected x and y used to find the link.
    const std::map<std::string, std::string> fields = {
        {"mouse.screen_pos.x", text_of_(e.x)},
        {"mouse.screen_pos.y", text_of_(e.y)},
        {"mouse.rel_pos_.x", text_of_(e.local_x)},
        {"mouse.rel_pos_.y", text_of_(e.local_y)},
    };
    navigate(*href, fields);
    log_line line("pui");
    line << "pui::web_primitive::click_link"
         << ": exit";
    line.flush_debug();
    return true;
}

bool web_page::start_select(int x, int y) {
    if (!browser)
        return false;
    browser->clear_selection();
    // The point is kept as the fixed end for extend_select. With no element there no drag begins,
    // but the result is still true, since the old selection was cleared and needs a redraw.
    if (browser->element_from_point(x, y)) {
        select_x = x;
        select_y = y;
        selecting = 1;
    }
    return true;
}

bool web_page::extend_select(int x, int y) {
    // A move that stays on the starting point selects nothing, so a plain click leaves the
    // selection empty.
    if (!browser || (x == select_x && y == select_y))
        return false;
    // The range is rebuilt from the body on each move: its start goes to the point pressed, and
    // its end to the start of the range at the pointer.
    platform::html::text_range range = browser->body_range();
    range.move_to_point(select_x, select_y);
    platform::html::text_range to = range;
    to.move_to_point(x, y);
    range.set_end_point(platform::html::end_point::end_to_start, to);
    select_range(range);
    return true;
}

bool web_page::select_word(int x, int y) {
    if (!browser || !browser->element_from_point(x, y))
        return false;
    browser->clear_selection();
    platform::html::text_range range = browser->body_range();
    range.move_to_point(x, y);
    // Collapsed to its start, the range is a bare insertion point, which then grows to the word
    // around it.
    range.collapse(true);
    range.expand_to_word();
    select_range(range);
    return true;
}

void web_page::select_range(const platform::html::text_range& range) {
    if (range.select())
        return;
    // When the document refuses the selection the drag ends too, so later moves do not extend it
    // and the release reports nothing.
    selecting = 0;
    clear_selection();
}

void web_page::notify_selection(const mouse_event& e) {
    const auto& report = std::get<selection_slot>(primitive.callbacks);
    // Content that load() navigates to directly has no prepared page, so its selections are not
    // reported.
    if (!prepared || !report || !browser)
        return;
    const platform::html::text_range range = browser->selection();
    if (!range.valid())
        return;
    selection s;
    s.id = e.id;
    s.flags = 0;
    s.text = range.text();
    s.html = range.html_text();
    s.screen_pos = pixel_point{e.x, e.y};
    s.rel_pos_ = world_point{e.local_x, e.local_y};
    // A click without a drag selects nothing: an empty selection has no
    // ends to anchor in the page.
    if (range.empty()) {
        report(s);
        return;
    }
    // The walk passes over the marker span because preparation added it and it is not part of the
    // source. A failed search is only logged; the report still goes out.
    const platform::html::anchor_point start = browser->anchor_before(range.start, link_marker_id);
    if (!start.found) {
        log_line line("PUI");
        line << "pui::web_primitive::notify_selection";
        line.flush_error();
    }
    const platform::html::anchor_point end = browser->anchor_before(range.end, link_marker_id);
    if (!end.found) {
        log_line line("PUI");
        line << "pui::web_primitive::notify_selection"
             << ": end failed";
        line.flush_error();
    }
    // Marker and offset stay separate: an anchor marked 120 with offset 7 reports 120 and 7, not
    // 127. An anchor without a marker reports 0.
    s.start_tag_pos = tag_pos_(start.anchor);
    s.start_offset = start.offset;
    s.end_tag_pos = tag_pos_(end.anchor);
    s.end_offset = end.offset;
    report(s);
}

} // namespace pui
