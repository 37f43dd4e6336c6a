/*
 * Counts a book's pages in the background and shows first the progress, then the total, in the
 * same frame. The constructor wires the counter's callbacks to the frame's queue and starts it on
 * the "html" node. Each counted item adds to the total and, in incremental mode, may be stored in
 * the document's locator. Progress drawing is held to one draw per interval, with a delayed draw
 * catching up on what was skipped. Completion sets `done`, which stops further progress draws,
 * then puts the node back as the skin made it and shows the total there.
 */
#include "reading/pager/package_pager.h"

#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vqm::frame {

// Without the "html" node or a document no count is started, and the frame keeps just what its
// base set up.
package_pager::package_pager(std::shared_ptr<doc::book> doc, vqm::central* ctl, tb::aqueue& parent,
                             close_callback close, const std::string& frame_name,
                             const std::string& definition_id,
                             const doc::book::page_format_size& page_format, std::int32_t z,
                             std::function<void()> completion, bool incremental_mode,
                             bat::update_callback updater, jj::xml::layout_pointer layout,
                             jj::xml::layout_pointer owner_node)
    : active(std::move(close), definition_id, parent, std::move(updater), frame_name,
             std::move(layout), std::move(owner_node)),
      controller(ctl), document(std::move(doc)), format(page_format), zoom(z),
      completed(std::move(completion)), incremental(incremental_mode) {
    log_debug_line("vqm::frame::package_pager::package_pager: " + name, product_prefix);
    const auto html = find_html_("vqm::frame::package_pager::package_pager");
    if (!html || !document)
        return;

    applet::package_pager::callbacks results;
    // The callbacks go through the frame's own queue, so the count's results change `items`,
    // `total` and `progress` there and not from inside the counter.
    const auto self = queue_reference();
    // Only the pager's box changed: the frame's other boxes are not
    // composed again for it.
    results.on_changed = bat::post_callback<void()>(self, [this, html] {
        if (on_update)
            on_update(bat::update_info{html});
    });
    results.on_completed = bat::post_callback<void()>(self, [this] { on_completed(); });
    results.on_progress =
        bat::post_callback<void(float)>(self, [this](float fraction) { on_progress(fraction); });
    results.on_item_pages =
        bat::post_callback<void(const std::string&, const user_store::page_info&)>(
            self, [this](const std::string& id, const user_store::page_info& pages) {
                on_item_pages(id, pages);
            });
    std::int32_t pvs = 0;
    controller->find_page_view_size(pvs, zoom);

    // The box as the skin made it, to show the total in once the pager's
    // page box has served.
    skin_html = std::make_shared<jj::xml::layout_node>(*html);

    show_progress();

    bat::applet::layout_dom_proxy proxy;
    proxy.queue = &queue;
    proxy.root = html;
    // The counter works on the frame's live "html" node through the proxy, so the copy in
    // skin_html has to be taken before this call. Zoom is a percentage here and a factor there:
    // 150 becomes 1.5. The pause is passed only in incremental mode, otherwise it is 0.
    pager = bat::applet::make<applet::package_pager>(
        applet::page_box{static_cast<std::int32_t>(format.style), format.width, format.height},
        static_cast<float>(zoom) / 100.0f, proxy, "", pvs, incremental ? incremental_pause_ms : 0,
        results, document->package);
}

package_pager::~package_pager() {
    // Stops a count still running; what it posts later finds no frame.
    pager.reset();
    progress_control.reset();
    total_control.reset();
}

// Looks for "html" only inside "paginator_body", and logs which of the two was not found together
// with the calling method's name. A null result tells the caller to stop.
jj::xml::layout_pointer package_pager::find_html_(const char* where) const {
    const auto body = bat::bc::find_box(element, "paginator_body");
    if (!body) {
        log_error_line(std::string(where) + ": content node not found, " + name, product_prefix);
        return nullptr;
    }
    const auto html = bat::bc::find_box(body, "html");
    if (!html)
        log_error_line(std::string(where) + ": html node not found, " + name, product_prefix);
    return html;
}

// Two items of 12 and 30 pages raise the total by 42. The count shown with the progress is the
// size of `items`, that is, the number of different ids.
void package_pager::on_item_pages(const std::string& item_id, const user_store::page_info& pages) {
    items[item_id] = pages;
    total += pages.pagenum;
    show_progress();
    if (!incremental || !document || !document->locator)
        return;
    // Stored at once only for a page volume the reading view can use: one
    // from a measured page-view size of the count's zoom.
    std::int32_t pvs = 0;
    // The test for 0 also guards the division below.
    if (!controller->find_page_view_size(pvs, zoom) || pvs == 0)
        return;
    // The volume is the page area divided by the page-view size, with the fraction dropped: 600 by
    // 800 with a size of 1100 gives 436.36, stored as 436.
    const std::int32_t volume = static_cast<std::int32_t>(
        static_cast<double>(format.width * format.height) / static_cast<double>(pvs));
    document->locator->set_item_pages(static_cast<std::int32_t>(format.style), volume, item_id,
                                      pages);
}

void package_pager::on_progress(float fraction) {
    progress = std::clamp(fraction, 0.f, 1.f);
    show_progress();
}

// Clamps again because it is a separate function that may be given any fraction. The percentage is
// rounded to the nearest whole number, so 0.426 gives a bar 43% wide.
std::string package_pager::progress_text(float fraction, std::size_t counted) {
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.f, 1.f) * 100.f));
    return "<body><div class=\"paginator_progress\"><p>[bc:msg:counting_pages]" +
           std::to_string(counted) +
           "</p><div class=\"paginator_track\"><div class=\"paginator_bar\" style=\"width: " +
           std::to_string(percent) + "%\"></div></div></div></body>";
}

// Draws at once when nothing was drawn yet or the interval has passed. Otherwise it books one
// delayed draw, and calls made while that is waiting return at once; the draw reads `progress` and
// `items` when it runs, so it shows the newest values.
void package_pager::show_progress() {
    if (done || progress_waiting)
        return;
    constexpr std::int64_t interval_ns = std::int64_t(progress_interval_ms) * 1'000'000;
    const std::int64_t since = tb::aqueue::now_ns() - progress_drawn_ns;
    if (!progress_drawn || since >= interval_ns) {
        draw_progress_();
        return;
    }
    progress_waiting = true;
    // Rounded up to whole milliseconds so that the draw doesn't come before the interval ends:
    // 1,500,000 ns left gives 2 ms, not 1.
    const auto delay_ms = (interval_ns - since + 999'999) / 1'000'000;
    queue.post_delayed(tb::aqueue::delayed_call{delay_ms,
                                                [this] {
                                                    progress_waiting = false;
                                                    // The count may complete while this draw waits.
                                                    // Drawing then would build the progress control
                                                    // again after on_completed dropped it.
                                                    if (!done)
                                                        draw_progress_();
                                                },
                                                delayed.add()});
}

void package_pager::draw_progress_() {
    // Marked as drawn before the box is looked up, so a skin without a "progress" box is also
    // searched no more than once per interval.
    progress_drawn = true;
    progress_drawn_ns = tb::aqueue::now_ns();
    if (!progress_control) {
        const auto box = bat::bc::find_box(element, "progress");
        if (!box)
            return; // a skin without it shows the frame alone while counting
        progress_control = std::make_unique<bat::bc::html>(queue, on_update, nullptr, nullptr,
                                                           nullptr, nullptr, box);
    }
    progress_control->set_html(progress_text(progress, items.size()), "", {}, false);
}

std::string package_pager::total_text(std::int32_t pages) {
    return "<body><div class=\"msg_total_pages\">[bc:msg:total_pages]" + std::to_string(pages) +
           "</div></body>";
}

void package_pager::on_completed() {
    const auto html = find_html_("vqm::frame::package_pager::on_completed");
    if (!html)
        return;
    // Set before the progress control goes, so a draw still waiting in the queue finds it and
    // leaves the box alone.
    done = true;
    if (progress_control) {
        progress_control->set_visible(false);
        progress_control.reset();
    }
    // The pager left its page box, page request and report callback in
    // "html": the total shows in the box as the skin made it.
    if (skin_html)
        html->assign(*skin_html);
    // The page request and the report callback are cleared from the node before total_control is
    // built on it, so the total is not laid out under the count's settings.
    html->tag.pagination.reset();
    std::get<bat::node_state::pagination_slot>(html->tag.callbacks) = nullptr;
    total_control =
        std::make_unique<bat::bc::html>(queue, on_update, nullptr, nullptr, nullptr, nullptr, html);
    total_control->set_html(total_text(total), "", {}, false);
    // Posted instead of called, so the creator's handler runs after this method has finished with
    // the frame's members.
    if (completed)
        queue.post(completed);
}

} // namespace vqm::frame
