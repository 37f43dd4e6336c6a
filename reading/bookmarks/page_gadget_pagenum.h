// The page number of a page, or its bookmark.
//
// `vqm::frame::page_gadget_pagenum` is bound to the box "page_num" of a
// page gadget. While the page it shows carries no bookmark, the page of its
// box "html" shows the page number ("x" when it is estimated from another
// page size) with a link ("act_" "set_bookmark") that bookmarks the page;
// once the page has a bookmark, the bookmark entry (bookmark.h) stands in
// its place as the child "bookmark". A bookmark needs an exact page number:
// before the book's pages are counted for this page size, the link asks
// whether to count them (the child "ask_count").
//
// The page gadget makes it as its child "page_num" and calls
// `show_position` on every page change. Runs on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "documents/locator/position.h"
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

struct page_gadget_pagenum : active {
    using position_type = doc::locator::position;

    struct init {
        vqm::central* controller = nullptr;
        std::shared_ptr<doc::book> document;
        jj::xml::layout_pointer content_box; // where the label editor goes
        bool right_controls = true;          // false on the right page of a spread
        jj::xml::layout_pointer model;
        jj::xml::layout_pointer gadget_box; // holds "page_num"
        std::function<void()> count_pages;
    };

    // The colour pairs (background, text) of new bookmarks.
    struct colour_pair {
        const char* background;
        const char* text;
    };
    static const colour_pair colours[5];
    // The largest value of the random source.
    static constexpr int random_max = 32767;
    // The colour pair of a random value 0..random_max; always 0..4.
    static int colour_index(int random_value);
    // The random source of new bookmarks' colours (rand() by default);
    // tests replace it.
    static std::function<int()> random_source;

    static constexpr const char* bookmark_image = "media/bookmark.png";

    // Bound to the box "page_num" below `gadget_box`. Throws
    // std::runtime_error "frame id not found" when there is none.
    page_gadget_pagenum(const init& record, bat::update_callback updater);
    ~page_gadget_pagenum() override;

    void show_position(const position_type& p);
    void show_bookmark(std::int32_t page, const hicl::item_pointer& item);
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    void on_remove_bookmark();
    void on_ask_count(const std::string& answer);
    // Opens the question whether to count the pages, at the pointer.
    void ask_count(const std::map<std::string, std::string>& fields);
    // The book page of `p` (-1 when unknown) and whether it is estimated.
    std::int32_t page_number(const position_type& p, bool& estimated) const;

    init record;
    std::unique_ptr<position_type> position;
    std::unique_ptr<bat::bc::html> html;
};

} // namespace vqm::frame
