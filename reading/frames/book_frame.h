// The reading frame: one open document shown page by page.
//
// `vqm::frame::book` is the document frame that reads a book inside the
// main window. It holds the open document, the current reading position,
// the per-book page settings (one page or double-page spreads, and the page
// size) and its children: the page spread "book_page" and, later, the
// overlays and popups. It is never made by itself: the publication frame
// derives it to read an EPUB file.
//
// From position to page: a position names a spine item, a page in it, a
// page style, a page volume (the amount of text one page holds) and a font
// zoom. The frame measures the page-view size of the zoom once (the shared
// measuring box of pvs_tool.h, cached by the controller), derives the page
// volume of the page format, and shows the position in the spread, which
// it rebuilds when the layout, the page style or the page size changed and
// otherwise moves. Each move in a kept spread is stored as the document's
// last position.
//
// The per-book settings are the rows of the user's "book_history" under the
// document id; the id "0" holds the defaults for books without their own.
// They are read by `process_package` and written by the destructor.
//
// As a `reading_view` the frame tells the main window which document it
// shows and which local file it reads, and goes to stored locations.
//
// Everything runs on the frame's queue, a child of the controller's queue,
// on the controller's thread.
#pragma once

#include "core/itemtree/item.h"
#include "documents/book/book.h"
#include "documents/locator/position.h"
#include "layout/controls/html.h"
#include "shell/frames/document_frame.h"
#include "shell/workspace/reading_screens.h"
#include "windowing/boxes/box_events.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm {
struct central;
}

namespace vqm::applet {
struct page_finder;
}

namespace vqm::frame {

struct body_scroll;
struct forum_frame;

struct book : document, reading_view {
    using position_type = doc::locator::position;
    using open_document_callback = std::function<void(hicl::item_pointer, hicl::item_pointer)>;

    // What a derived frame hands to the constructor.
    struct params {
        bool notes_allowed = false;
        open_document_callback open_document;
    };

    // The callbacks through which the page controls reach the reading
    // frame; the spread, its page slots and their bodies keep copies. A
    // callback the frame does not offer stays empty and callers skip it.
    struct page_commands {
        std::function<void()> count_pages;
        std::function<void()> goto_page;
        std::function<void()> goto_chapter;
        std::function<void()> goto_toc;
        std::function<void()> pick_size_style;
        std::function<void()> prev_page;
        std::function<void()> next_page;
        // The wheel over a page at zoom 1, by its signed step: scrolls the
        // frame's body or turns the page.
        std::function<void(int)> page_wheel;
        std::function<void()> book_search;
        std::function<void(const std::string&, const std::map<std::string, std::string>&)>
            page_navigate;
        std::function<void(float)> page_zoom; // filled by the page slot
        std::function<void(const std::string&, int)> chapter_page;
        bool single_page = false;
        std::function<void(int)> font_scale;
        std::function<void(const hicl::item_pointer&)> goto_bookmark;
        bool notes_allowed = false;
        std::function<void(const position_type&, const pui::selection&)> post_comment;
    };

    // The page format a spread is built for.
    struct page_format {
        bool single_page = false;
        std::int32_t page_size = 100; // percent
        // The room one page has in the frame's body, pixels, once the page
        // frame's margins and the navigation bar are taken off; 0 while
        // the body has no size yet.
        std::int32_t room_width = 0;
        std::int32_t room_height = 0;
        bool operator==(const page_format& o) const {
            return single_page == o.single_page && page_size == o.page_size &&
                   room_width == o.room_width && room_height == o.room_height;
        }
    };
    // What the page frame adds around a page: a margin of 24 pixels on each
    // side (the page header and the page gadget stand in it), and beside
    // the outer page a gap of 12 and the navigation bar of 26.
    static constexpr std::int32_t page_margins = 48;
    static constexpr std::int32_t navbar_room = 38;
    // The room left free around the page frames in the body.
    static constexpr std::int32_t body_gap = 8;
    // The page sizes of a format: those the screen gives (the shares
    // below), made smaller, keeping their shape, where they do not fit the
    // format's room, so that pages, their headers and gadgets and the
    // navigation bar stay inside the frame whatever its window's size.
    static std::vector<doc::book::page_format_size> page_format_sizes(const page_format& format);
    // The room of one page in a body of width x height pixels.
    static void page_room(bool single_page, std::int32_t body_width, std::int32_t body_height,
                          std::int32_t& room_width, std::int32_t& room_height);

    // The smallest window pages are made for, pixels: in a smaller one the
    // pages keep the size this one gives them and the frame's body scrolls.
    static constexpr std::int32_t smallest_window_width = 800;
    static constexpr std::int32_t smallest_window_height = 600;

    // The shares of the screen that pages are fitted into.
    static constexpr float width_share = 0.8f;
    static constexpr float height_share = 0.8f;
    // The id of the settings shared by books without their own.
    static constexpr const char* defaults_id = "0";

    // From the definition `definition` under the `content` of `owner`, with
    // the connection "book" on the controller's data manager. `controller`
    // must not be null.
    book(bat::update_callback updater, close_callback close, vqm::central* controller,
         const std::string& name, const std::string& definition, jj::xml::layout_pointer model,
         jj::xml::layout_pointer owner, const params& p);
    // Writes the book's settings when it holds a document, leaves the
    // measuring box and closes the connection.
    ~book() override;

    // ---- Page commands (book_commands.cpp) ----

    // The next spread (or page); nothing at the end of the book.
    virtual void on_next_page();
    // The previous spread (or page); nothing at the start of the book.
    virtual void on_prev_page();
    // The wheel over a page at zoom 1 (`step` positive toward the reader,
    // 0 counting as forward): while the body scrolls and can still move
    // that way it scrolls; else the page turns, and the page turned to
    // shows its top going forward, its bottom going back.
    void on_page_wheel(int step);
    // Moves `p` back to the first page of its spread (double layout only);
    // false when its page number is unknown or estimated, or a step fails.
    // Callers use `p` whatever the result.
    bool align_to_spread(position_type& p) const;

    // ---- Jumps, font and page settings, overlays (book_settings.cpp) ----

    // Page `page` (1-based; 0 counts as 1) of the current position's
    // chapter, or its last page when the chapter is shorter; nothing for
    // another item than the one shown.
    virtual void goto_chapter_page(const std::string& item_id, std::int32_t page);
    // Opens the go-to-page dialog "goto_page_dialog" over the counted pages;
    // asks to count them when the count is missing or estimated.
    virtual void on_goto_page();
    // Not built yet: says so.
    virtual void on_goto_chapter();
    // Opens the page settings popup "page_settings" afresh.
    virtual void on_pick_size_style();
    // Shows the reading anchor at font zoom `zoom` (percent).
    virtual void on_font_scale(std::int32_t zoom);
    // Not built yet: says so.
    virtual void on_book_search();
    // The go-to-page dialog's answer: jumps to the typed page, or leaves the
    // dialog open for an entry that is no page of the book.
    void on_goto_page_dialog(const std::string& dialog_name,
                             const std::map<std::string, std::string>& fields);
    // The page settings popup's changes: stored for the book and as the
    // defaults under "0", then shown.
    void on_change_page_style(doc::book::page_style style);
    void on_change_size(std::int32_t size);
    void on_change_page_layout(bool single);
    // Closes the overlay or popup `child_name` and shows the book again.
    void close_overlay(const std::string& child_name);
    // Passes the state to the first open overlay ("community", "book_cover",
    // "notes", "book_forum"); the book's own element is left out with it,
    // and taken back only when no overlay stands in its place.
    void exclude(bool excluded) override;
    // Passes the exclude state to the child `child_name`; false when there
    // is none or it failed.
    bool exclude_frame(const std::map<std::string, child>& frames, const std::string& child_name,
                       bool excluded);
    // Writes one book setting under the document id and under "0".
    void write_setting(const std::string& key, const std::string& value);
    // The position the reader last moved to becomes the anchor.
    void set_anchor();
    // The position settings changes start from: the anchor in the current
    // position's style and zoom, else the current position.
    position_type anchored_position() const;

    // ---- Page counting (book_counting.cpp) ----

    // Counts the pages of the current position's page format; `show` shows
    // the progress frame, `incremental` stores each item's count at once.
    virtual void on_count_pages(bool show, bool incremental);
    // The child that counts the pages.
    static constexpr const char* pager_child_name = "paginator";
    // Opens the progress frame "paginator" counting `format` for `volume`.
    void open_pagination_frame(const doc::book::page_format_size& format, std::int32_t volume,
                               std::int32_t zoom, bool show, bool incremental);
    // Installs the finished count of the progress frame.
    virtual void on_pager_completed(const doc::book::page_format_size& format, std::int32_t volume);
    // The progress frame's close button: the book shows again, with the
    // new page numbers.
    void on_close_pager();

    // ---- Settings and the first page (book_frame.cpp) ----

    // Reads the settings, finds the position to start from (the current
    // one, the stored last one, else the first page) and goes there.
    void process_package();
    // The page formats of the frame's layout and page size in its body.
    std::vector<doc::book::page_format_size> page_formats() const;
    // The frame's layout and page size, with the room its body gives now
    // (never less than the smallest window's body gives).
    page_format current_page_format() const;
    // The body's size in pixels, and the size the spread needs in it: the
    // body's own, or in a window smaller than the smallest the body that
    // window would have. False while the body has no composed size.
    struct body_size {
        std::int32_t width = 0, height = 0;
        std::int32_t needed_width = 0, needed_height = 0;
    };
    bool body_pixels(body_size& size) const;
    // Places the spread in the body, scrolled by the body's bars where the
    // body is smaller than the spread needs.
    void fit_body();
    // A new size of the frame's body builds the spread again for it.
    void update(const bat::update_info& info) override;
    // The settings written at destruction.
    std::map<std::string, std::string> settings() const;

    // ---- From position to page (book_position.cpp) ----

    // Goes to `p`, measuring the page-view size of its zoom first when the
    // controller has none.
    void goto_position(const position_type& p);
    // Waits for the measuring box's extent at `p`'s zoom; `on_extent`, on
    // the frame's queue, gets it (by default on_pvs_extent with `p`).
    void open_pvs_tool(const position_type& p);
    void open_pvs_tool(const position_type& p,
                       std::function<void(const pui::extent_info&)> on_extent);
    // Has the documents of the first spread's pages prepared on worker
    // threads before its new boxes load them (first_spread_items), with the
    // page-view size `pvs` when it is known (else 0). Nothing when the
    // spread is shown already.
    void prepare_first_spread_(const position_type& p, std::int32_t pvs);
    // The items the pages of the spread shown for `p` load, in order: the
    // item of the left (or single) page, which is `p` moved back to the
    // first page of its spread once the page `volume` is known (non-zero),
    // and in a spread of two pages the right page's: the one the locator
    // gives once the left page's item is counted, else the item after the
    // left page's (which the right page shows when the left one is its
    // item's last).
    std::vector<std::string> first_spread_items(const position_type& p, std::int32_t volume) const;
    // `p` as a spread of pages of `volume` shows it: in that volume (page 0
    // of its item when it has none yet) and moved back to the first page
    // of its spread.
    position_type spread_position_(const position_type& p, std::int32_t volume) const;
    // Waits no more.
    void close_pvs_tool();
    void on_pvs_extent(const position_type& p, const pui::extent_info& extent);
    // Caches the page-view size of the extent for `zoom`; false, with an
    // ERROR line, for an extent that tells no size.
    bool process_tool_extent(const pui::extent_info& extent, std::int32_t zoom);
    // Fixes the page volume of `p` and shows it.
    void show_location(const position_type& p);
    // Keeps the spread when its layout, page style and page size still fit,
    // else builds it anew.
    void open_page();
    // Shows the current position in the kept spread and stores it.
    void commit_position();
    // Goes to the position stored in a note, bookmark or message; false
    // when it has none that can be used.
    bool goto_item(const hicl::item_pointer& item);
    // Goes to a bookmark; one that leads nowhere is removed.
    void on_goto_bookmark(const hicl::item_pointer& item);

    // ---- What the main window asks of the frame (book_position.cpp) ----

    // The open document's id, title, author and format; false until the
    // book has installed its package.
    bool shown_document(document_facts& out) const override;
    // The local file the book is read from; empty until there is one.
    std::string local_file_path() const override;
    // Goes to the position a note or a message stores, closing the notes
    // list when it is open.
    void on_goto_note_pos(const hicl::item_pointer& location) override;
    // The document leaves the library: it writes nothing more (the book
    // discards it), and neither do the frame's settings when it closes.
    void forget_document() override;
    // The commands bound to this frame.
    page_commands make_page_commands();
    // Shows the document's title in the "title" box.
    void update_title();
    // Ends the loading status for good: one still to come stays away.
    void hide_loading_status();

    // ---- Book menu and overlays (book_menu.cpp) ----

    // Opens the book menu, or closes it when it is open; nothing before a
    // page shows. The menu button's click and the menu's close.
    void on_menu() override;
    // The menu's buttons: the notes list, the quick desk, the cover view,
    // the fan page (the forum's is open_forum).
    void on_notes();
    void on_put_on_desk();
    virtual void on_show_cover();
    void on_community();
    // The overlays' closes; each shows the book again.
    void on_close_notes();
    void on_close_community();
    void on_close_book_cover();
    void on_close_and_show(const std::string& child);
    // Leaves the pages out of the layout while an overlay covers them, or
    // takes them back, and redraws.
    void cover_pages(bool covered);
    // The page count of the book's 3D model: the nearest integer to
    // volume x pages / 2000, with 150 pages for a book not counted.
    static std::int32_t model_page_count(std::int32_t volume, std::int32_t pages);
    std::int32_t model_page_count() const;

    // ---- Links in pages and the book forum (book_links.cpp) ----

    // A link followed in a page: a place in the book goes through the page
    // finder to its page; a web or mail address opens in the browser;
    // anything else is logged and dropped.
    virtual void on_page_navigate(const std::string& url,
                                  const std::map<std::string, std::string>& fields);
    // The page finder's answer for `url`: the target's item and page, or an
    // empty item when it was not found.
    void on_page_found(const std::string& url, const std::string& item_id, std::int32_t page);
    // Tells the reader that a link of the book leads nowhere it can show.
    void show_link_not_found();
    // The forum of this book over the pages; null (with a message) when the
    // user is not signed in, or when there is no forum to open.
    forum_frame* open_forum();
    // A comment on the passage `selection` at `p`, in the forum.
    void on_post_comment(const position_type& p, const pui::selection& selection);
    // A forum message's place: in this book it is shown here, in another
    // the owner opens that document.
    void on_forum_location(const hicl::item_pointer& message, const hicl::item_pointer& location);

    // ---- Table of contents (book_toc.cpp) ----

    // Opens the contents overlay "toc" in place of the pages (a fresh one
    // replaces an open one).
    virtual void on_goto_toc();
    // A link followed in the overlay `overlay`: closes it and shows the
    // first page of the item the link leads to. A link that leads to no
    // item is logged and leaves the overlay open.
    virtual void on_toc_navigate(const std::string& overlay, const std::string& url,
                                 const std::map<std::string, std::string>& fields);
    // Removes the overlay `overlay` and shows the pages again.
    void close_toc_(const std::string& overlay);

    // ---- Escape over the overlays (book_menu.cpp) ----

    // While the overlay `child_name` is open, Escape (in any window of the
    // layout, a live form's included) runs `close` on the frame's queue,
    // unless a popup stands above the overlay.
    void close_on_escape(const std::string& child_name, std::function<void()> close);
    // Removes a child; an overlay's Escape goes with it.
    void remove_child(const std::string& child_name) override;
    // The name of the overlay's Escape trap: unique among the open frames.
    std::string escape_trap_name(const std::string& child_name) const;

    // The page volume of a page format for a page-view size: the integer
    // part of width x height / size; 0 for a size that is not above 0.
    static std::int32_t page_volume(const doc::book::page_format_size& format, std::int32_t pvs);

    vqm::central* controller;
    // The open document (it hides the base class name `document`: the base is
    // named `frame::document` here); null until made.
    std::shared_ptr<doc::book> document;
    bool notes_allowed;
    open_document_callback open_document;
    std::string file_path; // local path of the document file
    bool package_ready = false;
    std::unique_ptr<position_type> position; // absent until the first page shows
    std::unique_ptr<bat::bc::html> title_control;
    std::unique_ptr<body_scroll> scroll; // the body's bars, made at the first fit
    bool single_page = false;
    std::int32_t page_size = 100;
    // The go-to-page dialog asked for a count: it opens again, over the
    // counted pages, when the count's progress frame closes.
    bool goto_page_after_count = false;
    bat::data_manager::connection* connection = nullptr; // "book"; null without a data manager
    std::shared_ptr<applet::page_finder> page_finder;
    // The position the reader last moved to (set when a book opens and by
    // every move the reader asks for). Font and page settings changes
    // rescale from it and leave it, so that changing a setting back shows
    // the page it showed before instead of drifting with each rescaling.
    std::unique_ptr<position_type> anchor;
};

} // namespace vqm::frame
