/*
 * Shows a window by passing it to the platform layer with sw_show.
 */
#include "windowing/notus/displays.h"

#include "platform/win/window_api.h"

namespace notus::displays {

void show_window_frame_(platform::win::hwnd window) {
    platform::win::show_window(window, platform::win::sw_show);
}

} // namespace notus::displays
