// The browser pane: a scrollable, zoomable page made of layout boxes.
//
// Boxes below the pane's box, by id: "html", the page; "hscroll_bar" and
// "vscroll_bar", holding the scroll bars "hscroll" and "vscroll", shown
// only while the page is wider or taller than its view; "zoom_button",
// which opens the "zoom_control" with its zoom "slider" and its
// "reset_marker"; the "footer" under the page; and "status", in which a
// status control shows "Working..." until the first page is set.
//
// The page reports its extent; the pane lays its bars out from it and turns
// bar, wheel and scroll_to movements into the page's page cut. The layout
// gives the vertical bar's width by the `x` of its bottom-left corner
// (measured from the right edge) and its lower end by that corner's `y`
// (the height of the horizontal bar); both read "0" until a bar is needed.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/control.h"
#include "layout/controls/html.h"
#include "layout/controls/scroll_bar.h"
#include "layout/controls/slider.h"
#include "layout/controls/status.h"
#include "windowing/boxes/box_events.h"

#include <memory>
#include <string>

namespace bat::bc {

struct browser : control {
    // `navigate` gets the links followed in the page, `error` its navigation
    // errors, `frame_mouse` (may be empty) the mouse events of the page box.
    browser(tb::aqueue& owner, update_callback updater, pui::navigate_callback navigate,
            pui::error_text_callback error, bool zoomable, jj::xml::layout_pointer element,
            pui::mouse_callback frame_mouse);
    ~browser() override;

    // Removes the status and sets the page (html::set_html). Parameter
    // values are escaped for XML unless `escape` is false.
    void set_html(const std::string& text, const std::string& style, const html::parameters& params,
                  bool escape = true);
    // Shows the status with the UI string of `key` ("Working..." when the
    // table lacks it).
    void show_status(const std::string& key);
    void set_on_selection(pui::selection_callback callback);
    // Scrolls the page to a fraction of its scrollable height (0 the top).
    void scroll_to(float fraction);

    void on_hscroll(float position, bool jump);
    void on_vscroll(float position, bool jump);
    void on_mouse(const pui::mouse_event& event);
    void on_extent(const pui::extent_info& extent);
    void on_zoom_button();
    void set_zoom(float value);
    void on_reset_zoom();
    void close_zoom_control();

    // The zoom factor of a slider value: 0.75 to 1 below the middle, 1 to 3
    // above it.
    static float zoom_of(float value);

    bool zoomable;
    pui::mouse_callback on_frame_mouse;
    std::unique_ptr<html> page;
    std::unique_ptr<status> status_control;
    std::unique_ptr<button> zoom_button;
    jj::xml::layout_pointer reset_marker;
    std::unique_ptr<button> reset_marker_button;
    std::unique_ptr<slider> zoom_slider;
    float zoom = 1.f;
    pui::extent_info extent;
    std::unique_ptr<hscroll> hbar;
    std::unique_ptr<vscroll> vbar;
    std::string saved_bar_x;
    std::string saved_bar_y;
    int scroll_x = 0;
    int scroll_y = 0;

private:
    void layout_hscroll();
    void layout_vscroll();
    void open_zoom_control_();
    void cut_page_();
};

} // namespace bat::bc
