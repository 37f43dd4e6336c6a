// The progress frame of a page count: runs the package pager on one page
// format of a book and shows the total when it has counted every item.
//
// The frame is made from a skin definition holding a box "paginator_body"
// with a web box "html" in it: the pager lays every linear spine item out
// off-screen in "html", as a hidden box that is laid out and counted but
// never drawn (the frame updates that box alone whenever the pager replaced
// it); while it counts, the skin's web box "progress" (when it has one)
// shows how far the count is: a bar of the fraction the pager reports and
// the items counted so far. When it is done the box "html" shows the total
// and "progress" goes. The counts of the items are gathered here; the reading frame installs them
// in the book's locator when the completion reaches it. In incremental mode each item's count is
// stored in the locator as soon as it comes.
//
// The pager runs on its own thread and reaches the frame only through
// callbacks posted to the frame's queue: once the frame is gone (closed, or
// replaced by a new count) they are dropped and its pager is stopped.
#pragma once

#include "documents/book/book.h"
#include "documents/pager/package_pager.h"
#include "layout/controls/html.h"
#include "shell/frames/active_frame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct package_pager : active {
    // The item pause of an incremental count, between two items.
    static constexpr std::int32_t incremental_pause_ms = 400;
    // The progress is drawn again at most this often: every drawing lays its
    // page out and composes its picture, which a count of many short items
    // would otherwise pay for twice per item.
    static constexpr std::int32_t progress_interval_ms = 250;

    // From the definition `definition` under the `content` of `owner`.
    // Starts counting `format` at `zoom` (percent) unless the skin lacks
    // "paginator_body" or its "html", or there is no document; then it only
    // waits to be closed.
    package_pager(std::shared_ptr<doc::book> document, vqm::central* controller, tb::aqueue& parent,
                  close_callback close, const std::string& name, const std::string& definition,
                  const doc::book::page_format_size& format, std::int32_t zoom,
                  std::function<void()> completed, bool incremental, bat::update_callback updater,
                  jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~package_pager() override;

    // Every item counted: shows the total and passes the completion on.
    void on_completed();
    // One item counted.
    void on_item_pages(const std::string& item_id, const user_store::page_info& pages);
    // The pager's progress: the fraction of the book's items it has done.
    void on_progress(float fraction);
    // The total text for `total` pages; its marker comes from the string
    // table.
    static std::string total_text(std::int32_t total);
    // The progress text: a bar `fraction` full (0 to 1) and `items` items
    // counted; its marker comes from the string table.
    static std::string progress_text(float fraction, std::size_t items);
    // Shows the progress so far in the box "progress", if the skin has one:
    // at once when it was last drawn `progress_interval_ms` ago or more,
    // otherwise once that time is up (the queue's clock).
    void show_progress();
    // Draws the progress as it stands now.
    void draw_progress_();
    // The "html" box inside "paginator_body"; null, with an ERROR line
    // naming `where`, when the skin lacks one of them.
    jj::xml::layout_pointer find_html_(const char* where) const;

    vqm::central* controller;
    std::shared_ptr<doc::book> document;
    doc::book::page_format_size format;
    std::int32_t zoom;
    std::function<void()> completed;
    bool incremental;
    std::shared_ptr<applet::package_pager> pager;
    std::unique_ptr<bat::bc::html> total_control;
    std::unique_ptr<bat::bc::html> progress_control; // over "progress" while counting
    float progress = 0.f;                            // the pager's last fraction
    std::int64_t progress_drawn_ns = 0;              // when it was drawn last (queue clock)
    bool progress_drawn = false;                     // drawn at least once
    bool progress_waiting = false;                   // a later drawing is posted
    jj::xml::layout_pointer skin_html;               // a copy of "html" before the count
    // The counts so far, by item id, and their sum.
    std::map<std::string, user_store::page_info> items;
    std::int32_t total = 0;
    bool done = false;
};

} // namespace vqm::frame
