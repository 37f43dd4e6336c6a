#include "layout/web/page_prefetch.h"

#include "layout/web/com_junk.h"
#include "layout/web/temp_file.h"
#include "layout/web/web_page.h"
#include "platform/html/html_document.h"
#include "platform/html/page_preparer.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace pui {

namespace {

struct expected_pages {
    std::mutex lock;
    std::vector<web_box::content> list;
    std::vector<web_box::content> asked; // handed to the workers already
};

expected_pages& expected_() {
    static expected_pages* pages = new expected_pages; // lives to the end
    return *pages;
}

bool is_file_url_(const std::string& url) {
    return url.compare(0, 5, "file:") == 0;
}

} // namespace

void expect_pages(std::vector<web_box::content> upcoming) {
    const bool none = upcoming.empty();
    {
        expected_pages& e = expected_();
        std::lock_guard<std::mutex> hold(e.lock);
        e.list = std::move(upcoming);
        e.asked.clear();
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
        std::size_t i = 0;
        while (i < e.list.size() && !web_box::content::equals(e.list[i], shown))
            ++i;
        const auto asked_already = [&e](const web_box::content& c) {
            for (const auto& a : e.asked)
                if (web_box::content::equals(a, c))
                    return true;
            return false;
        };
        int ahead = 0;
        web_box::content last = shown;
        for (++i; i < e.list.size() && ahead < 3 * threads; ++i) {
            const web_box::content& c = e.list[i];
            if (web_box::content::equals(c, last))
                continue;
            last = c;
            ++ahead;
            if (!asked_already(c)) {
                next.push_back(c);
                e.asked.push_back(c);
            }
        }
    }
    const bool markers = (page.mouse_mode & 2) != 0;
    for (const web_box::content& c : next) {
        std::unique_ptr<temp_file> text;
        if (c.kind != 0) {
            text = std::make_unique<temp_file>(c.base, c.source, markers);
        } else if (is_file_url_(c.source)) {
            try {
                text = std::make_unique<temp_file>(file_path_of_url(c.source), markers);
            } catch (const std::runtime_error&) {
                continue; // Discarded: the box reports the failure when it gets there
            }
            if (!c.base.empty())
                text->base = c.base;
        } else {
            continue; // pages from the network are fetched when shown
        }
        // As web_page::write gives it to the document.
        platform::html::page_inputs inputs;
        inputs.html = text->html.substr(0, text->html.find('\0'));
        inputs.base_url = text->base.empty() ? page.browser->location() : text->base;
        inputs.host_css = page.site->host_style_sheet_for(c.style);
        inputs.width = page.primitive.width;
        inputs.height = page.primitive.height;
        inputs.zoom = page.browser->zoom();
        platform::html::prepare_ahead(inputs);
    }
}

} // namespace pui
