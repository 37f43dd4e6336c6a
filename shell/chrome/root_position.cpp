/*
 * Asks the window system for the full-screen client size, and writes the pixel position of a
 * composed root for the two box kinds that carry one.
 */
#include "shell/chrome/root_position.h"

#include "platform/win/window_api.h"

namespace vqm::bc {

screen_area full_screen_area() {
    namespace w = platform::win;
    return {w::get_system_metrics(w::sm_cxfullscreen), w::get_system_metrics(w::sm_cyfullscreen)};
}

namespace {

template <class Box> void place_(Box& box, std::int32_t x, std::int32_t y, position_mode mode) {
    if (mode == position_mode::absolute) {
        box.window_x = x;
        box.window_y = y;
    } else {
        box.window_x += x;
        box.window_y += y;
    }
}

} // namespace

void set_root_position(const pui::box_variant& root, std::int32_t x, std::int32_t y,
                       position_mode mode) {
    if (const auto* layer = std::get_if<pui::ref<pui::base_layer>>(&root)) {
        // The variant may hold the right kind and still a null reference, so the reference is
        // tested before it is followed.
        if (*layer)
            place_(**layer, x, y, mode);
    } else if (const auto* window = std::get_if<pui::ref<pui::window_box>>(&root)) {
        if (*window)
            place_(**window, x, y, mode);
    }
}

} // namespace vqm::bc
