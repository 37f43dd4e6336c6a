// The page finder: finds the spine item and the page on which a link target
// of a book ("file#anchor") lies, for the page size and zoom shown.
//
// It chooses the few items that can hold the target (select_subset), lays
// them out one by one in a hidden page box with the target anchor as the
// position to reach, and reports the first item whose layout finds the
// anchor, with its page. Every failure reports ("", 0), except a stop of the
// finder, which reports nothing.
#pragma once

#include "documents/pager/page_box_applet.h"

#include <string>
#include <vector>

namespace vqm::applet {

struct page_finder : page_box_applet {
    // Posted to the reading view's queue; an empty one is never posted.
    struct callbacks {
        // The item and page of the target; ("", 0) when it was not found.
        bat::post_callback<void(const std::string& item_id, std::int32_t page)> on_found;
        bat::post_callback<void()> on_changed; // the box in the layout was replaced
    };

    // The page asked for: beyond any item, so that a report below it is the
    // anchor's page.
    static constexpr std::int32_t search_page = 10000000;
    // How many candidates are laid out at most.
    static constexpr std::size_t most_items = 3;

    // Stores everything, splits the target and starts the search on the
    // finder's own thread.
    page_finder(const doc::package& package, const page_box& box, float zoom, proxy_type proxy,
                std::string style, const callbacks& results, std::string target);
    ~page_finder() override;

    // The items that can hold the target, in spine order; empty (and an
    // ERROR line) when none can.
    std::vector<doc::package::item> select_subset() const;

    // The worker.
    void run();
    // Searches the chosen items; false when the finder is stopping or its
    // box could not be assigned.
    [[nodiscard]] bool search_(const std::vector<doc::package::item>& items);

    struct callbacks results;
    std::string target;
    std::string target_file;
    std::string target_anchor;
};

} // namespace vqm::applet
