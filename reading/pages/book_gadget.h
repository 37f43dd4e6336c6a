// The page spread: what the reader sees of a book at one moment.
//
// `vqm::frame::book_gadget` shows one page (single layout) or a left and a
// right page side by side (double layout). The reading frame makes it as
// its child "book_page" from the definition "page_frame_single" or
// "page_frame_double", and calls `set_location` on it for every later
// move. The spread makes its page slots on first use, sizes them from the
// page formats, writes the page size into its "body_size" box, hands each
// slot its position and page type, and shows the later page (the position
// after the earlier's) with the earlier one when the locator knows that
// position, else as soon as the earlier page's item is counted, or once the
// earlier page is complete. The earlier page of a spread stands on the
// left, or on the right in a book whose spine says its pages progress right
// to left; either way each slot, its page type and its gadget belong to the
// box they are drawn in.
// The page-turn commands of its slots come back to it and go on, posted,
// to the reading frame.
//
// Page types: 0 the left page of a spread, 1 the right page, 2 a single
// page with an odd page number (or when the book's pages are not counted),
// 3 a single page with an even page number.
//
// Everything runs on the controller's thread; the slots' completions
// arrive posted on the spread's queue.
#pragma once

#include "reading/frames/book_frame.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqm::frame {

struct book_page;

struct book_gadget : document {
    using position_type = doc::locator::position;

    // Built from `definition` under the `content` of `owner` (the reading
    // frame's "body"), without a close callback; shows `p` at once.
    book_gadget(vqm::central* controller, bat::update_callback updater, const std::string& name,
                const std::string& definition, std::shared_ptr<doc::book> doc,
                const position_type& p, const book::page_commands& commands,
                book::page_format format, jj::xml::layout_pointer model,
                jj::xml::layout_pointer owner);
    ~book_gadget() override;

    // Shows the spread at `p` (the earlier page, or the single page).
    void set_location(const position_type& p);
    // The page slot for the box `frame_id`, made on first use; null when the
    // page format or the box is missing.
    book_page* get_page(const std::string& frame_id, bool left);
    void show_page(const position_type& p, const std::string& frame_id, bool left);
    void show_single_page();
    // A slot is complete (the one on the left, or on the right): the later
    // page follows the earlier, unless it was shown with it already.
    void on_page_completed(bool left);
    // The earlier page's item is counted: the later page is shown at once
    // when the locator now knows its position (before the earlier page is
    // drawn and complete).
    void on_earlier_counted();
    // True when the earlier page of a double spread stands on the left:
    // false for a book whose pages progress right to left.
    bool earlier_on_left() const;
    // The position of the later page, when the locator knows it before the
    // earlier page is laid out: the earlier page's item has an exact count
    // in the position's volume and a next page exists. False otherwise.
    bool known_next_(position_type& next) const;
    // The same for an earlier page at `left` in `book`.
    static bool known_next(const doc::book* book, const position_type& left, position_type& next);
    // The slots' page turns, posted on to the reading frame.
    void on_next_page();
    void on_prev_page();
    // The items of the spread after this one that its boxes do not show
    // now, one for each box, in order: those a turn makes the boxes load.
    std::vector<std::string> next_spread_items() const;
    // Has their documents prepared on worker threads (a turn then only
    // takes them).
    void prepare_next_spread_() const;
    // Has the documents of `items` (spine item ids; one named twice goes
    // into two boxes) prepared on worker threads as page boxes of `width` x
    // `height` load them at `zoom`
    // percent (a box that never showed a page loads at 100). Posted to the
    // UI thread; `book` reads the items' contents here.
    static void prepare_items(vqm::central* controller, doc::book& book,
                              const std::vector<std::string>& items, std::int32_t width,
                              std::int32_t height, std::int32_t zoom);
    // The item after `item_id` in the book's reading order (linear
    // entries); empty at its end or for an item not in it.
    static std::string next_linear_item(const doc::package& package, const std::string& item_id);
    // Asks whether to count the book's pages; `answered` hears the answer.
    void ask_count_pages(std::function<void(bool)> answered = {});
    void on_count_pages_answer(bool yes);

    vqm::central* controller;
    // The book (it hides the base class name: the base is `frame::document`).
    std::shared_ptr<doc::book> document;
    position_type position;
    book::page_commands commands;
    book::page_format format; // the layout, page size and room the pages are made for
    bool single_page;
    std::int32_t page_size;

private:
    // The child name of the slot on the left (or right) side.
    std::string child_of_(bool left) const;
    // The page type a slot on the left (or right) side is shown with.
    std::int32_t page_type_(bool left) const;
};

} // namespace vqm::frame
