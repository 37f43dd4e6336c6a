// The page zoom popup of a page gadget.
//
// `vqm::frame::page_zoom` is a slider that magnifies the shown page: every
// position the reader gives it, a fraction from 0 to 1, goes to the value
// callback (the page gadget's zoom handler, which hands it to the page
// slot: 0.5 is the page at its size). A reset marker sits on the slider at
// the middle; a click on it returns the slider to 0.5, reports 0.5 and
// closes the popup. Value and close are posted to the popup's queue, the
// value first.
//
// Boxes: "slider" below the popup's box (with the boxes of a slider
// control); "zoom_reset_marker" anywhere in the layout, a button box (up,
// down, mouseover) whose x corners are given around 0, of which the popup
// places a copy of its own on the slider. Without "slider" there is no
// slider, without "zoom_reset_marker" no marker.
//
// Runs on the controller's thread.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/slider.h"
#include "shell/frames/popup_frame.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct page_zoom : popup {
    using value_callback = std::function<void(float)>;

    static constexpr float middle = 0.5f;

    // From `definition` under the `content` of `anchor`; `controller` must
    // not be null. `close` runs for a press outside the popup and after a
    // reset.
    page_zoom(vqm::central* controller, bat::update_callback updater, const std::string& name,
              const std::string& definition, close_callback close, jj::xml::layout_pointer model,
              jj::xml::layout_pointer anchor, value_callback value);
    // Takes the marker off the slider before the slider goes.
    ~page_zoom() override;

    void on_slide(float fraction);
    void on_reset();

    value_callback on_value;
    jj::xml::layout_pointer marker; // the popup's copy of the reset marker
    std::unique_ptr<bat::bc::button> marker_button;
    std::unique_ptr<bat::bc::slider> slider;
};

} // namespace vqm::frame
