// The home page: the web page of the maker's site that fills the main
// window's "wallpaper" box behind every screen.
//
// The page is asked for with the locale, platform, skin and version as query
// parameters ("page" request on the connection "wall") and shown in the web
// box "html_wall"; the element's selector says which look the skin shows:
// "online" with a page, "default" (the skin's offline look) after the fourth
// failure in a row. Failures retry after 500 ms, and every page is fetched
// again 3 hours later. A skin whose "html_wall" has a page of its own shows
// that page and asks for nothing.
//
// The page's links: "#quarlo_event?act_=forums" and "...=feedback" call the
// main window's handlers (posted, never from inside the link); any other
// web or mail link opens in the system's browser. The page comes over the
// network, so any other kind of link (a file, a program's scheme) is logged
// and dropped.
//
// Everything runs on the frame's queue, a child of the controller's queue;
// the page's reply comes on the connection's queue on the same thread.
#pragma once

#include "data/broker/connection.h"
#include "layout/controls/html.h"
#include "shell/frames/frame_base.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct wall : base {
    struct handlers {
        std::function<void()> forums;
        std::function<void()> feedback;
    };

    static constexpr std::int32_t reload_interval_ms = 10'800'000; // 3 hours
    static constexpr std::int32_t retry_ms = 500;
    static constexpr std::int32_t failures_before_offline = 4;

    // Named "wall" below the controller's queue; shows the skin's own page
    // or asks for the site's page at once.
    wall(bat::update_callback updater, jj::xml::layout_pointer element, const handlers& links,
         central* controller);
    ~wall() override;

    // Asks for the page now; a reload waiting is cancelled.
    void load_page();
    // Queues `load_page` after `delay_ms`, in place of one waiting.
    void schedule_load(std::int32_t delay_ms);
    void on_page(const bat::data_manager::reply& r);
    // The page's links; the posted fields are not used.
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    // The shown page could not be loaded: counted as a failed request.
    void on_navigate_error(const std::string& text);
    // Asks the owner to redraw the element.
    void notify_owner();

    // The page's URL: the site's "wall" page and the query.
    std::string page_address() const;

    central* controller;
    jj::xml::layout_pointer element; // the main window's "wallpaper"
    bat::update_callback owner_update;
    handlers links;
    bat::data_manager::connection* connection = nullptr; // "wall"; open while a page is asked for
    std::unique_ptr<bat::bc::html> html;                 // over "html_wall" once a page came
    std::int32_t reload_interval = reload_interval_ms;
    tb::owner_token pending; // the queued load, if any
    std::int32_t failures = 0;

private:
    // A failed page: the control goes, and a retry or the offline look.
    void on_failure_();
    // The reload, the element shown, the owner told.
    void settle_();
    void close_connection_();
};

} // namespace vqm::frame
