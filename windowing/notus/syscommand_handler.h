// System commands of a view's window: restore and minimise act on the window
// before the layout sees the command.
#pragma once

#include <memory>

#include "platform/win/window_api.h"
#include "windowing/notus/event.h"

namespace pui {

struct syscommand_handler {
    // Restore: ShowWindow(SW_RESTORE); minimise: ShowWindow(SW_SHOWMINIMIZED);
    // then the layout gets the command (close and maximise are only passed on).
    template <class Layout, class Display>
    static void on_syscommand(int command, Layout* layout,
                              const std::shared_ptr<Display>& display) {
        platform::win::hwnd h = display ? display->native_window() : nullptr;
        if (command == notus::impl::syscommand::restore)
            platform::win::show_window(h, platform::win::sw_restore);
        if (command == notus::impl::syscommand::minimize)
            platform::win::show_window(h, platform::win::sw_showminimized);
        if (layout)
            layout->process_syscommand(command);
    }

    // As a view strategy: the view's model (a primitive) names the layout.
    template <class View> bool on_event(const notus::impl::syscommand_event& e, View& v) {
        auto* model = v.controller->model;
        if (!model)
            return true;
        on_syscommand(e.command, model->layout, v.display);
        return false;
    }
};

} // namespace pui
