/*
 * Finds the item and page a book link leads to. The manifest and spine are first narrowed to the
 * item whose href is the link, or to a few fragments of the link's file around its anchor. An
 * exact match is answered without any layout; otherwise the fragments are laid out one by one in a
 * hidden box until a report places the anchor. An empty id with page 0 tells the frame that
 * nothing was found, while a job stopped during a layout posts no result.
 */
#include "documents/pager/page_finder.h"

#include "core/log/log.h"
#include "core/net/url_text.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace vqm::applet {

namespace {

const char* const select_name = "vqm::applet::page_finder::select_subset";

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

// The whole file; false when it cannot be opened.
bool read_whole_(const std::string& path, std::string& text) {
    if (path.empty())
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

std::string quoted_(const std::string& anchor) {
    // The quotes make the whole attribute value match: a search for s1 does not stop at s10.
    return "\"" + anchor + "\"";
}

} // namespace

page_finder::page_finder(const doc::package& p, const page_box& b, float z, proxy_type dom,
                         std::string extra_style, const callbacks& given, std::string link)
    : page_box_applet(p, b, z, std::move(dom), std::move(extra_style)), results(given),
      target(std::move(link)) {
    // The link is split before run is posted, because the job's thread reads both parts.
    const auto parts = split_url_anchor(target);
    target_file = parts.first;
    target_anchor = parts.second;
    log_info_("vqm::applet::page_finder::page_finder", name);
    thread->post([this] { run(); });
}

page_finder::~page_finder() {
    log_info_("vqm::applet::page_finder::~page_finder", name);
}

std::vector<doc::package::item> page_finder::select_subset() const {
    // The whole href is compared, anchor included, and the manifest is searched rather than the
    // spine, so an item that is not linear can match too.
    for (const auto& item : package.manifest)
        if (item.href == target)
            return {item};

    // Candidates keep the spine's order, which the anchor scan below relies on.
    std::vector<doc::package::item> candidates;
    for (const auto& entry : package.spine) {
        if (!entry.linear)
            continue;
        const doc::package::item* item = package.find_item(entry.idref);
        if (item && item->is_file && split_url_anchor(item->href).first == target_file)
            candidates.push_back(*item);
    }
    const std::string about = "file=" + target_file + ": anchor=" + target_anchor;
    if (candidates.empty()) {
        log_error_(select_name, "no items, " + about);
        return {};
    }

    // The file as the book names it, kept inside the book.
    const std::string path = item_file_path(package, target_file);
    std::string text;
    if (!read_whole_(path, text)) {
        // An empty path means the file lies outside the book, so the log names the folder and file
        // part instead.
        const std::string named = path.empty() ? package.base_folder + "/" + target_file : path;
        log_error_(select_name, "path=\"" + named + "\"");
        return {};
    }
    const std::string::size_type t = text.find(quoted_(target_anchor));
    if (t == std::string::npos) {
        log_error_(select_name, "not found, " + about);
        return {};
    }

    // The first fragment whose anchor lies after the target's; the target
    // lies in the fragment before it.
    std::size_t stop = candidates.size() - 1;
    // Each search starts at the last anchor found. With the target at offset 500 and fragment
    // anchors at 100, 400 and 900, the scan passes the first two and stops at index 2. A fragment
    // without an anchor, or whose anchor is not in the text, is skipped and leaves the offset as
    // it was.
    std::string::size_type from = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string anchor = split_url_anchor(candidates[i].href).second;
        if (anchor.empty())
            continue;
        const std::string::size_type o = text.find(quoted_(anchor), from);
        if (o == std::string::npos)
            continue;
        if (o > t) {
            stop = i;
            break;
        }
        from = o;
    }
    // In that example the result starts at index 1, the fragment from 400 to 900. When no anchor
    // follows the target, stop is still the last index and the result starts one before it. Index
    // 0 is handled apart because the unsigned subtraction would wrap.
    const std::size_t first = stop == 0 ? 0 : stop - 1;
    const std::size_t end = std::min(candidates.size(), first + most_items);
    return std::vector<doc::package::item>(candidates.begin() + static_cast<std::ptrdiff_t>(first),
                                           candidates.begin() + static_cast<std::ptrdiff_t>(end));
}

void page_finder::run() {
    const std::string id = read_box_id_();
    if (id.empty()) {
        results.on_found(std::string(), 0);
        return;
    }
    const std::vector<doc::package::item> items = select_subset();
    if (items.empty()) {
        results.on_found(std::string(), 0);
        return;
    }
    // A single item may also be the only fragment of the file, with the target somewhere inside
    // it, so the href is compared before the layout is skipped.
    if (items.size() == 1 && items.front().href == target) {
        results.on_found(items.front().id, 0); // the target is where the item starts
        return;
    }
    if (!build_box_(id, false)) {
        log_error_("vqm::applet::page_finder::run", "no page box, id=" + id);
        results.on_found(std::string(), 0);
        return;
    }

    // The page's selection is emptied before the box shows the items.
    tree->tag.clear_selection = true;
    if (!assign_(results.on_changed))
        return;
    // The flag is lowered with an assignment of its own, so the layouts that follow do not carry
    // it.
    tree->tag.clear_selection = false;
    if (!assign_(results.on_changed))
        return;

    // False means the job was stopped during a layout. The outcome is kept instead of returning,
    // because the box has to be given back in both cases.
    const bool ran = search_(items);
    // The box is given back with the flag set and without a report callback
    // (the last layout's relay leads to a queue that is gone).
    tree->tag.clear_selection = true;
    std::get<bat::node_state::pagination_slot>(tree->tag.callbacks) = nullptr;
    if (ran)
        (void)assign_(results.on_changed); // nothing more to do when it fails
    else
        post_assign_(results.on_changed);
}

bool page_finder::search_(const std::vector<doc::package::item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const doc::package::item& item = items[i];
        // The items here are all file items: a made page can only come from the exact match, which
        // run has already answered.
        const std::string file = item_file_path(package, split_url_anchor(item.href).first);
        const doc::package::item* next = i + 1 < items.size() ? &items[i + 1] : nullptr;
        pui::pagination_info::pagination request;
        request.page = search_page;
        request.anchor = target_anchor;
        // Laid out afresh: the box may still hold this item from the last
        // link followed, and would then never report.
        request.request = true;
        set_item_(item_content(package, item, file, end_anchor_before(item, next)), request);
        if (!lay_out_(results.on_changed))
            return false;
        // The request names search_page together with the anchor, and a lower number in the report
        // is taken as the page of the anchor. Otherwise the next fragment is tried.
        if (report.pages < search_page) {
            results.on_found(item.id, report.pages);
            return true;
        }
    }
    results.on_found(std::string(), 0);
    return true;
}

} // namespace vqm::applet
