/*
 * Drives a scrollable, zoomable page together with its scroll bars, status and zoom control. The
 * page reports its extent to on_extent, which stores it and lays out both bars; bar, wheel and
 * scroll_to movements become pixel offsets through offset_, and cut_page_ passes those to the
 * page. Some pointers double as state: a live hbar or vbar means the page overflows its view in
 * that direction, and a live zoom_slider means the zoom control is open. Without an "html" box
 * there is no page, so methods that use it test it first.
 */
#include "layout/controls/browser.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace bat::bc {

namespace {

// The offset of the page at `fraction` of its scrollable part, in pixels:
// the product plus 0.5, truncated toward zero. The fraction is not clamped.
int offset_(int content, int view, float fraction) {
    // A page that fits its view has nothing to scroll and gets offset 0 for any finite fraction.
    // With 1000 pixels of content in a view of 400, a fraction of 0.25 gives 600 * 0.25 + 0.5 =
    // 150.5, cut to 150.
    const double r = std::trunc(double(std::max(0, content - view)) * fraction + 0.5);
    // Converting a double beyond the range of int is undefined behaviour, and an unclamped
    // fraction could produce one.
    return static_cast<int>(std::clamp(r, double(INT_MIN), double(INT_MAX)));
}

} // namespace

// The element must not be null, because its node state is written at once.
browser::browser(tb::aqueue& owner, update_callback updater, pui::navigate_callback navigate,
                 pui::error_text_callback error, bool zoomable_, jj::xml::layout_pointer element,
                 pui::mouse_callback frame_mouse)
    : control(owner, std::move(updater), std::move(element)), zoomable(zoomable_),
      on_frame_mouse(std::move(frame_mouse)) {
    std::get<node_state::mouse_slot>(node->tag.callbacks) = uiproxy::relay_mouse_event(
        queue->get_reference(), [this](const pui::mouse_event& e) { on_mouse(e); });
    // Without the page box construction ends here: page stays null, and neither the zoom button
    // nor the status is set up.
    auto html_box = find_box(node, "html");
    if (!html_box) {
        log_line line("bat");
        line << "bat::bc::browser::browser"
             << ": node not found";
        line.flush_error();
        return;
    }
    if (on_frame_mouse)
        std::get<node_state::mouse_slot>(html_box->tag.callbacks) =
            uiproxy::relay_mouse_event(queue->get_reference(), on_frame_mouse);
    page = std::make_unique<html>(
        owner, on_update, std::move(navigate), [this](const pui::extent_info& e) { on_extent(e); },
        [](const pui::pagination_count&) {}, std::move(error), html_box);

    if (auto button_box = find_box(node, "zoom_button"); !button_box) {
        log_line line("bat");
        line << "bat::bc::browser::browser"
             << ": zoom button node not found";
        line.flush_info();
    } else if (zoomable) {
        bc::set_visible(true, button_box);
        zoom_button = std::make_unique<button>(
            owner, on_update, [this] { on_zoom_button(); }, false, button_box);
        bc::set_visible(false, find_box(node, "zoom_control"));
    } else {
        bc::set_visible(false, button_box);
        if (auto footer = find_box(node, "footer")) {
            auto point = find_element(footer, bcf_name("point"), "name", "top-right");
            vqm::frame::set_coord_text(point ? point->find_child(bcf_name("y")) : nullptr, "0");
            bc::set_visible(false, footer);
        }
    }

    // The layout's own coordinates are saved before they are zeroed. layout_vscroll puts x back
    // when the vertical bar is needed, layout_hscroll puts y back when the horizontal one is.
    if (auto bar = find_box(node, "vscroll_bar")) {
        if (auto x = find_corner_coord("bottom-left", "x", bar)) {
            saved_bar_x = x->text();
            vqm::frame::set_coord_text(x, "0");
        }
        if (auto y = find_corner_coord("bottom-left", "y", bar)) {
            saved_bar_y = y->text();
            vqm::frame::set_coord_text(y, "0");
        }
    }
    show_status("status:working");
    // show_status returns without an update when there is no "status" box, so the new pane asks
    // for one itself.
    update();
}

// Controls made on this pane's queue, such as reset_marker_button, are destroyed while that queue
// still exists; the base destructor drops it afterwards.
browser::~browser() {
    std::get<node_state::mouse_slot>(node->tag.callbacks) = nullptr;
    page.reset();
    saved_bar_x.clear();
    saved_bar_y.clear();
    vbar.reset();
    hbar.reset();
    zoom_slider.reset();
    reset_marker_button.reset();
    reset_marker.reset();
    zoom_button.reset();
    status_control.reset();
    on_frame_mouse = nullptr;
}

void browser::set_html(const std::string& text, const std::string& style,
                       const html::parameters& params, bool escape) {
    if (!page)
        return; // a pane without a page box shows nothing
    // The status control is destroyed rather than hidden, so a later show_status builds a new one.
    status_control.reset();
    update();
    page->set_html(text, style, params, escape);
}

void browser::show_status(const std::string& key) {
    auto box = find_box(node, "status");
    if (!box)
        return;
    if (!status_control)
        status_control = std::make_unique<status>(*queue, on_update, true, box);
    const std::string text = vqm::string_table::find(key).value_or("Working...");
    // The string is passed as a parameter with escaping on, so a character such as & in it stays
    // text.
    if (status_control->page)
        status_control->page->set_html("", "", {{"status_text", text}}, true);
    update();
}

void browser::set_on_selection(pui::selection_callback callback) {
    if (page)
        page->set_on_selection(std::move(callback));
}

void browser::scroll_to(float fraction) {
    if (!page)
        return;
    scroll_y = offset_(extent.content_height, extent.view_height, fraction);
    cut_page_();
    // The page was moved directly, so the bar has to be told separately.
    if (vbar)
        vbar->set_position(fraction);
    update();
}

void browser::on_hscroll(float position, bool) {
    if (!page)
        return;
    scroll_x = offset_(extent.content_width, extent.view_width, position);
    cut_page_();
    update();
}

void browser::on_vscroll(float position, bool) {
    if (!page)
        return;
    scroll_y = offset_(extent.content_height, extent.view_height, position);
    cut_page_();
    update();
}

// Both offsets are sent each time, so moving along one axis keeps the place on the other.
void browser::cut_page_() {
    if (page)
        page->set_scroll(pui::page_cut_info::page_cut{scroll_x, scroll_y, extent.view_width,
                                                      extent.view_height});
}

void browser::on_mouse(const pui::mouse_event& event) {
    // The division below relies on this check: layout_vscroll drops the bar once the content fits,
    // so with a bar the content is taller than the view and the divisor is positive.
    if (!vbar || event.action != mouse::act_wheel_again)
        return;
    // One step moves the page by a tenth of its view. The bar clamps its
    // own position; the page takes the value as computed (its document
    // never scrolls past its ends).
    const float page_part = static_cast<float>(extent.view_height) /
                            static_cast<float>(extent.content_height - extent.view_height);
    // With content 1000 and view 400, page_part is 400 / 600, so one step adds about 0.067, which
    // on_vscroll turns into 40 pixels. Starting from the bar's clamped position keeps overshoot at
    // an end from adding up.
    const float position = vbar->position + static_cast<float>(event.wheel) * page_part / 10.f;
    on_vscroll(position, false);
    vbar->set_position(position);
}

void browser::on_extent(const pui::extent_info& report) {
    // The extent has to be stored before this, since both layout steps and cut_page_ read it.
    extent = report;
    layout_hscroll();
    layout_vscroll();
}

void browser::layout_hscroll() {
    auto bar_box = find_box(node, "hscroll_bar");
    // A bar box without its bar is left alone, as if it were missing.
    auto inner = find_box(bar_box, "hscroll");
    if (!inner)
        return;
    auto vertical_box = find_box(node, "vscroll_bar");
    auto vertical_bottom = find_corner_coord("bottom-left", "y", vertical_box);
    if (extent.content_width <= extent.view_width) {
        if (hbar) {
            if (page)
                page->set_scroll(std::nullopt);
            hbar.reset();
        }
        // With no horizontal bar under it, the vertical bar's lower end goes back to 0.
        vqm::frame::set_coord_text(vertical_bottom, "0");
        bc::set_visible(false, bar_box);
        // Being posted, the return to offset 0 comes after on_extent has laid out the vertical bar
        // too. on_hscroll also asks for the update that this branch does not request itself.
        queue->post([this] { on_hscroll(0.f, false); });
        return;
    }
    if (!hbar) {
        hbar = std::make_unique<hscroll>(
            *queue, on_update, [this](float p, bool jump) { on_hscroll(p, jump); }, true, false,
            inner);
        bc::set_visible(true, bar_box);
        queue->post([this] { on_hscroll(0.f, false); });
    } else {
        // The offset in pixels is kept; the cut only takes over the new view size.
        cut_page_();
    }
    vqm::frame::set_coord_text(vertical_bottom, saved_bar_y);
    // The free range is the share of the content outside the view: 400 of 1000 pixels visible
    // leaves 0.6.
    hbar->set_free_range(1.f - static_cast<float>(extent.view_width) /
                                   static_cast<float>(extent.content_width));
    update();
}

void browser::layout_vscroll() {
    auto bar_box = find_box(node, "vscroll_bar");
    auto inner = find_box(bar_box, "vscroll");
    if (!inner)
        return;
    auto bar_left = find_corner_coord("bottom-left", "x", bar_box);
    if (extent.content_height <= extent.view_height) {
        if (vbar) {
            if (page)
                page->set_scroll(std::nullopt);
            vbar.reset();
        }
        vqm::frame::set_coord_text(bar_left, "0");
        bc::set_visible(false, bar_box);
        // Called directly, unlike the horizontal case, so scroll_y is 0 before this method
        // returns.
        on_vscroll(0.f, false);
        update();
        return;
    }
    if (!vbar) {
        vbar = std::make_unique<vscroll>(
            *queue, on_update, [this](float p, bool jump) { on_vscroll(p, jump); }, false, inner);
        bc::set_visible(true, bar_box);
        vbar->set_position(0.f);
    } else {
        cut_page_();
    }
    vqm::frame::set_coord_text(bar_left, saved_bar_x);
    vbar->set_free_range(1.f - static_cast<float>(extent.view_height) /
                                   static_cast<float>(extent.content_height));
    update();
}

float browser::zoom_of(float value) {
    return value < 0.5f ? 0.75f + 0.5f * value : 4.f * value - 1.f;
}

// Works as a toggle: the first click opens the zoom control, the next one puts the zoom back to 1
// and closes it.
void browser::on_zoom_button() {
    if (!zoom_slider) {
        open_zoom_control_();
        return;
    }
    set_zoom(0.5f);
    close_zoom_control();
    update();
}

void browser::open_zoom_control_() {
    auto control_box = find_box(node, "zoom_control");
    if (!control_box)
        return;
    auto slider_box = find_box(control_box, "slider");
    if (!slider_box) {
        update();
        return;
    }
    bc::set_visible(true, control_box);
    // The slider starts at 0.5, the value for zoom 1, which both click handlers restore before
    // they close the control.
    zoom_slider = std::make_unique<slider>(
        *queue, [this](float v) { set_zoom(v); }, on_update, 0.5f, slider_box);
    if (auto marker = find_box(control_box, "reset_marker")) {
        // Every opening gets a fresh copy: the slider shifts the copy's
        // coordinates when it places it.
        reset_marker = std::make_shared<jj::xml::layout_node>(*marker);
        reset_marker_button = std::make_unique<button>(
            *queue, on_update, [this] { on_reset_zoom(); }, false, reset_marker);
        reset_marker_button->reset();
        // A press that leaves the marker is given up, so dragging out, back in and releasing does
        // not click.
        reset_marker_button->keep_pressed = false;
        zoom_slider->add_marker(reset_marker, 0.5f);
    }
    update();
}

void browser::set_zoom(float value) {
    zoom = zoom_of(value);
    // The factor is kept in zoom even when there is no page node to receive it.
    if (page && page->node)
        page->node->tag.zoom = zoom;
    update();
}

// Runs as a click posted to the marker button's own queue, which close_zoom_control destroys, so
// that call comes last.
void browser::on_reset_zoom() {
    set_zoom(0.5f);
    close_zoom_control();
}

void browser::close_zoom_control() {
    // The marker's button may be the caller: its queue goes with it, and the
    // queue stops handing out work as soon as it is gone.
    reset_marker_button.reset();
    // The marker has to be taken off while the slider still exists. Dropping the slider is also
    // what makes the next click on the zoom button open the control again.
    if (zoom_slider) {
        if (reset_marker)
            zoom_slider->remove_marker(reset_marker);
        reset_marker.reset();
        zoom_slider.reset();
        bc::set_visible(false, find_box(node, "zoom_control"));
    }
    update();
}

} // namespace bat::bc
