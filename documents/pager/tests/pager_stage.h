// The pagination frame played on real web boxes, for the pagers' tests and
// the pager benchmark: a layout with a hidden group "paginator_body" holding
// the box "html", kept on a frame queue; each `on_changed` of a page job
// composes the layout again (bat::bc::composer through the layout walker)
// and installs it with the UI proxy. The calling thread plays both the
// frame's thread and the UI thread: `turn` runs the frame's queue, the UI
// call queue and the headless desktop's messages (where loaded pages ask
// the layout for its passes).
//
// Needs the headless desktop active and the page host installed.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/tasks/post_callback.h"
#include "core/xml/dom_proxy.h"
#include "core/xml/namespaces.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/walker/layout_walker.h"
#include "platform/win/window_api.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/view_entry.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace pager_stage {

// The layout of a frame whose screen is width x height: a base layer, and in
// it the hidden group "paginator_body" (where off-screen pages are laid out)
// with the box "html" that the page jobs replace.
inline std::string frame_layout(int width, int height) {
    const auto corners = [](int w, int h) {
        return "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x><y "
               "units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">" +
               std::to_string(w) + "</x><y units=\"abs\">" + std::to_string(h) +
               "</y></point></corners>";
    };
    return "<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace + "\"><content><base_layer>" +
           corners(width, height) +
           "<content><box id=\"paginator_body\" type=\"physical\"><visible>no</visible>" +
           corners(width, height) +
           "<content><box id=\"html\" type=\"web\"/></content></box></content>"
           "</base_layer></content></layout>";
}

struct stage {
    // `frame_queue` is the frame's queue, serviced by `turn`.
    stage(tb::aqueue& frame_queue, int width, int height) : frame(frame_queue) {
        target.queue = &calls;
        target.post = [](std::intptr_t) { return true; };
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
        std::istringstream in(frame_layout(width, height));
        layout = jj::xml::parse_layout(in);
        html = bat::bc::find_box(layout, "html");
    }
    ~stage() {
        run_ui();
        ui.delete_layout_();
        run_ui();
        set_ui_call_target(nullptr);
    }
    stage(const stage&) = delete;
    stage& operator=(const stage&) = delete;

    // The proxy the page jobs get: the "html" node on the frame's queue.
    bat::applet::layout_dom_proxy proxy() const {
        bat::applet::layout_dom_proxy p;
        p.queue = &frame;
        p.root = html;
        return p;
    }
    // What the frame does on a job's `on_changed`: compose and install.
    void refresh() {
        ++refreshes;
        const auto scale = [](float v) { return v; };
        const vqm::bc::root_layer_record record = vqm::bc::compose_layout(layout, "", false, scale);
        if (record.valid)
            ui.update_layout(record.root_box, record.scale);
    }
    bat::post_callback<void()> on_changed() {
        return bat::post_callback<void()>(frame.get_reference(), [this] { refresh(); });
    }

    void run_ui() {
        while (!calls.empty())
            run_one_ui_call(calls);
    }
    static void pump() {
        namespace w = platform::win;
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
            w::translate_message(&m);
            w::dispatch_message(&m);
        }
    }
    // One turn of the frame's and the UI's work; waits up to `ms` for the
    // frame's next item first.
    void turn(int ms) {
        const int due = frame.next_timeout();
        frame.items.wait(due < 0 ? ms : std::min(due, ms));
        frame.process(nullptr);
        run_ui();
        pump();
    }
    // Turns until `done` holds (true) or `bound` passed (false).
    bool run_until(const std::function<bool()>& done,
                   std::chrono::seconds bound = std::chrono::seconds(120)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            turn(20);
        }
        return true;
    }

    // The page host of the installed box "html"; null when there is none.
    template <class Host> Host* page_host() const {
        if (!ui.layout)
            return nullptr;
        for (auto& [id, entry] : ui.layout->views)
            if (id.size() >= 5 && id.compare(id.size() - 5, 5, "/html") == 0)
                if (auto* web = std::get_if<pui::web_entry>(&entry))
                    return dynamic_cast<Host*>((*web)->host.get());
        return nullptr;
    }

    tb::aqueue& frame;
    tool_info calls;
    ui_call_target target;
    bat::uiproxy ui;
    jj::xml::layout_pointer layout;
    jj::xml::layout_pointer html;
    int refreshes = 0;
};

} // namespace pager_stage
