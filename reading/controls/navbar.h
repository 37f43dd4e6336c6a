// The navigation bar: the vertical page slider beside the pages of a book.
//
// `vqm::frame::navbar` shows where the spread lies in the whole book (the
// first page at the top, the last at the bottom) by the place of its thumb
// (`vqm::frame::thumb`, a button); a press on the track jumps to the page
// under the pointer, and a drag of the thumb scrolls through the book, the
// pages following. A jump leaves a ghost (`vqm::frame::ghost`) at the place
// the reader left: a small mark that fades for 30 seconds and brings the
// reader back when pressed. Without a page count for the shown volume the
// thumb is hidden and a press on the bar asks whether to count the pages.
// The bar also holds the bookmark marks, the child "bookmark_list".
//
// The page spread makes the bar as its child "navbar" in its box
// "navbar_container" and tells it of every position shown; the bar moves
// the reader only through the `goto_bookmark` command, and moves itself
// when the reading frame shows the new position.
//
// Skin contract below the bar's own box (definition "navbar"): "range" with
// "thumb" (looks "up", "down", "mouseover") and "pos" (whose bottom-left
// `y` places the thumb), "top_bar" (sees presses and drags), "bmlist" (the
// bookmark marks; without it the bar stays inert) and "ghost_bar". A ghost
// is built from "nav_ghost", whose corners hold a top-right and a
// bottom-left `y`; its `alpha` is where its fade ends.
//
// Heights come from the main window's composed box tree
// (`vqm::current_root_layer`); without one the steps that need a height are
// skipped. Everything runs on the bar's queue.
#pragma once

#include "layout/controls/button.h"
#include "reading/frames/book_frame.h"
#include "shell/frames/active_frame.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqm::frame {

struct navbar;

// The thumb of the navigation bar: a button whose state (1 held down) the
// bar reads.
struct thumb : bat::bc::button {
    thumb(tb::aqueue& parent, bat::update_callback updater, std::function<void()> click,
          jj::xml::layout_pointer box, navbar* owner);
    void on_mouse(const pui::mouse_event& event) override;

    navbar* bar;
};

// What the page spread hands the bar; kept whole, passed on to the bookmark
// marks and to each ghost.
struct navbar_init {
    vqm::central* controller = nullptr;
    std::shared_ptr<doc::book> document;
    jj::xml::layout_pointer model;
    std::int32_t step = 1; // pages a spread shows: 1 single, 2 double
    std::function<void(const hicl::item_pointer&)> goto_bookmark;
    std::function<void()> ask_count_pages;
};

// A place the reader left, shown in the bar's "ghost_bar".
struct ghost : active {
    using position_type = doc::locator::position;

    // Built from "nav_ghost" in `parent_box`; places itself at `fraction`
    // of the bar (from the bottom), posted. `goto_here` and `remove_me` are
    // posted by the ghost, never run inside its own work.
    ghost(const position_type& p, tb::aqueue& parent, bat::update_callback updater,
          const std::string& name, const navbar_init& record, float fraction, std::int32_t page,
          jj::xml::layout_pointer parent_box, std::function<void()> goto_here,
          std::function<void()> remove_me);
    ~ghost() override;

    // A left press (or double click) leads back.
    void on_mouse(const pui::mouse_event& event);
    // Places the ghost where the thumb stood at `fraction`, shows it and
    // starts its fade (30 s, from 0.8 to its own alpha or 0.2), after which
    // it removes itself. Nothing without a composed box tree.
    void place(float fraction);

    std::function<void()> goto_here;
    std::function<void()> remove_me;
    position_type position;
    std::int32_t page = 0;
    std::time_t created = 0; // UTC, seconds
};

struct navbar : active {
    using position_type = doc::locator::position;
    using init = navbar_init;

    // Built from the definition "navbar" in `parent_box`.
    navbar(tb::aqueue& parent, bat::update_callback updater, const std::string& name,
           const init& record, jj::xml::layout_pointer parent_box);
    ~navbar() override;

    // The spread shows `p`: the bookmark marks and the bar follow.
    void show_position(const position_type& p);
    // Places the thumb for `p`, leaving a ghost where a jump started.
    void update_bar(const position_type& p);
    // True when one of the `step` pages from `p` carries a bookmark.
    bool is_bookmarked(const position_type& p) const;
    // False when the thumb could not be placed for want of the bar's height.
    bool update_thumb();
    // Puts the thumb at `v` of the book (0 top, 1 bottom); false without
    // the bar's height.
    bool place_thumb(float v);
    // The track's (`from_top_bar` false) and the top bar's mouse.
    void on_mouse(const pui::mouse_event& event, bool from_top_bar);
    // The page under the pointer: the thumb follows at once, the jump
    // follows 10 ms later when `delayed`, else now.
    void drag_to(const pui::mouse_event& event, bool delayed);
    // Jumps to the last page asked for; the earlier ones are dropped.
    void goto_pending_page();
    // Leaves a ghost at the shown position (five at most).
    void leave_ghost();
    void remove_ghost(const std::string& name);
    void goto_ghost(const std::string& name);

    // Ghosts older than this no longer count as recent (seconds).
    static constexpr std::time_t ghost_age_s = 20000;
    static constexpr int most_ghosts = 5;
    static constexpr int pending_delay_ms = 10;
    static constexpr int most_steps = 100000;

    init record;
    std::shared_ptr<doc::book> book;
    std::unique_ptr<position_type> position;
    std::int32_t total = -1;
    std::int32_t current = 0;
    jj::xml::layout_pointer pos_box;
    std::unique_ptr<frame::thumb> thumb;
    std::vector<std::int32_t> pending;
    std::vector<std::shared_ptr<ghost>> ghosts;
    bool dragging = false;
    float thumb_height = 0.f;
    float press_y = 0.f;

private:
    // Posts a goto-bookmark request for `p` to the bar's queue.
    void post_goto_(const position_type& p);
    void drop_ghosts_();
    // Reads the thumb's height when it is still unknown.
    void measure_thumb_();
};

// The height of the layout node `node` in the main window's composed box
// tree; false without a composed tree or when the node is not in it.
bool composed_height(const jj::xml::layout_pointer& node, float& height);

} // namespace vqm::frame
