// The bookmarks along the navigation bar.
//
// `vqm::frame::bookmark_list` is the navigation bar's child
// "bookmark_list" (skin definition "bookmark_navbar", in the bar's box
// "bmlist"). It keeps one mark per bookmark of the book (skin definition
// "bookmark_button", a child frame named by the bookmark's key) and places
// each at the height of its page on every position change: the first page
// at the top, the last at the bottom, by the rule the bar's thumb follows.
// Without a page count the marks are spread by chapter instead. A press on
// a mark jumps to its bookmark.
//
// Runs on the controller's thread: the list on a child of the bar's queue,
// each mark on a child of the list's; a mark's placement is posted to it.
#pragma once

#include "documents/book/book.h"
#include "documents/locator/position.h"
#include "shell/frames/active_frame.h"
#include "windowing/boxes/world_params.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct bookmark_list : active {
    using position_type = doc::locator::position;

    struct init {
        vqm::central* controller = nullptr;
        std::shared_ptr<doc::book> document;
        jj::xml::layout_pointer model;
        std::function<void(const hicl::item_pointer&)> goto_bookmark;
    };

    static constexpr const char* definition_id = "bookmark_navbar";
    static constexpr const char* mark_definition = "bookmark_button";

    // From the definition "bookmark_navbar" under the `content` of
    // `parent_box` (the bar's "bmlist").
    bookmark_list(tb::aqueue& parent, bat::update_callback updater, const std::string& name,
                  const init& record, jj::xml::layout_pointer parent_box);
    ~bookmark_list() override;

    void show_position(const position_type& p);
    void update_marks(const position_type& p);
    void place_mark(const hicl::item_pointer& item);
    // Where a bookmark's mark goes: 0 at the bottom of the list (the last
    // page), towards 1 at the top (the first).
    float mark_fraction(const hicl::item& item) const;

    struct mark;

    init record;
    doc::book* book = nullptr;
    std::int32_t total = -1;
    std::int32_t linear_items = 0;
    pui::world_params list_params;
    std::unique_ptr<position_type> position;
};

// One bookmark's mark in the list.
struct bookmark_list::mark : active {
    mark(tb::aqueue& parent, bat::update_callback updater, const std::string& name,
         const init& record, jj::xml::layout_pointer model, jj::xml::layout_pointer parent_box);
    ~mark() override;

    void on_mouse(const pui::mouse_event& event);
    // Posts do_place.
    void place(const hicl::item_pointer& item, float fraction, const pui::world_params& list);
    // Puts the mark's bottom edge at `fraction` of the list's height (less
    // its own), in the bookmark's colour, and shows it; false when the skin
    // box or the measurements are missing.
    bool do_place(const hicl::item_pointer& item, float fraction, const pui::world_params& list);

    hicl::item_pointer item;
    init record;
    jj::xml::layout_pointer bottom_left_y;
    jj::xml::layout_pointer top_right_y;
    jj::xml::layout_pointer label_box;
};

} // namespace vqm::frame
