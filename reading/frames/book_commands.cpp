// The page turns of the reading frame, aware of double-page spreads.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "reading/frames/body_scroll.h"

#include <optional>

namespace vqm::frame {

namespace {

void log_info_(const char* function) {
    log_line line(product_prefix);
    line << function;
    line.flush_info();
}

// The most steps back that aligning a position to its spread takes.
constexpr int alignment_steps = 5;

} // namespace

bool book::align_to_spread(position_type& p) const {
    if (single_page)
        return true;
    if (!document || !document->locator)
        return false;
    const doc::locator& pages = *document->locator;
    for (int step = 0; step < alignment_steps; ++step) {
        bool estimated = false;
        const std::int32_t n = pages.get_page_number(p, &estimated);
        if (n == -1 || estimated)
            return false;
        if (n % 2 == 1)
            return true;
        if (!pages.prev_page(p))
            return false;
    }
    return false;
}

void book::on_next_page() {
    log_info_("vqm::frame::book::on_next_page");
    if (!document || !document->locator || !position)
        return;
    position_type p = *position;
    align_to_spread(p);
    // All or nothing: on the last spread, even one of a single page, the
    // position stays.
    for (int step = single_page ? 1 : 2; step > 0; --step)
        if (!document->locator->next_page(p))
            return;
    *position = p;
    commit_position();
    set_anchor();
}

void book::on_page_wheel(int step) {
    const bool forward = step >= 0;
    if (scroll && scroll->wheel(step))
        return;
    std::optional<position_type> before;
    if (position)
        before = *position;
    if (forward)
        on_next_page();
    else
        on_prev_page();
    if (scroll && position && before && *position != *before)
        scroll->show_end(!forward);
}

void book::on_prev_page() {
    log_info_("vqm::frame::book::on_prev_page");
    if (!document || !document->locator || !position)
        return;
    position_type p = *position;
    align_to_spread(p);
    if (!document->locator->prev_page(p))
        return;
    // The second step back of a spread may fail: a spread that could only
    // go back one page is still taken.
    if (!single_page)
        static_cast<void>(document->locator->prev_page(p));
    *position = p;
    commit_position();
    set_anchor();
}

} // namespace vqm::frame
