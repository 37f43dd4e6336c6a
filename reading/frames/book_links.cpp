// Links followed in the reading frame's pages, and the book's forum.
//
// A link to a place in the book goes to the page finder, which lays the
// target's chapter out in the hidden box "html_page_finder" and reports the
// page of the link's anchor; the frame then shows that page. A link that
// leaves the book opens in the desktop's browser or mail program, but only
// when it is an http, https or mailto address: the book is unpacked below
// the user's data folder, and a book must not get the desktop to start a
// file it ships, nor run a script. Links that lead nowhere are logged, the
// reader is told so, and the page stays.
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_finder.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/frames/book_frame.h"
#include "reading/notes/view_note.h"
#include "shell/controller/central.h"
#include "shell/workspace/community_screens.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vqm::frame {

void book::on_page_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    static const char* const function = "vqm::frame::book::on_page_navigate";
    page_finder.reset();
    if (!document || !document->locator || !position)
        return;
    const std::string base = file_url_from_path(document->package.base_folder) + "/";
    if (url.compare(0, base.size(), base) != 0) {
        open_external_link(url, function);
        return;
    }
    const std::string link = url_unescape(url.substr(base.size()));

    std::int32_t pvs = 0;
    if (!controller->find_page_view_size(pvs, position->zoom))
        pvs = 0;
    const auto formats = page_formats();
    if (formats.empty())
        return;
    const auto format = std::find_if(formats.begin(), formats.end(), [this](const auto& f) {
        return static_cast<std::int32_t>(f.style) == position->style;
    });
    const auto box = bat::bc::find_box(element, "html_page_finder");
    if (format == formats.end() || !box) {
        log_error_line(std::string(function) + ": no page to find " + link + " on", product_prefix);
        return;
    }

    applet::page_finder::callbacks results;
    results.on_found = bat::post_callback<void(const std::string&, std::int32_t)>(
        queue_reference(), [this, url](const std::string& item_id, std::int32_t page) {
            on_page_found(url, item_id, page);
        });
    results.on_changed = bat::post_callback<void()>(queue_reference(), [this] { refresh(false); });
    bat::bc::set_visible(false, box);
    bat::applet::layout_dom_proxy proxy;
    proxy.queue = &queue;
    proxy.root = box;
    log_info_line(std::string(function) + ": " + link, product_prefix);
    page_finder = bat::applet::make<applet::page_finder>(
        document->package,
        applet::page_box{static_cast<std::int32_t>(format->style), format->width, format->height},
        static_cast<float>(position->zoom) / 100.0f, proxy, std::string(), results, link);
}

void book::on_page_found(const std::string& url, const std::string& item_id, std::int32_t page) {
    static const char* const function = "vqm::frame::book::on_page_found";
    page_finder.reset();
    if (item_id.empty()) {
        // Not a place in the book: the page stays.
        log_error_line(std::string(function) + ": not found: " + url, product_prefix);
        show_link_not_found();
        return;
    }
    if (!document || !document->locator || !position)
        return;
    const doc::package::item* item = document->package.find_item(item_id);
    if (!item)
        return;
    position_type p = *position;
    p.item_id = item_id;
    p.chapter_title = item->title;
    p.page = page;
    if (!document->locator->normalize(p))
        return;
    queue.post([this, p] { show_location(p); });
}

void book::show_link_not_found() {
    message_box_simple(
        string_table::lookup("msg:link_not_found", "This link leads to no place in the book."),
        {-1.0f, -1.0f});
}

forum_frame* book::open_forum() {
    log_info_line("vqm::frame::book::open_forum", product_prefix);
    if (!controller->signed_in()) {
        if (controller->workspace)
            controller->workspace->show_message(comments_refused_text(*controller));
        return nullptr;
    }
    remove_child("book_forum");
    if (!document)
        return nullptr;
    forum_params p;
    // The forum covers the pages: it goes beside the frame's element, which
    // is left out of the layout while the forum is open.
    p.place = {"book_forum",
               "forum",
               controller,
               on_update,
               [this] { queue.post([this] { on_close_and_show("book_forum"); }); },
               model,
               owner ? owner : element};
    p.books.push_back(
        {document->docid, {document->get_title(), document->get_author(), document->get_type()}});
    p.open_location = [this](hicl::item_pointer message, hicl::item_pointer location) {
        queue.post([this, message, location] { on_forum_location(message, location); });
    };
    std::shared_ptr<forum_frame> forum;
    try {
        forum = forum_registry::make(p);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book::open_forum: ") + e.what(), product_prefix);
        return nullptr;
    }
    if (!forum) {
        log_info_line("vqm::frame::book::open_forum: no forums here", product_prefix);
        return nullptr;
    }
    forum_frame* made = forum.get();
    children["book_forum"] = std::move(forum);
    active::exclude(true);
    refresh(model != nullptr);
    return made;
}

void book::on_post_comment(const position_type& p, const pui::selection& selection) {
    log_info_line("vqm::frame::book::on_post_comment", product_prefix);
    forum_frame* forum = open_forum();
    if (!forum)
        return;
    std::string chapter = p.chapter_title;
    if (const doc::package::item* item = document->package.find_item(p.item_id))
        chapter = item->title;
    forum->make_comment(selection, document->docid, p, chapter);
}

void book::on_forum_location(const hicl::item_pointer& message,
                             const hicl::item_pointer& location) {
    const hicl::item::value* docid = nullptr;
    if (message)
        if (const auto it = message->values.find("docid"); it != message->values.end())
            docid = &it->second;
    if (docid && document && hicl::item::value::text(docid) == document->docid) {
        on_close_and_show("book_forum");
        if (location)
            on_goto_note_pos(location);
        return;
    }
    if (open_document)
        queue.post([open = open_document, message, location] { open(message, location); });
}

} // namespace vqm::frame
