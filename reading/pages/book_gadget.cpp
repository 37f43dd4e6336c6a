/*
 * Shows a book position as one page or as a spread of two, and keeps the navigation bar and the
 * preparation of the following spread in step with it. A new position enters through set_location,
 * which shows the earlier page first; the later page follows at once if the locator can already
 * tell where it starts, otherwise when the earlier page reports that it is counted or completed.
 * These three paths can meet, so the two callbacks compare the later page's position before
 * showing it again. The page boxes are made on first use and then reused, and page turns and count
 * requests are passed on through the frame's queue.
 */
#include "reading/pages/book_gadget.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "documents/locator/locator.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/web/page_prefetch.h"
#include "reading/controls/navbar.h"
#include "reading/pages/book_page.h"
#include "shell/controller/central.h"
#include "shell/frames/message_popup.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

namespace vqm::frame {

namespace {

const char* flag_(bool value) {
    return value ? "1" : "0";
}

// The box of a page of the double spread.
const char* frame_of_(bool left) {
    return left ? "left_frame" : "right_frame";
}

} // namespace

// The first position is shown from inside the constructor, so the document, commands, format and
// single_page must all be initialised before the body runs. In the initialiser list `format` names
// the parameter, not the member.
book_gadget::book_gadget(vqm::central* ctl, bat::update_callback updater,
                         const std::string& frame_name, const std::string& definition_id,
                         std::shared_ptr<doc::book> doc, const position_type& p,
                         const book::page_commands& page_commands, book::page_format format,
                         jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : frame::document(nullptr, std::move(updater), ctl, frame_name, definition_id,
                      std::move(layout), std::move(owner_node)),
      controller(ctl), document(std::move(doc)), position(p), commands(page_commands),
      format(format), single_page(format.single_page), page_size(format.page_size) {
    set_location(p);
}

book_gadget::~book_gadget() = default;

// The position is stored before anything is shown, because get_page, known_next_,
// next_spread_items and the completion callbacks all work from the member and not from an
// argument.
void book_gadget::set_location(const position_type& p) {
    log_info_line("vqm::frame::book_gadget::set_location", product_prefix);
    position = p;
    if (single_page) {
        show_single_page();
    } else {
        const bool left = earlier_on_left();
        show_page(p, frame_of_(left), left);
        // With the earlier page's item counted, both pages are laid out at
        // once instead of one after the other.
        position_type next;
        if (known_next_(next))
            show_page(next, frame_of_(!left), !left);
    }
    // This comes after the pages are shown: it takes its size from the earlier page's box and
    // leaves out items that the boxes already show.
    prepare_next_spread_();
    // The bar is made on the first call that finds its container and only moved to the new
    // position afterwards. A skin without the container shows the pages alone.
    auto* bar = find_optional_child<navbar>("navbar");
    if (!bar) {
        const auto container = bat::bc::find_box(element, "navbar_container");
        if (!container)
            return;
        navbar::init record;
        record.controller = controller;
        record.document = document;
        record.model = model;
        // A turn in the bar covers what is on screen: one page, or the two of a spread.
        record.step = single_page ? 1 : 2;
        record.goto_bookmark = commands.goto_bookmark;
        record.ask_count_pages = [this] { ask_count_pages(); };
        try {
            auto made = std::make_shared<navbar>(queue, on_update, "navbar", record, container);
            children["navbar"] = made;
            bar = made.get();
        } catch (const std::exception& e) {
            // A skin without the bar's definition shows the pages without it.
            log_error_line(std::string("vqm::frame::book_gadget::set_location: ") + e.what(),
                           product_prefix);
            return;
        }
    }
    bar->show_position(p);
}

// The single page has one box for both sides, so `left` only selects the page type here. Odd
// numbers count as left: page 3 gives type 2, page 4 gives type 3. An unknown number also counts
// as left and needs its own test, since -1 % 2 is -1 in C++.
void book_gadget::show_single_page() {
    const std::int32_t n =
        document && document->locator ? document->locator->get_page_number(position) : -1;
    const bool left = n == -1 || n % 2 == 1;
    show_page(position, "single_frame", left);
}

// Returns the page for that side, making it on first use. Its size comes from the format whose
// style matches the position at that moment; an existing page is returned before any format or box
// is looked up. The result is null when no format matches, the format has a zero side, or the skin
// lacks the box, so callers must test it.
book_page* book_gadget::get_page(const std::string& frame_id, bool left) {
    log_info_line(std::string("vqm::frame::book_gadget::get_page: frame=") + frame_id +
                      " left=" + flag_(left),
                  product_prefix);
    const std::string child_name = child_of_(left);
    if (auto* existing = find_optional_child<book_page>(child_name))
        return existing;

    const auto formats = book::page_format_sizes(format);
    // From here on the local `format` hides the member that the line above still reads.
    const auto format = std::find_if(formats.begin(), formats.end(), [this](const auto& f) {
        return static_cast<std::int32_t>(f.style) == position.style;
    });
    if (format == formats.end() || format->width == 0 || format->height == 0)
        return nullptr;
    const auto box = bat::bc::find_element(element, bat::bc::bcf_name("box"), "id", frame_id);
    if (!box) {
        log_error_line("vqm::frame::book_gadget::get_page not found: " + frame_id, product_prefix);
        return nullptr;
    }
    // The page gets a copy of the commands with its turns redirected to this gadget, which posts
    // them to the queue; the other commands stay as the owner gave them.
    book::page_commands page_commands = commands;
    page_commands.next_page = [this] { on_next_page(); };
    page_commands.prev_page = [this] { on_prev_page(); };
    auto page = std::make_shared<book_page>(child_name, controller, on_update, document,
                                            page_commands, format->width, format->height, model,
                                            box, [this, left] { on_page_completed(left); });
    page->owner_node = element;
    // Only the earlier page of a spread reports its count, since that count is what tells where
    // the later page starts. A single page has no partner to bring up.
    if (left == earlier_on_left() && !single_page)
        page->counted = [this] { on_earlier_counted(); };
    children[child_name] = page;
    return page.get();
}

void book_gadget::show_page(const position_type& p, const std::string& frame_id, bool left) {
    const std::string function = "vqm::frame::book_gadget::show_page";
    log_info_line(function + ": frame=" + frame_id + " left=" + flag_(left) +
                      " ch=" + p.chapter_title,
                  product_prefix);
    book_page* slot = get_page(frame_id, left);
    if (!slot) {
        log_info_line(function + " error 1", product_prefix);
        return;
    }
    // A skin with a "body_size" box has its top-right corner set to the page's width and height
    // before the page is shown.
    if (const auto size = bat::bc::find_box(element, "body_size")) {
        if (const auto x = bat::bc::find_corner_coord("top-right", "x", size))
            set_coord_text(x, std::to_string(slot->width));
        if (const auto y = bat::bc::find_corner_coord("top-right", "y", size))
            set_coord_text(y, std::to_string(slot->height));
        refresh(false);
    }
    slot->show(p, page_type_(left));
    log_info_line(function + " exit", product_prefix);
}

// Carries a spread from its earlier page to its later one. In a left-to-right book the left page's
// completion shows the right page, whose own completion is only logged, which ends the chain. A
// single page has nothing to follow it.
void book_gadget::on_page_completed(bool left) {
    const std::string function = "vqm::frame::book_gadget::on_page_completed";
    log_info_line(function + " left=" + flag_(left), product_prefix);
    if (single_page) {
        log_info_line(function + ": single complete", product_prefix);
        return;
    }
    // The later page's place: the right one, or the left one in a book
    // whose pages progress right to left.
    const bool later_left = !earlier_on_left();
    // A copy, because next_page moves the position it is given; the member must stay on the
    // earlier page.
    position_type p = position;
    const bool moved = document && document->locator && document->locator->next_page(p);
    if (left != later_left) {
        if (moved) {
            // set_location or on_earlier_counted may have put this page up already; showing it
            // again would repeat the work.
            const auto* later = find_optional_child<book_page>(child_of_(later_left));
            if (later && later->position && *later->position == p) {
                log_info_line(function + ": " + (later_left ? "left" : "right") +
                                  " page shown already",
                              product_prefix);
                return;
            }
            show_page(p, frame_of_(later_left), later_left);
            return;
        }
        log_info_line(function + ": empty complete", product_prefix);
        // With no next position the later box is emptied, so that it does not keep a page of the
        // spread shown before.
        if (book_page* later = get_page(frame_of_(later_left), later_left))
            later->show_empty(page_type_(later_left));
        return;
    }
    book_page* later = get_page(frame_of_(later_left), later_left);
    if (!later) {
        log_error_line(function + ": no page", product_prefix);
        return;
    }
    // A completion that does not belong to the page after the current position, such as one from a
    // spread already left, is logged as a skip.
    log_info_line(function + (later->position && *later->position == p ? ": completed" : ": skip"),
                  product_prefix);
}

void book_gadget::on_earlier_counted() {
    // The later page need not wait for the earlier one to be drawn: the
    // locator knows where it starts now.
    position_type next;
    if (!known_next_(next))
        return;
    const bool later_left = !earlier_on_left();
    const auto* later = find_optional_child<book_page>(child_of_(later_left));
    if (later && later->position && *later->position == next)
        return;
    log_info_line(std::string("vqm::frame::book_gadget::on_earlier_counted: ") +
                      (later_left ? "left" : "right") + " page",
                  product_prefix);
    show_page(next, frame_of_(later_left), later_left);
}

// Without a document the order is left to right.
bool book_gadget::earlier_on_left() const {
    return !(document && document->package.right_to_left);
}

std::string book_gadget::child_of_(bool left) const {
    return single_page ? "single_page" : left ? "left_page" : "right_page";
}

// A spread uses 0 for left and 1 for right, a single page 2 and 3.
std::int32_t book_gadget::page_type_(bool left) const {
    return single_page ? (left ? 2 : 3) : (left ? 0 : 1);
}

bool book_gadget::known_next_(position_type& next) const {
    return known_next(document.get(), position, next);
}

// Gives the position after `left` only if its item has been counted for exactly this volume. The
// locator reports which volume its table belongs to, and a count taken from another one is
// refused, as page breaks there need not match. `next` may be relied on only when the result is
// true.
bool book_gadget::known_next(const doc::book* book, const position_type& left,
                             position_type& next) {
    if (!book || !book->locator)
        return false;
    std::int32_t table_volume = 0;
    const std::int32_t count =
        book->locator->get_item_page_count(left.style, left.volume, left.item_id, &table_volume);
    if (count == -1 || table_volume != left.volume)
        return false;
    next = left;
    return book->locator->next_page(next);
}

// Lists the items of the next spread that still need laying out. From a spread at pages 5 and 6,
// the first loop moves to page 7; the second compares page 7 with the earlier box and page 8 with
// the later one. If the book ends before page 7 the list is empty, and if it ends at 7 only that
// page is considered. One item can be listed twice when both pages come from it.
std::vector<std::string> book_gadget::next_spread_items() const {
    std::vector<std::string> items;
    if (!document || !document->locator)
        return items;
    const int step = single_page ? 1 : 2;
    position_type p = position;
    for (int i = 0; i < step; ++i)
        if (!document->locator->next_page(p))
            return items;
    // Each page of the next spread goes into the box at its place; the item
    // that box shows now it has laid out already.
    const bool earlier_left = earlier_on_left();
    for (int i = 0; i < step; ++i) {
        const auto* slot =
            find_optional_child<book_page>(child_of_(i == 0 ? earlier_left : !earlier_left));
        if (!(slot && slot->position && slot->position->item_id == p.item_id))
            items.push_back(p.item_id);
        if (i + 1 < step && !document->locator->next_page(p))
            break;
    }
    return items;
}

void book_gadget::prepare_next_spread_() const {
    const auto* slot = find_optional_child<book_page>(child_of_(earlier_on_left()));
    if (!slot || !document)
        return;
    // All pages of a format share one size, so the earlier page's box serves for both.
    prepare_items(controller, *document, next_spread_items(), slot->width, slot->height,
                  position.zoom);
}

void book_gadget::prepare_items(vqm::central* controller, doc::book& book,
                                const std::vector<std::string>& items, std::int32_t width,
                                std::int32_t height, std::int32_t zoom) {
    if (!controller || items.empty() || width <= 0 || height <= 0)
        return;
    std::vector<pui::page_to_come> pages;
    for (auto item = items.begin(); item != items.end(); ++item) {
        const auto content = book.get_item_content(*item);
        if (!content || content->source.empty())
            continue;
        pui::page_to_come page;
        page.content = *content;
        page.width = width;
        page.height = height;
        // Counts the item's occurrences up to and including this one: for the same item twice, the
        // first entry gets 1 and the second 2.
        page.zoom = zoom;
        // An item named again goes into one more box.
        page.copies = static_cast<int>(std::count(items.begin(), std::next(item), *item));
        pages.push_back(std::move(page));
    }
    if (pages.empty())
        return;
    bat::uiproxy* ui = &controller->ui();
    // The posted call owns its pages and holds only the proxy's pointer, so it needs neither the
    // book nor the caller's list when it runs.
    post_ui_call(false, [ui, pages = std::move(pages)] {
        for (const auto& page : pages)
            pui::prepare_page(ui->layout.get(), page);
    });
}

// Finds the next linear spine entry that the package has an item for. With a spine of a, b (not
// linear) and c, a leads to c. The result is empty after the last such entry, and also when
// `item_id` itself is not a linear entry.
std::string book_gadget::next_linear_item(const doc::package& package, const std::string& item_id) {
    const auto& spine = package.spine;
    auto at = std::find_if(spine.begin(), spine.end(), [&item_id](const auto& entry) {
        return entry.linear && entry.idref == item_id;
    });
    if (at == spine.end())
        return std::string();
    at = std::find_if(std::next(at), spine.end(), [&package](const auto& entry) {
        return entry.linear && package.find_item(entry.idref);
    });
    return at == spine.end() ? std::string() : at->idref;
}

// Posted instead of called directly, so the command does not run inside the handler of the page
// that asked for the turn.
void book_gadget::on_next_page() {
    log_info_line("vqm::frame::book_gadget::on_next_page", product_prefix);
    if (commands.next_page)
        queue.post(commands.next_page);
}

void book_gadget::on_prev_page() {
    log_info_line("vqm::frame::book_gadget::on_prev_page", product_prefix);
    if (commands.prev_page)
        queue.post(commands.prev_page);
}

// Asks whether to count the pages. `answered`, if given, hears either answer, and hears it before
// a yes posts the count command.
void book_gadget::ask_count_pages(std::function<void(bool)> answered) {
    message_box(string_table::lookup("msg:ask_count_pages", "Count the book pages first time?"),
                message::confirmation_kind, true, pui::world_point{-1.f, -1.f},
                [this, answered = std::move(answered)](bool yes) {
                    if (answered)
                        answered(yes);
                    on_count_pages_answer(yes);
                });
}

void book_gadget::on_count_pages_answer(bool yes) {
    if (yes && commands.count_pages)
        queue.post(commands.count_pages);
}

} // namespace vqm::frame
