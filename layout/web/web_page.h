// The page of a web box: what a web box's primitive (pui::web_primitive)
// does with its page. It holds the page's document through a site
// (com_junk), prepares page text (temp_file) and brings it into the
// document, keeps the picture of the page current in snapshot mode and
// reports the page's extent.
//
// Loading (web_page_loading.cpp): HTML text and local files are prepared and
// written into an empty document: the document is first navigated to
// "about:blank" and the page written when that is complete; other URLs are
// navigated to. Loads are synchronous, so the document-complete handler runs
// inside the load that causes it; `blank_state` and `load_state` keep the
// steps in order:
//   blank_state: 2 nothing shown yet, 1 a URL was navigated to, 0 pages are
//                written into an "about:blank" document;
//   load_state:  0 nothing loaded yet, 1 loading, 2 page text written,
//                3 document complete.
// Preparation and snapshots (web_page_prepare.cpp), the extent
// (web_page_measure.cpp) and, for a box with a page request, the cutting of
// the document into screen pages (web_page_paginate.cpp, with the process's
// page cache, page_cache.h) run in the layout's first pass. In snapshot mode
// the page's mouse handling is ours (web_page_mouse.cpp): link clicks, the
// cursor over links and text selections.
//
// install_web_page_host makes every later web primitive get one. Everything
// runs on the UI thread.
#pragma once

#include "layout/web/temp_file.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/web_primitive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::html {
class document;
class element;
class text_range;
} // namespace platform::html

namespace pui {

struct com_junk;

struct web_page : web_page_host {
    // One screen page of a paged document, screen pixels.
    struct page {
        std::int32_t top = 0; // first row in the document
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::string text;
    };
    // The pages cut so far, sorted by `top`.
    struct pages {
        std::vector<page> list;
        std::int32_t width = 0;  // content width
        std::int32_t height = 0; // end row of the paged part
        // The box's size the pages were cut for.
        std::int32_t box_width = 0;
        std::int32_t box_height = 0;
    };

    // The page of `primitive`: takes the box's mouse mode; in snapshot mode
    // makes the site with its hidden host window, whose document gets the
    // box's content in the first pass, once the box has its size (an active
    // box waits for create_active). Throws std::runtime_error when the site
    // cannot be made or attached.
    explicit web_page(web_primitive& primitive);
    web_page(const web_page&) = delete;
    web_page& operator=(const web_page&) = delete;
    ~web_page() override;

    // Pass 1: takes the box's settings over, reloads or draws the page again
    // when something visible changed. Failures are logged, never thrown.
    void prepare(web_primitive& p) override;
    bool mouse(web_primitive& p, const mouse_event& e) override;
    void create_active(web_primitive& p, window_frame_ref frame) override;
    // An active page's own window is on the screen exactly while the
    // view's window is mapped, once the page has been drawn.
    void window_shown(web_primitive& p, bool shown) override;

    // --- loading -------------------------------------------------------------
    void load(const web_box::content& c);
    void show(const web_box::content& c);
    void write();
    // Gives the document the box's size before a page is loaded into it.
    void size_for_load_();
    void on_document_complete();
    void on_navigate_error(int status);

    // --- pictures and extent -------------------------------------------------
    void prepare_(web_primitive& p);
    void snapshot();
    void measure();

    // --- pictures kept and drawn ahead (web_page_prepare.cpp) ------------------
    // Where a picture of a paged document was drawn: the page, the
    // document's scroll position, view size and zoom, and its count of
    // changes (com_junk::looks). A document that stands at the same place
    // with the same count draws the same picture.
    struct picture_key {
        int page = -1;
        int scroll_x = 0;
        int scroll_y = 0;
        int view_width = 0;
        int view_height = 0;
        int zoom = 0;
        int looks = 0;
        bool operator==(const picture_key& o) const {
            return page == o.page && scroll_x == o.scroll_x && scroll_y == o.scroll_y &&
                   view_width == o.view_width && view_height == o.view_height && zoom == o.zoom &&
                   looks == o.looks;
        }
    };
    // The picture a snapshot of a paged page showed last, with its key and
    // the pixel pass it got (key colour, key alpha, alpha). A snapshot with
    // all of them unchanged shows it again instead of drawing it (a page
    // turn that shows the same page: the last page of an item shown for a
    // page beyond it).
    struct shown_picture {
        picture_key key;
        std::optional<pui::image::color> key_colour;
        float key_alpha = 0.f;
        float alpha = 1.f;
        std::shared_ptr<bmp_cache> image;
    };
    // A paged box that shows a page has, once the UI thread is free again (a
    // message to its host window), the page a turn is expected to show next
    // drawn: the shown one plus the step of the last turn (one at first; two
    // for each page of a spread). A snapshot whose key is that picture's
    // takes it instead of drawing it; any other snapshot drops it.
    struct drawn_ahead {
        picture_key key;
        std::shared_ptr<bmp_cache> image; // over the white canvas, no pixel pass yet
    };
    // The key of a picture of the document as it stands now, of `page`.
    picture_key picture_key_now_(int page) const;
    // How many rows of the picture of page `index`, the document scrolled
    // to it, show its content; the rows below show its background alone.
    int content_rows_(int index) const;
    // Draws the page expected next (the host window's message).
    void draw_ahead();
    // After a snapshot of a page: remembers the step and asks for the next.
    void ask_draw_ahead_();

    // --- pages ---------------------------------------------------------------
    // How a pagination run finds the rows of the document where a page may
    // end (rows that show nothing but the body's background): from where the
    // layout paints, or by drawing the page with the body's background set to
    // the blank colour and reading the rows, as a browser is asked.
    enum class break_search { layout, drawing };
    // Cuts the document into screen pages as far as the request needs
    // (continuing the list), or takes the list from the page cache, and
    // reports through the box's pagination callback: the whole count once
    // the list reaches the content's end, before that a partial one (the
    // pages cut and the one known to follow); a requested anchor that
    // names no element is reported not found (the requested page, 0, 0),
    // never with a count. Failures are logged.
    void paginate();
    // The run itself; true when it ends with the final report.
    bool paginate_();
    // Calls the box's pagination callback when set.
    void report_pages_(const pagination_count& count) const;
    // The document row (screen pixels, rounded down) of the top of the
    // element with id `id`; -1 without it.
    int element_row_(const std::string& id) const;
    // The top of what the element shows in document pixels: its border
    // box's top, or the top of an inline box of its first line that rises
    // above it.
    static int element_top_(const platform::html::element& e);
    // Shows the page at `index` (the last one beyond the list).
    void go_to_page(int index);

    // --- mouse (snapshot mode) ----------------------------------------------------
    // (x, y) are page pixels: the pointer's distance from the primitive's
    // top-left, through the zoom.
    bool click_link(const mouse_event& e, int x, int y);
    bool link_at(int x, int y) const;
    // The link target of an element: an a's or area's href, the href of the
    // link marker span, or else its parent's.
    static std::optional<std::string> link_href(const platform::html::element& e);
    bool start_select(int x, int y);
    bool extend_select(int x, int y);
    bool select_word(int x, int y);
    void select_range(const platform::html::text_range& range);
    // Reports the document's selection through the box's selection callback.
    void notify_selection(const mouse_event& e);
    // Empties the selection; true when there was one.
    bool clear_selection();
    void reset_pages();

    // --- zoom ------------------------------------------------------------------
    // The document's zoom in percent (100 without a document).
    int zoom_percent() const;
    // A length of document pixels in screen pixels.
    int to_screen(int a) const;
    // Scrolls the document to (x, y) screen pixels, or by that much.
    bool scroll_document(int x, int y, bool by);

    // The web box of the primitive; null when the layout has none.
    web_box* box_(const box_variant& e) const;
    // The box's navigate callback (slot 4) as it is now; empty when none.
    navigate_callback navigate_handler() const;

    web_primitive& primitive;
    // The callbacks' number of the box last prepared: a box for new
    // callbacks (the frame around the page made again) is told by it.
    std::uint64_t listener = 0;
    web_box::content content;   // the content shown now
    bool active = false;        // made by create_active
    bool window_mapped = false; // the active view's window, as it told last
    bool page_drawn = false;    // an active page: its first snapshot was taken
    bool needs_redraw = false;
    bool navigate_failed = false;
    // The last load failed (a file that cannot be read, a navigation error):
    // the box gets its next content loaded, not this one again.
    bool load_failed = false;
    web_box::content failed;
    shared_color key_color;
    float key_alpha = 0.f;
    float zoom = 1.0f;
    std::shared_ptr<pagination_info::pagination> pagination;
    std::shared_ptr<page_cut_info::page_cut> page_cut;
    bool paginated = false;
    break_search breaks = break_search::layout;
    // The rows the layout covers within the tested width, as the layout
    // break search reads them: kept for the later runs on the same
    // document, width and zoom (the retries of a page count, which go on
    // where the last run stopped), dropped with the pages and with every
    // document that completes. Each is [top, bottom) spans, sorted, apart.
    struct covered_rows {
        int view_width = 0;
        int tested_width = 0;
        int zoom = 0;
        std::vector<std::pair<int, int>> lines;   // inside line boxes
        std::vector<std::pair<int, int>> solid;   // pictures, controls, horizontal borders
        std::vector<std::pair<int, int>> content; // those and words
        std::vector<std::pair<int, int>> painted; // anything painted
        // Each picture and control without its first and last rows: a page
        // that ends on its first row leaves the box whole to the next page
        // (at another zoom than 100 %, two boxes that meet share a row).
        std::vector<std::pair<int, int>> whole;
        // Runs of line boxes, each line box whole, touching ones joined: a
        // paragraph's lines.
        std::vector<std::pair<int, int>> line_runs;
        // Rows of each line box and of each picture or control, by last row.
        struct held {
            int end = 0; // last row
            int top = 0;
            bool lead = false; // a heading's or caption's line
        };
        std::vector<held> held_rows;
        // The first rows of boxes with a background or a border, sorted.
        std::vector<int> box_tops;
        // Boxes with a background or a side border: first row, the row
        // below their content, the row below them.
        struct box_rows {
            int top = 0, content_end = 0, end = 0;
        };
        std::vector<box_rows> backdrops;
    };
    std::optional<covered_rows> covered;
    int pagination_reads = 0;    // page drawings (or layout reads) made by pagination runs
    std::int32_t mouse_mode = 3; // bit value 2: markers and selections; 4: no mouse
    std::unique_ptr<com_junk> site;
    platform::html::document* browser = nullptr; // the site's document
    int selecting = 0;
    int select_x = 0;
    int select_y = 0;
    int blank_state = 2;
    int load_state = 0;
    pages page_list;
    std::unique_ptr<temp_file> prepared; // the page being shown
    shown_picture shown;
    drawn_ahead ahead;
    bool must_draw = false; // the next snapshot draws (the mouse changed the page)
    int shown_page = -1;    // the page the last paged snapshot before this one showed
    int turn_step = 1;
    bool ahead_asked = false;  // the message is on its way
    int pages_drawn = 0;       // pictures drawn by snapshots
    int pages_drawn_ahead = 0; // pictures drawn ahead of being shown
};

// Makes every later web primitive show its page through a web_page, and
// has the page cache emptied at exit, first of the process globals (the
// program calls it once before its message loop).
void install_web_page_host();

} // namespace pui
