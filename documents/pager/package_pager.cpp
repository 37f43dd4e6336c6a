#include "documents/pager/package_pager.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "layout/web/page_prefetch.h"
#include "platform/win/heap.h"

#include <sys/stat.h>

namespace vqm::applet {

namespace {

void log_info_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_info();
}

void log_error_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_error();
}

bool is_regular_file_(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

package_pager::package_pager(const page_box& b, float z, proxy_type dom, std::string extra_style,
                             std::int32_t pvs, std::int32_t pause, const callbacks& given,
                             const doc::package& p)
    : page_box_applet(p, b, z, std::move(dom), std::move(extra_style)), page_view_size(pvs),
      delay(pause), results(given) {
    log_info_("vqm::applet::package_pager::package_pager", name);
    thread->post([this] { run(); });
}

package_pager::~package_pager() {
    log_info_("vqm::applet::package_pager::~package_pager", name);
}

void package_pager::run() {
    const std::string id = read_box_id_();
    if (id.empty())
        return;
    // The box is laid out and counted but never drawn: nothing of the
    // counted pages reaches the screen, only the frame's own look.
    if (!build_box_(id, false)) {
        log_error_("vqm::applet::package_pager::run", "no page box, id=" + id);
        return;
    }
    // The web layer may prepare the items' documents ahead while it lays
    // out the ones before; the expectation ends with the count.
    std::vector<pui::web_box::content> upcoming;
    for (std::size_t k = 0; k < package.spine.size(); ++k) {
        pui::web_box::content c;
        if (content_of_(k, c))
            upcoming.push_back(std::move(c));
    }
    pui::expect_pages(std::move(upcoming));
    struct expectation_end {
        ~expectation_end() {
            pui::expect_pages({});
            // The memory the threads that laid the items out left free goes
            // back to the system once the count ends.
            platform::win::release_free_memory();
        }
    } ends;
    for (std::size_t k = 0; k < package.spine.size(); ++k)
        if (!count_item_(k))
            return;
    results.on_completed();
}

bool package_pager::content_of_(std::size_t k, pui::web_box::content& out) const {
    const doc::package::itemref& entry = package.spine[k];
    const doc::package::item* item = entry.linear ? package.find_item(entry.idref) : nullptr;
    if (!item)
        return false;
    std::string file;
    if (item->is_file) {
        file = item_file_path(package, split_url_anchor(item->href).first);
        if (!is_regular_file_(file))
            return false;
    }
    out = item_content(package, *item, file, spine_end_anchor(package, k));
    return true;
}

bool package_pager::count_item_(std::size_t k) {
    const doc::package::itemref& entry = package.spine[k];
    const doc::package::item* item = entry.linear ? package.find_item(entry.idref) : nullptr;
    if (!item)
        return true;

    user_store::page_info pages;
    pui::web_box::content content;
    if (!content_of_(k, content)) {
        // A page that cannot load may never report: the item has no pages.
        log_error_("vqm::applet::package_pager::count_item_",
                   "no item file, id=" + item->id + ", href=" + item->href);
    } else {
        pui::pagination_info::pagination request;
        request.request = true;
        set_item_(content, request);
        if (!count_pages_())
            return false;
        pages = page_info_of(report, page_view_size);
    }

    results.on_item_pages(entry.idref, pages);
    if (!trimmed) {
        // Once the first item is counted, the frame's own pictures are drawn
        // in the memory the opened book left free, and what is still free
        // goes back to the system before the items' documents fill the
        // heap: the count's peak is then what the count holds.
        trimmed = true;
        platform::win::release_free_memory();
    }
    if (!wait_(delay == 0 ? default_delay_ms : delay))
        return false;
    results.on_progress(
        static_cast<float>(static_cast<double>(k) / static_cast<double>(package.spine.size())));
    return true;
}

bool package_pager::count_pages_() {
    for (std::int32_t limit = first_limit;;) {
        request_().page = limit;
        if (!lay_out_(results.on_changed))
            return false;
        if (report.pages < limit)
            return true;
        // More pages than asked for: the box keeps what it cut, and the next
        // request continues from there.
        request_() = pui::pagination_info::pagination();
        std::get<bat::node_state::pagination_slot>(tree->tag.callbacks) = nullptr;
        if (!assign_(results.on_changed))
            return false;
        if (!wait_(retry_pause_ms))
            return false;
        limit += limit_step;
        if (limit >= limit_bound)
            return true;
    }
}

} // namespace vqm::applet
