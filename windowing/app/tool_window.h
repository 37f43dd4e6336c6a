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

// Starts the OpenGL module with the window and, when the view's model is
// first announced, checks that an OpenGL surface can be made on it. The
// check makes its context in a short-lived child process (a software
// renderer's context and driver hold tens of megabytes, and its libraries
// cannot be unloaded once loaded); the surface itself is made when a 3D
// scene first asks for it.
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
        if (checked)
            return false;
        checked = true;
        window = view.native_window();
        try {
            grap::check_surface(window);
            opengl_ready = true;
        } catch (const std::exception& failure) {
            show_message(product_name, failure.what());
        }
        return false;
    }

    // The surface for a 3D scene, made on first use; null when the start-up
    // check failed or it could not be made (logged by the surface). A
    // surface that failed once is not tried again: the scenes go without
    // 3D for the rest of the run instead of failing at every frame.
    grap::surface* scene_surface() {
        if (!surface && opengl_ready && !surface_failed) {
            try {
                surface = std::make_unique<grap::surface>(window);
            } catch (const std::exception&) {
                // Discarded: the surface logged why; the caller shows no scene.
                surface_failed = true;
            }
        }
        return surface.get();
    }

    bool checked = false;        // the start-up check ran
    bool opengl_ready = false;   // and found OpenGL usable
    bool surface_failed = false; // the scene surface could not be made
    platform::win::hwnd window = nullptr;
    std::unique_ptr<grap::surface> surface; // only while a 3D scene uses it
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

    // The start-up check found OpenGL usable.
    bool surface_ready();
    // The OpenGL surface for a 3D scene, made on first use; null without
    // OpenGL.
    grap::surface* scene_surface();
    tool_window_view& view() { return *view_; }

private:
    std::unique_ptr<tool_info> info_;
    notus::style_list styles_;
    std::unique_ptr<tool_window_view> view_;
};
