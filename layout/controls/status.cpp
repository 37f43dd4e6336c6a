/*
 * Shows a page in the element's `html` box, fits the element's height to that page and runs a
 * progress bar beside it. An extent report from the page drives both: on_extent restarts the bar
 * through progress, then adjusts the height. The animation is a chain of delayed calls in which
 * schedule_ posts on_timer and on_timer calls schedule_ again. `running` says whether the chain is
 * wanted, and `steps` names its pending call so that it can be cancelled.
 */
#include "layout/controls/status.h"

#include "core/log/log.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"

#include <sstream>

namespace bat::bc {

status::status(tb::aqueue& owner, update_callback updater, bool progress_shown,
               jj::xml::layout_pointer element)
    : control(owner, std::move(updater), std::move(element)), show_progress(progress_shown) {
    if (auto box = find_box(node, "html")) {
        // The page is built on this control's own queue. With no navigate callback, the box opens
        // followed links itself.
        page = std::make_unique<html>(
            *queue, on_update, nullptr, [this](const pui::extent_info& e) { on_extent(e); },
            nullptr, [this](const std::string& text) { on_error(text); }, box);
    } else {
        log_line line("bat");
        line << "bat::bc::status::status"
             << ": no html box, id=" << id;
        line.flush_error();
    }
    bc::set_visible(true, node);
    if (page)
        page->set_visible(true);
}

status::~status() {
    bc::set_visible(false, node);
    // The page goes first because it was built on this control's queue, which the base takes down
    // afterwards.
    page.reset();
    // A pending step dies with the queue, in the control base.
}

void status::progress() {
    auto bar = find_box(node, "progress");
    if (running) {
        // The old chain is cancelled before a new one starts; otherwise two would run and the bar
        // would move at double speed.
        queue->cancel_delayed(steps);
        running = false;
    }
    if (!bar)
        return;
    bc::set_visible(show_progress, bar);
    update();
    if (show_progress) {
        running = true;
        counter = 0;
        schedule_(bar);
    }
}

void status::schedule_(const jj::xml::layout_pointer& bar) {
    // The call holds its own handle on the bar for the step to come.
    queue->post_delayed({step_ms, [this, bar] { on_timer(bar); }, steps});
}

void status::on_timer(const jj::xml::layout_pointer& bar) {
    // With too much work waiting, the step returns without scheduling another, so the animation
    // rests until progress is called again.
    if (queue->items.size() > busy_queue) {
        log_line line("bat");
        line << "bat::bc::status::on_timer"
             << " *** cutoff";
        line.flush_info();
        return;
    }
    if (!running)
        return;
    auto picture = bar->find_child(bcf_name("image"));
    // Until the picture is ready the chain keeps going without counting, so the bar does not start
    // partway.
    if (picture && picture->tag.state == node_state::ready) {
        if (counter > 200)
            counter = 0;
        ++counter;
        // A count of 100 gives 0.5; after 201 the next step begins again at 0.005.
        const float length = static_cast<float>(counter) * 0.005f;
        auto point = find_element(bar, bcf_name("point"), "name", "top-right");
        if (auto x = point ? point->find_child(bcf_name("x")) : nullptr) {
            vqm::frame::set_coord_text(x, vqm::frame::float_to_string(length));
            on_update(update_info{bar});
        }
    }
    schedule_(bar);
}

void status::on_extent(const pui::extent_info& extent) {
    progress();
    auto height = find_corner_coord("top-right", "y", node);
    if (!height)
        return;
    // A content height of 120 asks for 124.
    const int wanted = extent.content_height + 4;
    std::istringstream in(height->text());
    // A text that is no number reads as 0 and so is normally replaced.
    int now = 0;
    in >> now;
    if (now == wanted)
        return;
    vqm::frame::set_coord_text(height, std::to_string(wanted));
    update();
}

void status::on_error(const std::string& text) {
    log_line line("bat");
    line << "bat::bc::status::on_error"
         << ": id=" << id << ", err=" << text;
    line.flush_error();
}

} // namespace bat::bc
