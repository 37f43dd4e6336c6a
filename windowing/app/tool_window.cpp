/*
 * Builds the queue and the hidden window before publishing them to other threads, unpublishes them
 * before destroying them, and leaves questions about the surface to tool_update, the view's first
 * strategy.
 */
#include "windowing/app/tool_window.h"

#include "platform/win/window_api.h"

#include <thread>

std::atomic<tool_window_view*> tool_view{nullptr};

tool_window::tool_window()
    : info_(std::make_unique<tool_info>()), styles_{notus::style::popup},
      view_(std::make_unique<tool_window_view>(styles_)) {
    const platform::win::hwnd window = view_->native_window();
    platform::win::show_window(window, platform::win::sw_hide);
    view_->controller->model = info_.get();
    view_->controller->update();

    ui_call_target target;
    target.queue = info_.get();
    target.ui_thread = std::this_thread::get_id();
    // The handle is captured by value because the target is copied and its post outlives this
    // constructor.
    target.post = [window](std::intptr_t first) {
        return platform::win::post_message(window, ui_call_message,
                                           static_cast<platform::win::wparam_t>(first), 0);
    };
    set_ui_call_target(&target);
    tool_view.store(view_.get());
}

tool_window::~tool_window() {
    tool_view.store(nullptr);
    set_ui_call_target(nullptr);
    // The view goes before the queue because its controller's model still points at the queue,
    // which tool_action reads for each message.
    view_.reset();
    info_.reset();
}

bool tool_window::surface_ready() {
    return view_->strategy<0>().opengl_ready;
}

grap::surface* tool_window::scene_surface() {
    return view_->strategy<0>().scene_surface();
}
