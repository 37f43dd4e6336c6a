// Bringing a page into the document: load, show, write and the handlers of
// the document's completion and navigation errors.
#include "layout/web/web_page.h"

#include "core/log/log.h"
#include "layout/web/com_junk.h"
#include "layout/web/page_prefetch.h"
#include "platform/html/common/work_times.h"
#include "platform/html/document/html_document.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/boxes/web_view.h"

#include <stdexcept>

namespace pui {

namespace {

constexpr int url_content = 0;

} // namespace

void web_page::load(const web_box::content& c) {
    const platform::html::work_timer timed(platform::html::work_kind::load);
    navigate_failed = false;
    load_failed = false;
    load_state = 1;
    const bool markers = (mouse_mode & 2) != 0;
    if (c.kind != url_content) {
        prepared = std::make_unique<temp_file>(c.base, c.source, markers);
    } else if (c.source.compare(0, 5, "file:") != 0) {
        blank_state = 1;
        prepared.reset();
        content = c;
        size_for_load_();
        site->navigate(c.source);
        return;
    } else if (!web_box::content::equals(c, content) || !prepared) {
        std::unique_ptr<temp_file> file;
        try {
            file = std::make_unique<temp_file>(file_path_of_url(c.source), markers);
        } catch (const std::runtime_error&) {
            // Discarded: temp_file logged it; the document keeps what it
            // shows and remembers the content that failed.
            load_failed = true;
            failed = c;
            return;
        }
        if (!c.base.empty())
            file->base = c.base;
        prepared = std::move(file);
    }
    // Pages expected after this one are prepared meanwhile, asked for
    // before the page is shown: a box's first page waits for an empty
    // document first, which takes a while on a thread that has laid
    // nothing out yet.
    prepare_expected_after(*this, c);
    show(c);
}

void web_page::show(const web_box::content& c) {
    navigate_failed = false;
    content = c;
    if (blank_state != 0) {
        // The first page, or a URL was shown last: a fresh empty document,
        // into which the page is written once it is complete.
        blank_state = 0;
        site->navigate("about:blank");
        return;
    }
    if (browser->document_element()) {
        load_state = 2;
        write();
    } else {
        site->navigate("about:blank");
    }
}

void web_page::write() {
    if (!prepared)
        return;
    // The page as the document will see it: named by its base, or by the
    // document's own location when it has none. The text ends at its first
    // zero byte.
    const std::string& base = prepared->base;
    const std::string name = base.empty() ? browser->location() : base;
    const std::string& html = prepared->html;
    size_for_load_();
    // A page that is shown gets its pictures decoded while it lays out; a
    // hidden one (a page count) never draws them.
    browser->set_decode_pictures_ahead(primitive.visible);
    // Only a pre-paginated page takes its size from its viewport meta.
    browser->set_fixed_layout(content.fixed_layout);
    site->load_html(html.substr(0, html.find('\0')), name);
}

void web_page::size_for_load_() {
    // The page's style sheet sees the view's size as it loads (media
    // queries); a page shown last may have left the view at its own height.
    if (primitive.width > 0 && primitive.height > 0)
        site->place(primitive.x, primitive.y, primitive.width, primitive.height);
}

void web_page::on_document_complete() {
    if (navigate_failed)
        return;
    if (blank_state == 0 && load_state == 1) {
        load_state = 2;
        write();
        return;
    }
    load_state = 3;
    covered.reset(); // a new layout
    needs_redraw = true;
    if (active)
        primitive.layout->update_all();
    else
        post_tool_repaint(site->host_window());
    const box_variant e = primitive.element();
    const web_box* box = box_(e);
    site->intercept = box && box->active && navigate_handler();
}

void web_page::on_navigate_error(int status) {
    log_line line("pui");
    line << "pui::web_primitive::on_navigate_error"
         << ": " << status;
    line.flush_error();
    navigate_failed = true;
    load_failed = true;
    failed = content;
    const box_variant e = primitive.element();
    if (const web_box* box = box_(e))
        if (const auto& slot = std::get<error_text_slot>(box->attributes.callbacks))
            slot("navigate error: " + std::to_string(status));
}

} // namespace pui
