/*
 * Shows a book's table of contents in an overlay and finds the manifest item that a link in it
 * means. The overlay puts a control into its body box; that control makes its browser on the first
 * call of `set`, which must follow the construction, and gives it the navigation page with the
 * landmarks hidden, a style sheet and a base URL. Followed links leave through the navigate
 * callback. find_toc_target turns such a link back into an item and needs the same base URL to
 * match hrefs exactly.
 */
#include "reading/menus/toc.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/xml/writer.h"
#include "documents/epub/anchor_places.h"
#include "documents/pager/page_box.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace vqm::frame {

namespace {

bool starts_with_(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares as unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool is_space_(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The part of the reading order that holds the place `anchor` of the file
// of `file_item`: the file's item, or the last of the items the compiler
// made for places of the file (an href of the file's, "#" and an id) that
// starts at or before it. A link to a place that starts no part of its own
// (inside a section, or where a section starts together with another) thus
// leads to the part that shows it.
const doc::package::item* section_holding_(const doc::package& package,
                                           const doc::package::item& file_item,
                                           const std::string& anchor) {
    // With the "#" in the prefix the file's own item is left out: for "text/ch.xhtml" only hrefs
    // such as "text/ch.xhtml#sec2" are collected.
    const std::string own = file_item.href + "#";
    std::vector<const doc::package::item*> sections;
    for (const auto& item : package.manifest)
        if (item.is_file && starts_with_(item.href, own))
            sections.push_back(&item);
    // Without an anchor or without parts the answer is already known, and the file need not be
    // read.
    if (anchor.empty() || sections.empty())
        return &file_item;
    // A file that cannot be opened gives an empty text. The anchor is then not found and the link
    // leads to the file's item.
    std::ifstream in(applet::item_file_path(package, file_item.href), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto places = applet::find_anchor_places(text);
    const auto target = places.find(anchor);
    if (target == places.end())
        return &file_item;
    const doc::package::item* holding = &file_item;
    std::size_t start = 0;
    // Picks the part with the greatest offset that is not behind the target, whatever the order of
    // the manifest. With parts at 100, 500 and 900 and a target at 600, the one at 500 is taken.
    // If two start at the same offset, the later one in the manifest wins through the >=.
    for (const auto* section : sections) {
        const auto place = places.find(split_url_anchor(section->href).second);
        if (place != places.end() && place->second.offset <= target->second.offset &&
            place->second.offset >= start) {
            holding = section;
            start = place->second.offset;
        }
    }
    return holding;
}

// The page's text and whether it could be had.
bool navigation_page_(const doc::package::nav_info& nav, std::string& page) {
    // nav.document has two meanings: the page's text if is_file is false, otherwise the path of
    // the file to read.
    if (!nav.is_file) {
        page = nav.document;
        return true;
    }
    std::ifstream in(nav.document, std::ios::binary);
    if (!in) {
        log_error_line("vqm::frame::toc_control::set unable to open file: " + nav.document,
                       product_prefix);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    page = text.str();
    return true;
}

} // namespace

std::string toc_style_sheet() {
    return string_table::lookup("style:toc_list",
                                "ul {list-style-type:square;} ol {list-style-type:square;}");
}

std::string no_toc_text() {
    return string_table::lookup("content:no_toc",
                                "This book or document does not have Table of Contents");
}

std::string toc_base_url(const doc::package& package, const std::string& store_folder) {
    const std::string& folder =
        package.nav.base_folder.empty() ? store_folder : package.nav.base_folder;
    // The closing slash makes relative links resolve inside the folder. It also lets
    // find_toc_target cut the base off a link and be left with a bare href such as "1.xhtml".
    return file_url_from_path(folder) + "/";
}

std::string hide_landmarks(const std::string& page, const std::string& landmarks_id) {
    if (landmarks_id.empty())
        return page;
    // An attribute `id` with exactly that value: a blank before "id", then
    // "=", blanks allowed around it, and the value in matching quotes. The
    // same text inside another attribute (a link to "#landmarks") or in the
    // page's text does not count.
    for (std::size_t at = page.find("id"); at != std::string::npos; at = page.find("id", at + 1)) {
        // The test for 0 comes first, as there is no character before the start of the page to
        // look at.
        if (at == 0 || !is_space_(page[at - 1]))
            continue;
        std::size_t i = at + 2;
        while (i < page.size() && is_space_(page[i]))
            ++i;
        if (i >= page.size() || page[i] != '=')
            continue;
        ++i;
        while (i < page.size() && is_space_(page[i]))
            ++i;
        if (i >= page.size() || (page[i] != '"' && page[i] != '\''))
            continue;
        const char quote = page[i];
        const std::size_t value = i + 1;
        // `value` is at most page.size(), a position compare still accepts; at the very end it
        // compares an empty rest and fails.
        if (page.compare(value, landmarks_id.size(), landmarks_id) != 0)
            continue;
        // The quote must follow directly, or the id "guide" would also match the attribute
        // id="guides".
        const std::size_t close = value + landmarks_id.size();
        if (close >= page.size() || page[close] != quote)
            continue;
        std::string hidden = page;
        // Inserted behind the closing quote, so id="guide" becomes id="guide"
        // style="display:none;". Only the first match is changed.
        hidden.insert(close + 1, " style=\"display:none;\"");
        return hidden;
    }
    return page;
}

const doc::package::item* find_toc_target(const doc::package& package, const std::string& base_url,
                                          const std::string& url) {
    // An event link names the item by its id, as in "#event?act_=goto&id_=c11". If the id is
    // missing or unknown, the steps below still get their turn.
    if (url.find("#event") != std::string::npos) {
        const query_map query = parse_url_query(url);
        if (const auto id = query.find("id_"); id != query.end())
            if (const auto* item = package.find_item(id->second))
                return item;
    }
    if (!base_url.empty() && starts_with_(url, base_url)) {
        const std::string rest = url.substr(base_url.size());
        // The exact href comes first, so that an item made for a place, such as
        // "text/ch.xhtml#sec2", is found without reading the file.
        for (const auto& item : package.manifest)
            if (item.is_file && item.href == rest)
                return &item;
        // The link's path, without its fragment, as the file is named.
        const std::string path = percent_decode(rest.substr(0, rest.find('#')));
        // Both sides are decoded, so a link with "a%20b.xhtml" finds the href "a b.xhtml" and the
        // reverse. The fragment, cut off for this comparison, then selects the part within the
        // file.
        for (const auto& item : package.manifest)
            if (item.is_file && percent_decode(item.href) == path)
                return section_holding_(package, item, split_url_anchor(rest).second);
    }
    // The search below only looks for an href somewhere in the link, which would be too loose for
    // web addresses.
    if (!starts_with_(url, "file:"))
        return nullptr;
    // The longest href the link holds: "11.xhtml" wins over "1.xhtml".
    const std::string decoded = percent_decode(url);
    const doc::package::item* best = nullptr;
    for (const auto& item : package.manifest) {
        if (!item.is_file || item.href.empty())
            continue;
        // An href must be longer than the best so far to replace it, so among equally long ones
        // the first in the manifest stays.
        if (best && item.href.size() <= best->href.size())
            continue;
        // The link is tried as it is and decoded, since either the link or the href may be
        // percent-encoded.
        if (url.find(item.href) != std::string::npos ||
            decoded.find(percent_decode(item.href)) != std::string::npos)
            best = &item;
    }
    return best;
}

// ---- toc_control ----

toc_control::toc_control(const std::string& frame_name, pui::navigate_callback navigate,
                         vqm::central* ctl, tb::aqueue& parent, bat::update_callback updater,
                         jj::xml::layout_pointer layout, jj::xml::layout_pointer body)
    : active(nullptr, "toc", parent, std::move(updater), frame_name, std::move(layout),
             std::move(body)),
      controller(ctl), on_navigate(std::move(navigate)) {
    // A missing box is only logged and the control still exists; `set` looks for its own box,
    // "browser".
    if (!bat::bc::find_box(element, "html"))
        log_error_line("vqm::frame::toc_control::toc_control", product_prefix);
}

toc_control::~toc_control() {
    // The browser's callbacks use this object, so it goes first, while the other members still
    // exist.
    view.reset();
    on_navigate = nullptr;
}

// Can be called again for another package: the browser is kept and only its content changes.
// Without a "browser" box nothing is shown.
void toc_control::set(const doc::package& package) {
    if (!view) {
        const auto box = bat::bc::find_box(element, "browser");
        if (!box)
            return;
        view = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                // The destructor empties on_navigate, so it is tested before each call.
                if (on_navigate)
                    on_navigate(url, fields);
            },
            nullptr, false, box, nullptr);
        if (view->page) {
            const auto html_box = view->page->node;
            view->set_on_selection(
                [this, html_box](const pui::selection& s) { on_selection(html_box, s); });
        }
    }
    if (package.nav.document.empty()) {
        log_error_line("vqm::frame::toc_control::set: title=" +
                           doc::package::get_main_title(package),
                       product_prefix);
        std::string text;
        // The message comes from the string table as plain text and is put into markup, so
        // characters such as "<" and "&" have to be escaped.
        jj::xml::escape_text(no_toc_text(), text);
        view->set_html("<body class=\"toc_body\"><p class=\"no_toc\">" + text + "</p></body>", "",
                       {});
        return;
    }
    std::string page;
    // The failure has already been logged. The browser is left with the content it had.
    if (!navigation_page_(package.nav, page))
        return;
    page = hide_landmarks(page, package.nav.landmarks_id);

    std::string store;
    // The store is asked only if the navigation has no folder of its own. If that throws, the
    // error is logged, `store` stays empty and the page is shown all the same.
    if (package.nav.base_folder.empty() && controller) {
        try {
            if (user_store* data = controller->store())
                store = data->store_folder();
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::toc_control::set: ") + e.what(),
                           product_prefix);
        }
    }
    pui::web_box::content content;
    content.kind = 1;
    content.source = std::move(page);
    content.style = toc_style_sheet();
    content.base = toc_base_url(package, store);
    view->status_control.reset();
    if (view->page) {
        view->page->set_content("", content, std::nullopt);
        view->update();
    }
}

// ---- toc ----

toc::toc(vqm::central* ctl, const std::string& frame_name, const std::string& definition_id,
         close_callback close, pui::navigate_callback navigate, bat::update_callback updater,
         jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node)
    : document(std::move(close), std::move(updater), ctl, frame_name, definition_id,
               std::move(layout), std::move(owner_node)) {
    // Without a body box there is no "toc_control" child, so code that looks it up must allow for
    // its absence.
    const auto body = bat::bc::find_box(element, "body");
    if (!body) {
        log_error_line("vqm::frame::toc::toc", product_prefix);
        return;
    }
    children["toc_control"] = std::make_shared<toc_control>("toc_control", std::move(navigate), ctl,
                                                            queue, on_update, model, body);
    bat::bc::set_visible(true, body);
}

} // namespace vqm::frame
