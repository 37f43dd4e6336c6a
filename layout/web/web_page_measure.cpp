// The extent of a page: sizing the document's window, scrolling to the part
// shown, reporting what the page measures, and the zoom conversions. Paged
// documents are cut into pages in web_page_paginate.cpp.
#include "layout/web/web_page.h"

#include "layout/web/com_junk.h"
#include "platform/html/document/html_document.h"

#include <algorithm>
#include <cstdlib>

namespace pui {

namespace {

// The body margin on `side` in pixels; 8 when it cannot be read.
int body_margin_(const platform::html::document& d, const char* side) {
    const std::string text = d.body_margin(side);
    char* end = nullptr;
    // strtol stops at the unit, so "12px" gives 12, while "auto" or an empty text consumes
    // nothing, leaves end at the start and gives 8.
    const long value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? 8 : static_cast<int>(value);
}

} // namespace

void web_page::measure() {
    web_primitive& p = primitive;
    if (p.width == 0 || p.height == 0)
        return;
    // go_to_page may have left the view at a shorter page's size, so the full size is restored
    // before pages are cut and the body is measured.
    site->place(p.x, p.y, p.width, p.height);
    if (!browser->body())
        return;
    // A hidden page is still cut and reported, but the view moves to the requested page only when
    // a rendered callback is set.
    const bool shown = p.visible || std::get<rendered_slot>(p.callbacks);
    if (pagination) {
        paginate();
        if (shown)
            go_to_page(pagination->page);
    } else if (page_cut) {
        browser->scroll_to(0, 0);
    }
    if (!pagination && !content.from_id.empty() && !page_cut) {
        if (platform::html::element from = browser->get_element_by_id(content.from_id)) {
            browser->scroll_to(0, 0);
            scroll_document(0, to_screen(element_top_(from)), false);
        }
    }
    // With pagination the cut moves on from the current scroll position, the page's top once
    // go_to_page has run; without it the cut is an absolute place.
    if (page_cut)
        scroll_document(page_cut->x, page_cut->y, bool(pagination));

    const int left_margin = body_margin_(*browser, "left");
    const int top_margin = body_margin_(*browser, "top");
    extent_info extent;
    extent.content_width = to_screen(browser->body_scroll_width() + left_margin);
    extent.content_height = to_screen(browser->body_scroll_height() + top_margin);
    extent.scroll_top = to_screen(browser->scroll_top());
    // The index is clamped as in go_to_page, so the extent describes the page shown: a request for
    // page 7 of three reports index 2.
    if (pagination && !page_list.list.empty()) {
        const int last = static_cast<int>(page_list.list.size()) - 1;
        const page& shown_page = page_list.list[std::clamp(pagination->page, 0, last)];
        extent.scroll_top = shown_page.top;
        extent.content_width = shown_page.width;
        extent.content_height = shown_page.height;
    }
    extent.view_width = p.width;
    extent.view_height = p.height;
    if (const auto& report = std::get<extent_slot>(p.callbacks))
        report(extent);
}

int web_page::zoom_percent() const {
    return browser ? browser->zoom() : 100;
}

int web_page::to_screen(int a) const {
    const int z = zoom_percent();
    if (z == 100)
        return a;
    return static_cast<int>(static_cast<double>(z) * a / 100.0 + 0.5);
}

// Takes screen pixels: at 200 percent a y of 30 scrolls to 15. True means only that the scroll was
// asked for; drawn_rows reads back where it ended.
bool web_page::scroll_document(int x, int y, bool by) {
    if (!browser)
        return false;
    const int z = zoom_percent();
    if (z != 0 && z != 100) {
        const float f = 100.0f / static_cast<float>(z);
        x = static_cast<int>(static_cast<float>(x) * f + 0.5f);
        y = static_cast<int>(static_cast<float>(y) * f + 0.5f);
    }
    if (by)
        browser->scroll_by(x, y);
    else
        browser->scroll_to(x, y);
    return true;
}

} // namespace pui
