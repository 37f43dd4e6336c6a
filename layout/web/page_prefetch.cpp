#include "layout/web/page_prefetch.h"

#include "layout/web/com_junk.h"
#include "layout/web/temp_file.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/page_preparer.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace pui {

namespace {

struct expected_pages {
    std::mutex lock;
    std::vector<web_box::content> list;
    // Where the last shown page was found: the next one is looked for
    // from there (a count shows the list in order; a book of thousands of
    // items must not be searched from its start at every load).
    std::size_t shown = 0;
    // The pages before this index were handed to the workers already.
    std::size_t asked = 0;
};

// The index of `c` in `list`, looked for from `from` on and then from the
// start; the list's size when it is not there.
std::size_t find_from_(const std::vector<web_box::content>& list, std::size_t from,
                       const web_box::content& c) {
    for (std::size_t i = from; i < list.size(); ++i)
        if (web_box::content::equals(list[i], c))
            return i;
    for (std::size_t i = 0; i < std::min(from, list.size()); ++i)
        if (web_box::content::equals(list[i], c))
            return i;
    return list.size();
}

expected_pages& expected_() {
    static expected_pages* pages = new expected_pages; // lives to the end
    return *pages;
}

bool is_file_url_(const std::string& url) {
    return url.compare(0, 5, "file:") == 0;
}

// The text and base of `c` as web_page::write gives them to the document
// (the text up to its first zero byte; without a base of its own, the page
// is named `location`); false for pages from the network, which are fetched
// when shown, and for files that cannot be read (the box reports those).
bool inputs_of_(const web_box::content& c, bool markers, const std::string& location,
                platform::html::page_inputs& inputs) {
    std::unique_ptr<temp_file> text;
    if (c.kind != 0) {
        text = std::make_unique<temp_file>(c.base, c.source, markers);
    } else if (is_file_url_(c.source)) {
        try {
            text = std::make_unique<temp_file>(file_path_of_url(c.source), markers);
        } catch (const std::runtime_error&) {
            return false; // Discarded: the box reports the failure when it gets there
        }
        if (!c.base.empty())
            text->base = c.base;
    } else {
        return false;
    }
    inputs.html = text->html.substr(0, text->html.find('\0'));
    inputs.base_url = text->base.empty() ? location : text->base;
    return true;
}

} // namespace

void expect_pages(std::vector<web_box::content> upcoming) {
    const bool none = upcoming.empty();
    {
        expected_pages& e = expected_();
        std::lock_guard<std::mutex> hold(e.lock);
        e.list = std::move(upcoming);
        e.shown = 0;
        e.asked = 0;
    }
    if (none)
        platform::html::drop_prepared_pages();
}

void prepare_expected_after(web_page& page, const web_box::content& shown) {
    // A page not sized yet loads again once it is: nothing is known yet.
    if (page.active || !page.site || !page.browser || page.primitive.width <= 0 ||
        page.primitive.height <= 0)
        return;
    const int threads = platform::html::preparing_threads();
    if (threads == 0)
        return;
    // The documents after the shown one (pages of one document follow each
    // other and share it).
    std::vector<web_box::content> next;
    {
        expected_pages& e = expected_();
        std::lock_guard<std::mutex> hold(e.lock);
        std::size_t i = find_from_(e.list, e.shown, shown);
        if (i == e.list.size())
            return; // not one of them
        e.shown = i;
        int ahead = 0;
        const web_box::content* last = &shown;
        for (++i; i < e.list.size() && ahead < 3 * threads; ++i) {
            const web_box::content& c = e.list[i];
            if (web_box::content::equals(c, *last))
                continue;
            last = &c;
            ++ahead;
            if (i >= e.asked)
                next.push_back(c);
        }
        e.asked = std::max(e.asked, i);
    }
    const bool markers = (page.mouse_mode & 2) != 0;
    for (const web_box::content& c : next) {
        platform::html::page_inputs inputs;
        if (inputs_of_(c, markers, page.browser->location(), inputs)) {
            inputs.host_css = page.site->host_style_sheet_for(c.style);
            inputs.width = page.primitive.width;
            inputs.height = page.primitive.height;
            inputs.zoom = page.browser->zoom();
            inputs.fixed_layout = c.fixed_layout;
            platform::html::prepare_ahead(inputs);
        }
    }
}

void prepare_page(const notus_layout* layout, const page_to_come& page) {
    if (page.width <= 0 || page.height <= 0 || platform::html::preparing_threads() == 0)
        return;
    platform::html::page_inputs inputs;
    // A page without a base is named by the document's own location, which
    // is not known before the box has one.
    if (!inputs_of_(page.content, page.markers, "", inputs) || inputs.base_url.empty())
        return;
    inputs.host_css = com_junk::style_sheet_for(layout, false, true, page.content.style);
    inputs.width = page.width;
    inputs.height = page.height;
    inputs.zoom = page.zoom;
    inputs.fixed_layout = page.content.fixed_layout;
    inputs.decode_pictures = true; // a page to be shown
    platform::html::prepare_ahead(inputs, page.copies);
}

} // namespace pui
