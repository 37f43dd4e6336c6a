/*
 * Turns a manifest item into the content a web box shows, and the box's page report into the
 * record kept for the item. An href is split at its anchor: the file part becomes a path confined
 * to one root folder, and the anchors mark where the content starts and stops. The wait scale and
 * the pause total are shared by the whole process and held in atomics, so threads use them without
 * a lock.
 */
#include "documents/pager/page_box.h"

#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/xml/namespaces.h"
#include "core/xml/writer.h"
#include "documents/epub/book_path.h"
#include "platform/html/common/page_files.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>

namespace vqm::applet {

namespace {

constexpr int url_content = 0;
constexpr int text_content = 1;

std::atomic<double> wait_scale{1.0};
std::atomic<std::int64_t> pauses_made{0};

} // namespace

std::string page_box_description(const std::string& id, std::int32_t width, std::int32_t height,
                                 bool visible) {
    std::string quoted_id;
    // A quote or ampersand in the id would break the attribute and keep the description from
    // parsing, so the id is escaped first.
    jj::xml::escape_attribute(id, quoted_id);
    std::ostringstream out;
    // Each corner takes one coordinate from the parent and one from the box itself: the parent
    // fixes the left and top edges, and the pixel height and width then place the bottom and right
    // ones.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        << "<box type=\"web\" id=\"" << quoted_id << "\" xmlns=\"" << bcf_namespace << "\">"
        << "<crop>no</crop><visible>" << (visible ? "yes" : "no") << "</visible>"
        << "<mouse>disable</mouse><corners>"
        << "<point name=\"bottom-left\"><x ref=\"parent:left\">0.1</x>"
        << "<y ref=\"self\" units=\"px\">" << height << "</y></point>"
        << "<point name=\"top-right\"><x ref=\"self\" units=\"px\">" << width << "</x>"
        << "<y ref=\"parent:top\">0</y></point></corners></box>";
    return out.str();
}

jj::xml::layout_pointer parse_page_box(const std::string& description) {
    std::istringstream in(description);
    return jj::xml::parse_layout(in, "vqm");
}

std::string item_file_path(const doc::package& package, const std::string& file_part) {
    // The package's folder relative to the book's root; a package that does
    // not say where its book lies is confined to its own folder.
    std::string root = package.book_root;
    std::string relative_base;
    const std::string& folder = package.base_folder;
    // With root /b/book and folder /b/book/OPS the relative base is OPS. The slash test keeps
    // /b/bookmarks from passing as a folder inside /b/book. A folder equal to the root keeps the
    // root and an empty base.
    if (!root.empty() && folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
        folder[root.size()] == '/')
        relative_base = folder.substr(root.size() + 1);
    else if (root.empty() || folder != root)
        root = folder;
    // Every page of the book is made from a path made here: its pages read
    // files inside the book only from now on.
    platform::html::keep_pages_inside(root);
    return doc::resolve_book_path(root, relative_base, file_part);
}

pui::web_box::content item_content(const doc::package& package, const doc::package::item& item,
                                   const std::string& file_path, const std::string& end_anchor) {
    pui::web_box::content c;
    if (item.is_file) {
        c.kind = url_content;
        c.source = file_url_from_path(file_path);
        c.from_id = split_url_anchor(item.href).second;
        c.to_id = end_anchor;
    } else {
        // A made page has no file: its href holds the page text itself, and the package's folder
        // travels with it in the style field.
        c.kind = text_content;
        c.source = item.href;
        c.style = package.base_folder + "/";
    }
    c.fixed_layout = (item.properties & doc::package::pre_paginated) != 0;
    return c;
}

std::string end_anchor_before(const doc::package::item& item, const doc::package::item* next) {
    if (!next)
        return {};
    // An item one.xhtml#a followed by one.xhtml#b ends at b; followed by two.xhtml#b it gets no
    // end anchor, because b lies in another file.
    const auto own = split_url_anchor(item.href);
    const auto following = split_url_anchor(next->href);
    return following.first == own.first ? following.second : std::string();
}

std::string spine_end_anchor(const doc::package& package, std::size_t k) {
    const doc::package::item* item =
        k < package.spine.size() ? package.find_item(package.spine[k].idref) : nullptr;
    if (!item || !item->is_file)
        return {};
    // The first linear entry after k decides alone. If it has no manifest item or is a made page,
    // the answer is empty and later entries are not tried.
    for (std::size_t j = k + 1; j < package.spine.size(); ++j)
        if (package.spine[j].linear) {
            const doc::package::item* next = package.find_item(package.spine[j].idref);
            return next && next->is_file ? end_anchor_before(*item, next) : std::string();
        }
    return {};
}

std::int32_t item_volume(const pui::pagination_count& report, std::int32_t page_view_size) {
    // This guard prevents a division by zero, and keeps negative sides from turning into huge
    // unsigned values in the casts below.
    if (page_view_size <= 0 || report.width <= 0 || report.height <= 0)
        return 0;
    const std::uint64_t area =
        static_cast<std::uint64_t>(report.width) * static_cast<std::uint64_t>(report.height);
    const std::uint64_t volume = area / static_cast<std::uint64_t>(page_view_size);
    // A 100000 by 50000 report has an area of 5000000000, too big for 32 bits; with a page view
    // size of 2 the volume is 2500000000 and is held to 2147483647.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(volume > largest ? largest : volume);
}

user_store::page_info page_info_of(const pui::pagination_count& report,
                                   std::int32_t page_view_size) {
    user_store::page_info info;
    info.pagenum = report.pages;
    info.page_height = report.height;
    info.item_volume = item_volume(report, page_view_size);
    return info;
}

void set_page_wait_scale(double scale) {
    wait_scale.store(scale < 0 ? 0.0 : scale);
}

std::int64_t scaled_page_wait(std::int64_t ms) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(ms) * wait_scale.load()));
}

void add_page_pause(std::int64_t ms) {
    pauses_made += ms;
}

std::int64_t page_pauses_ms() {
    return pauses_made.load();
}

void reset_page_pauses() {
    pauses_made = 0;
}

} // namespace vqm::applet
