// The hidden tool window: the UI thread's receiver of queued calls and the
// owner of the OpenGL surface.
#pragma once

#include "core/log/log.h"
#include "core/shell/product_names.h"
#include "windowing/app/fatal_message.h"
#include "windowing/app/grap_surface.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/notus/view.h"

#include <atomic>
#include <exception>
#include <memory>
#include <tuple>

// Starts the OpenGL module with the window and makes the OpenGL surface on
// it when the view's model is first announced.
struct tool_update {
    tool_update() {
        log_line line("pui");
        line << "tool_update::tool_update";
        line.flush_info();
        grap::init();
    }
    ~tool_update() {
        surface.reset();
        grap::uninit();
    }
    tool_update(const tool_update&) = delete;
    tool_update& operator=(const tool_update&) = delete;

    template <class View> bool on_event(const notus::events::model_update&, View& view) {
        log_line line("pui");
        line << "tool_update::on_event";
        line.flush_info();
        if (surface)
            return false;
        try {
            surface = std::make_unique<grap::surface>(view.native_window());
        } catch (const std::exception& failure) {
            show_message(product_name, failure.what());
        }
        return false;
    }

    std::unique_ptr<grap::surface> surface;
};

// Runs one queued call for each private message.
struct tool_action {
    template <class View> bool on_event(const notus::impl::user_event&, View& view) {
        run_one(view);
        return false;
    }
    template <class View> static void run_one(View& view) {
        if (tool_info* queue = view.controller->model)
            run_one_ui_call(*queue);
    }
};

using tool_window_view = notus::view<notus::displays::window_frame<notus::traits>,
                                     std::tuple<tool_update, tool_action>, tool_info*>;

// The tool window's view while other threads may post to it; null before
// it exists and from the start of its tear-down.
extern std::atomic<tool_window_view*> tool_view;

// The queue, the window and its surface, set up and torn down in order.
// UI thread only.
class tool_window {
public:
    // Builds the queue and the hidden window, announces the model (which
    // makes the OpenGL surface, or shows why it cannot) and opens the queue
    // to other threads.
    tool_window();
    // Closes the queue to other threads, destroys the window (and with it
    // the surface), then the queue with any calls still in it, unrun.
    ~tool_window();
    tool_window(const tool_window&) = delete;
    tool_window& operator=(const tool_window&) = delete;

    bool surface_ready();
    tool_window_view& view() { return *view_; }

private:
    std::unique_ptr<tool_info> info_;
    notus::style_list styles_;
    std::unique_ptr<tool_window_view> view_;
};
