// Counting the book's pages for the page format the reader sees: the
// progress frame "paginator", and the installation of its count in the
// book's locator.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "layout/bcf/visibility.h"
#include "reading/pager/package_pager.h"
#include "reading/pages/book_gadget.h"

#include <algorithm>
#include <utility>

namespace vqm::frame {

void book::on_count_pages(bool show, bool incremental) {
    log_info_line("vqm::frame::book::on_count_pages", product_prefix);
    if (!document || !document->locator || !position)
        return;
    // Counted for the layout the spread shows.
    if (const auto* spread = find_optional_child<const book_gadget>("book_page")) {
        single_page = spread->single_page;
        page_size = spread->page_size;
    }
    const auto formats = page_formats();
    const auto format = std::find_if(formats.begin(), formats.end(), [this](const auto& f) {
        return static_cast<std::int32_t>(f.style) == position->style;
    });
    if (format == formats.end())
        return;
    open_pagination_frame(*format, position->volume, position->zoom, show, incremental);
}

void book::open_pagination_frame(const doc::book::page_format_size& format, std::int32_t volume,
                                 std::int32_t zoom, bool show, bool incremental) {
    log_debug_line("vqm::frame::book::open_pagination_frame: " + name +
                       ", style=" + std::to_string(static_cast<int>(format.style)) + ", w=" +
                       std::to_string(format.width) + ", h=" + std::to_string(format.height),
                   product_prefix);
    if (show)
        exclude(true);
    // A count still running in the old frame is abandoned with it. The
    // frame stands beside the book, in its owner's box: placed in the
    // book's own element it would be left out with it.
    remove_child(pager_child_name);
    auto pager = std::make_shared<package_pager>(
        document, controller, queue, [this] { on_close_pager(); }, pager_child_name,
        "book_paginator", format, zoom,
        [this, format, volume] { on_pager_completed(format, volume); }, incremental, on_update,
        model, owner ? owner : element);
    bat::bc::set_visible(show, pager->element);
    children[pager_child_name] = pager;
    refresh(false);
}

void book::on_pager_completed(const doc::book::page_format_size& format, std::int32_t volume) {
    log_debug_line("vqm::frame::book::on_pager_completed: " + name, product_prefix);
    const auto* pager = find_child<const package_pager>(pager_child_name);
    if (!pager || !document || !document->locator)
        return;
    const auto style = static_cast<std::int32_t>(format.style);
    document->locator->replace_pagination(style, volume, pager->items);
    log_info_line("vqm::frame::book::on_pager_completed: total=" +
                      std::to_string(document->locator->get_page_count(style, volume)),
                  product_prefix);
}

void book::on_close_pager() {
    log_debug_line("vqm::frame::book::on_close_pager: " + name, product_prefix);
    exclude(false);
    remove_child(pager_child_name);
    refresh(false);
    // Before the count the numbers were estimates and the spread was not
    // aligned; now a spread begins on an odd page again, the one a later
    // turn, bookmark or setting change would show, and keeps the page read.
    if (position)
        align_to_spread(*position);
    commit_position();
    // A count the go-to-page dialog asked for: the dialog comes back with
    // the total (or asks again when the count did not finish).
    if (std::exchange(goto_page_after_count, false))
        on_goto_page();
}

} // namespace vqm::frame
