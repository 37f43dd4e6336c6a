// The package pager: counts the pages of every linear spine item of a book
// for one page size and zoom, off-screen.
//
// For each item it puts a hidden web box of one page's size into the
// pagination frame's layout (through the DOM proxy of the frame's node), lets the web
// layer cut the item into pages and reads the page report of the box. The
// box is asked for pages up to a limit N (4, 8, 12, ...) until it reports
// fewer than N: every retry continues the page list the box holds. Each
// item's result goes to the frame, which can store it in the book's locator.
//
// The frame that creates a pager owns it through bat::applet::make and
// destroys it through the applet base; a pager stopped on its way ends
// without `on_completed`.
#pragma once

#include "documents/pager/page_box_applet.h"

#include <string>

namespace vqm::applet {

struct package_pager : page_box_applet {
    // Posted to the frame's queue; an empty one is never posted.
    struct callbacks {
        bat::post_callback<void()> on_changed;   // the box in the frame's layout was replaced
        bat::post_callback<void()> on_completed; // every spine entry was handled
        bat::post_callback<void(float)> on_progress;
        bat::post_callback<void(const std::string& item_id, const user_store::page_info& pages)>
            on_item_pages;
    };

    // The first page limit, its growth per retry and the bound below which
    // it stays.
    static constexpr std::int32_t first_limit = 4;
    static constexpr std::int32_t limit_step = 4;
    static constexpr std::int32_t limit_bound = 10000;
    // The pause after a retry's layout, and the pause between items when
    // the frame passes 0.
    static constexpr std::int64_t retry_pause_ms = 80;
    static constexpr std::int64_t default_delay_ms = 50;

    // Stores everything and starts the count on the pager's own thread.
    package_pager(const page_box& box, float zoom, proxy_type proxy, std::string style,
                  std::int32_t page_view_size, std::int32_t delay, const callbacks& results,
                  const doc::package& package);
    ~package_pager() override;

    // The worker.
    void run();
    // Counts the pages of one spine entry; false when the pager is stopping.
    [[nodiscard]] bool count_item_(std::size_t k);
    // The content of spine entry `k`; false for an entry without a manifest
    // item, not linear, or whose file is missing or outside the book.
    bool content_of_(std::size_t k, pui::web_box::content& out) const;
    // The pages of the content being shown; false when the pager is stopping.
    [[nodiscard]] bool count_pages_();

    std::int32_t page_view_size = 0;
    std::int32_t delay = 0;
    struct callbacks results;
    // Whether the arenas' free memory was given back once the first item
    // was counted.
    bool trimmed = false;
};

} // namespace vqm::applet
