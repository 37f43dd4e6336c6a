// A status box: a short message in a page (the child box "html") and, when
// asked, an animated progress bar (the child box "progress") under it.
//
// The status box grows to the height of its message page. The animation
// rewrites the right edge of the bar every 50 ms, while the bar's picture is
// loaded; it yields to real work: when more than 64 calls wait in the
// control's queue it stops until the next message restarts it.
#pragma once

#include "core/tasks/owner_token.h"
#include "layout/controls/control.h"
#include "layout/controls/html.h"

#include <memory>

namespace bat::bc {

struct status : control {
    static constexpr int step_ms = 50;
    static constexpr std::size_t busy_queue = 64;

    // A status element without an "html" box gets no page: the fault is
    // logged and the control shows nothing but its bar.
    status(tb::aqueue& owner, update_callback updater, bool show_progress,
           jj::xml::layout_pointer element);
    ~status() override;

    // Shows or hides the bar and (re)starts or stops the animation.
    void progress();
    void on_extent(const pui::extent_info& extent);
    void on_timer(const jj::xml::layout_pointer& bar);
    void on_error(const std::string& text);

    std::unique_ptr<html> page; // the message page
    bool show_progress;
    int counter = 0;
    bool running = false;
    tb::owner_token steps = tb::owner_token::next(); // owner of the delayed steps

private:
    void schedule_(const jj::xml::layout_pointer& bar);
};

} // namespace bat::bc
