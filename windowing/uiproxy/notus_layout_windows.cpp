/*
 * Finds native windows through a layout's views, for owning a dialog or for minimising, and gives
 * out a handle only after checking that the window still exists.
 */
#include "windowing/uiproxy/notus_layout_windows.h"

#include "platform/win/window_api.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/notus/displays.h"

namespace bat {

namespace {

// The live native window of a view frame; null when there is none.
platform::win::hwnd live_window(const pui::window_frame_ref& frame) {
    if (!frame)
        return nullptr;
    platform::win::hwnd window = frame->native_window();
    // A frame can still hold the handle of a window that has been destroyed, so a non-null handle
    // alone is not enough.
    return window && platform::win::is_window(window) ? window : nullptr;
}

} // namespace

platform::shell::owner_window
notus_layout_windows::dialog_owner(const std::shared_ptr<pui::notus_layout>& layout,
                                   const std::string& element) {
    if (!layout)
        return 0;
    platform::win::hwnd window = nullptr;
    auto entry = layout->views.find(element);
    if (entry != layout->views.end())
        window = live_window(pui::notus_layout::entry_window(entry->second));
    // Reached both when the element has no entry of its own and when its entry has no live window;
    // if find_view yields none either, the result is null, meaning no owner.
    if (!window)
        window = live_window(layout->find_view(element));
    return window;
}

void notus_layout_windows::minimize_root(const std::shared_ptr<pui::notus_layout>& layout) {
    if (!layout)
        return;
    auto entry = layout->views.find("$$root");
    if (entry == layout->views.end())
        return;
    if (platform::win::hwnd window = live_window(pui::notus_layout::entry_window(entry->second)))
        platform::win::show_window(window, platform::win::sw_showminimized);
}

} // namespace bat
