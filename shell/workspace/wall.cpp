/*
 * Keeps the home page fresh through a cycle of request, reply and timer. The constructor leaves
 * the box to the skin or calls load_page, whose reply reaches on_page; a good page goes into the
 * web box, a bad one to on_failure_. A page and the offline look both end in settle_, which queues
 * the next load and shows the element. `pending` names the one queued load, and a path that starts
 * or queues a load withdraws it first.
 */
#include "shell/workspace/wall.h"

#include "core/log/log.h"
#include "core/net/request.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "platform/html/common/url_util.h"
#include "shell/controller/central.h"
#include "windowing/app/ui_call_queue.h"

#include <utility>

namespace vqm::frame {

namespace {

using status = bat::data_manager::reply_status;

} // namespace

wall::wall(bat::update_callback updater, jj::xml::layout_pointer box, const handlers& handlers,
           central* owner)
    : base("wall", owner->own_queue), controller(owner), element(std::move(box)),
      owner_update(std::move(updater)), links(handlers) {
    const auto page_box = bat::bc::find_box(element, "html_wall");
    if (!page_box) {
        bat::bc::set_visible(true, element);
        return;
    }
    if (page_box->find_child(bat::bc::bcf_name("source"))) {
        // The skin brings its own page.
        element->tag.selector = "online";
        bat::bc::set_visible(true, element);
        return;
    }
    // The element is not made visible here; settle_ does that once there is a page or the offline
    // look.
    load_page();
}

wall::~wall() {
    // The queued load and the reply handler both capture `this`, so they are ended before the
    // members are cleared.
    if (pending)
        queue.cancel_delayed(std::exchange(pending, tb::owner_token{}));
    close_connection_();
    html.reset();
    links = handlers{};
    owner_update = nullptr;
    element.reset();
}

void wall::close_connection_() {
    // The pointer is cleared before close() runs, so a call coming back in finds no connection to
    // close twice.
    if (connection)
        std::exchange(connection, nullptr)->close();
}

std::string wall::page_address() const {
    // Needs `current_data`; load_page tests it before calling.
    appdata_manager* data = controller->current_data.get();
    tb::ft::get_request query;
    query.params["plat_"] = appdata_manager::platform_name();
    query.params["loc_"] = data->store().get_locale();
    query.params["ver_"] = appdata_manager::app_version();
    query.params["skin_"] = data->store().get_skin_name();
    return data->store().page_url("wall") + "?" + query.query_string();
}

void wall::load_page() {
    if (pending) {
        queue.cancel_delayed(pending);
        delayed.release(std::exchange(pending, tb::owner_token{}));
    }
    if (!controller->current_data)
        return; // nobody to ask: the skin's default look stays
    const std::string address = page_address();
    // Failures leave the connection open, so a retry uses it again; on_page closes it when a page
    // has come.
    if (!connection)
        connection = bat::data_manager::connection::create(controller->current_data.get(), "wall");
    bat::data_manager::request r(
        bat::data_manager::request_path{bat::data_manager::request_path::server, address},
        "wallpaper.html", "page",
        [this](const bat::data_manager::reply& answer) { on_page(answer); });
    connection->send(r);
}

void wall::schedule_load(std::int32_t delay_ms) {
    if (pending) {
        queue.cancel_delayed(pending);
        delayed.release(pending);
    }
    const tb::owner_token token = delayed.add();
    pending = token;
    queue.post_delayed({delay_ms,
                        [this, token] {
                            // Clearing `pending` first keeps load_page from cancelling the very
                            // call that is running. A different token there belongs to a later
                            // schedule and is left alone.
                            if (pending == token) {
                                delayed.release(token);
                                pending = tb::owner_token{};
                            }
                            load_page();
                        },
                        token});
}

void wall::on_page(const bat::data_manager::reply& r) {
    if (r.status != status::ok) {
        on_failure_();
        return;
    }
    failures = 0;
    close_connection_();
    element->tag.selector = "online";
    const auto page_box = bat::bc::find_box(element, "html_wall");
    // Later pages reuse the control; it is built again only after a failure has dropped it.
    if (!html)
        html = std::make_unique<bat::bc::html>(
            queue, owner_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                on_navigate(url, fields);
            },
            nullptr, nullptr, [this](const std::string& text) { on_navigate_error(text); },
            page_box);
    pui::web_box::content page;
    page.kind = 1;
    page.source = string_table::replace_markers(r.data ? r.data->str() : std::string());
    page.base =
        controller->current_data ? controller->current_data->settings().site_root : std::string();
    html->set_content(std::string(), page, std::nullopt);
    settle_();
}

void wall::on_navigate_error(const std::string&) {
    on_failure_();
}

void wall::on_failure_() {
    html.reset();
    ++failures;
    // Failures 1 to 3 each retry after 500 ms; the fourth shows the default look and waits for the
    // long interval. Only a good page resets the count, so a failure after that goes straight back
    // to the default look.
    if (failures < failures_before_offline) {
        schedule_load(retry_ms);
        return;
    }
    element->tag.selector = "default";
    settle_();
}

void wall::settle_() {
    schedule_load(reload_interval);
    bat::bc::set_visible(true, element);
    notify_owner();
}

void wall::on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    const auto anchor = split_url_anchor(url);
    if (anchor.second == "quarlo_event") {
        // The event's parameters follow the anchor.
        const query_map query = parse_url_query(url.substr(url.find('#')));
        // "#quarlo_event?act_=forums" picks links.forums. An unknown value is dropped without a
        // call, while an event with no "act_" goes on to be treated as a link.
        if (const auto act = query.find("act_"); act != query.end()) {
            std::function<void()> handler;
            if (act->second == "forums")
                handler = links.forums;
            else if (act->second == "feedback")
                handler = links.feedback;
            // What is posted is a copy, so it does not depend on `links`, which the destructor
            // clears.
            if (handler)
                queue.post(handler);
            return;
        }
    }
    // A link of the page is read as the page reads it, against the site;
    // what comes over the network opens only as a web or mail address.
    const std::string target = platform::html::resolve_url(
        controller->current_data ? controller->current_data->settings().site_root : std::string(),
        url);
    if (!is_web_or_mail_url(target)) {
        log_line line(product_prefix);
        line << "vqm::frame::wall::on_navigate: link refused: " << url;
        line.flush_error();
        return;
    }
    post_ui_call(false, [target] { open_url(target); });
}

void wall::notify_owner() {
    if (owner_update)
        owner_update(bat::update_info{element});
}

} // namespace vqm::frame
