/*
 * Shows either the page number or the bookmark entry for the current position, and creates and
 * removes bookmarks. show_position decides between the two and is run again after each change to
 * the document's bookmarks made here, so the display follows from the document and the stored
 * position. A press on the number's link arrives in on_navigate, which adds a bookmark if the page
 * number is exact and otherwise opens the question through ask_count. The answer goes to
 * on_ask_count, which may start the counting but does not add the bookmark itself.
 */
#include "reading/bookmarks/page_gadget_pagenum.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/mouse_params.h"
#include "core/text/string_table.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/bookmarks/bookmark.h"
#include "shell/controller/central.h"
#include "shell/frames/message_popup.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vqm::frame {

namespace {

const char* const bookmark_name = "bookmark";
const char* const ask_count_name = "ask_count";

jj::xml::layout_pointer page_num_box_(const page_gadget_pagenum::init& r) {
    return bat::bc::find_box(r.gadget_box, "page_num");
}

} // namespace

const page_gadget_pagenum::colour_pair page_gadget_pagenum::colours[5] = {
    {"#0089ec", "#ffffff"}, {"#f5ff78", "#000000"}, {"#ff24b6", "#ffffff"},
    {"#abe364", "#000000"}, {"#fa9d1c", "#ffffff"},
};

// The remainder keeps the value within 0..32767 on platforms where rand() can return more, as
// colour_index expects.
std::function<int()> page_gadget_pagenum::random_source = [] { return std::rand() % 32768; };

int page_gadget_pagenum::colour_index(int random_value) {
    // Scales the value to the five rows of the table: 0 gives 0, and 10000 gives about 1.53, cut
    // to 1. The factor and the clamp below must change together with the table's size.
    const int index =
        static_cast<int>(static_cast<double>(random_value) / static_cast<double>(random_max) * 5.0);
    // The largest value would give 5, one past the table.
    return std::clamp(index, 0, 4);
}

page_gadget_pagenum::page_gadget_pagenum(const init& r, bat::update_callback updater)
    : active(active_for_node, nullptr, r.controller->central_queue(), std::move(updater), r.model,
             page_num_box_(r)),
      record(r) {
    log_info_line("vqm::frame::page_gadget_pagenum::page_gadget_pagenum", product_prefix);
}

page_gadget_pagenum::~page_gadget_pagenum() {
    log_info_line("vqm::frame::page_gadget_pagenum::~page_gadget_pagenum", product_prefix);
    // The control's callback captures this gadget, so the control is dropped before anything else.
    html.reset();
    position.reset();
}

std::int32_t page_gadget_pagenum::page_number(const position_type& p, bool& estimated) const {
    // Set before the early return, so callers can read the flag even when the result is -1.
    estimated = false;
    if (p.item_id.empty() || !record.document || !record.document->locator)
        return -1;
    return record.document->locator->get_page_number(p, &estimated);
}

void page_gadget_pagenum::show_position(const position_type& p) {
    // The position is kept because links and the removal callback arrive later without one.
    position = std::make_unique<position_type>(p);
    bool estimated = false;
    const std::int32_t page = page_number(p, estimated);
    const auto item =
        record.document ? record.document->find_bookmark(*position_type::make_item(p)) : nullptr;
    const auto box = bat::bc::find_box(element, "html");
    if (item) {
        // Number page and bookmark entry exclude each other, so the number's control is dropped
        // and its box hidden before the entry is made.
        html.reset();
        // The entry takes the number's place.
        if (box)
            bat::bc::set_visible(false, box);
        show_bookmark(page, item);
        return;
    }
    remove_child(bookmark_name);
    std::map<std::string, std::string> params;
    // An estimated number is not shown as if it were exact: it becomes "x", as does an unknown
    // one. A position without an item id gives an empty text.
    if (page != -1 && !estimated)
        params["pagenum"] = std::to_string(page);
    else
        params["pagenum"] = p.item_id.empty() ? "" : "x";
    if (html) {
        html->set_html("", "", params, true);
        refresh(false);
        return;
    }
    if (!box)
        return;
    html = std::make_unique<bat::bc::html>(
        queue, on_update,
        [this](const std::string& url, const std::map<std::string, std::string>& fields) {
            on_navigate(url, fields);
        },
        nullptr, nullptr, nullptr, box);
    html->set_html("", "", params, true);
    // The box may still be hidden from the time a bookmark stood in its place.
    html->set_visible(true);
}

void page_gadget_pagenum::show_bookmark(std::int32_t page, const hicl::item_pointer& item) {
    // The entry is rebuilt on each call, because its item and page number are handed over only at
    // construction.
    remove_child(bookmark_name);
    bookmark::init entry;
    entry.document = record.document;
    entry.item = item;
    entry.right_controls = record.right_controls;
    entry.extra = page == -1 ? std::string() : std::to_string(page);
    // The entry is this gadget's child and posts this callback instead of calling it, since
    // on_remove_bookmark leads to the entry's own removal.
    entry.remove = [this] { on_remove_bookmark(); };
    entry.dialog_parent = record.content_box;
    try {
        children[bookmark_name] = std::make_shared<bookmark>(record.controller, on_update,
                                                             bookmark_name, entry, model, element);
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::frame::page_gadget_pagenum::show_bookmark: " << e.what();
        line.flush_error();
    }
}

void page_gadget_pagenum::on_remove_bookmark() {
    log_info_line("vqm::frame::page_gadget_pagenum::on_remove_bookmark", product_prefix);
    const auto* entry = find_child<const bookmark>(bookmark_name);
    if (!entry)
        return;
    // The document must lose the bookmark before show_position runs, or the lookup there would
    // find it again and rebuild the entry.
    if (record.document && entry->record.item)
        record.document->remove_bookmark(entry->record.item->id);
    // Passed as a copy: show_position replaces `position` and goes on reading its argument, which
    // would otherwise refer to the object just freed.
    if (position)
        show_position(position_type(*position));
}

void page_gadget_pagenum::on_navigate(const std::string& url,
                                      const std::map<std::string, std::string>& fields) {
    log_info_line("vqm::frame::page_gadget_pagenum::on_navigate: url=" + url, product_prefix);
    const auto query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end() || act->second != "set_bookmark")
        return;
    if (!position || position->item_id.empty() || !record.document || !record.document->locator)
        return;
    bool estimated = false;
    const std::int32_t page = page_number(*position, estimated);
    // A bookmark is set only on an exact page. An unknown or estimated number leads to the
    // question instead, and so does a missing page count for this style and volume below.
    if (page == -1 || estimated) {
        ask_count(fields);
        return;
    }
    if (record.document->locator->get_page_count(position->style, position->volume) == -1) {
        ask_count(fields);
        return;
    }
    hicl::item::values_type values;
    values["label"] =
        hicl::item::value(string_table::find("content:bookmark_label").value_or("bookmark"));
    // An empty random source counts as 0 and so picks the first pair. Background and text come
    // from the same row, which keeps them matched.
    const auto& pair = colours[colour_index(random_source ? random_source() : 0)];
    values["bkg_color"] = hicl::item::value(pair.background);
    values["txt_color"] = hicl::item::value(pair.text);
    values["image"] = hicl::item::value(bookmark_image);
    record.document->add_bookmark(*position_type::make_item(*position), values);
    // The new bookmark is now in the document, so this call swaps the number for the entry. The
    // copy is needed for the same reason as in on_remove_bookmark.
    show_position(position_type(*position));
}

void page_gadget_pagenum::ask_count(const std::map<std::string, std::string>& fields) {
    // One question at a time: further presses are ignored until on_ask_count removes the child.
    if (find_child(ask_count_name))
        return;
    std::int32_t screen_x = 0, screen_y = 0;
    pui::world_point at{0.f, 0.f};
    // The pointer's place comes with the link's fields; without it the question has nowhere to
    // open and is dropped.
    if (!read_mouse_params(fields, screen_x, screen_y, at.x, at.y))
        return;
    const auto box = bat::bc::find_box(element, "html");
    if (!box)
        return;
    main_window* window = record.controller;
    const auto root = window->root_node();
    // The point is relative to the html box, while the message is placed under the root node, so
    // it is converted first.
    at = window->map_to_window(box->tag.id, root ? root->tag.id : std::string(), at);
    message::params question;
    question.text = string_table::lookup("msg:ask_count_pages", "Count the book pages first time?");
    question.flags = message::confirmation_kind;
    question.on_result = [this](const std::string& answer) { on_ask_count(answer); };
    try {
        auto box_frame =
            std::make_shared<message>(window, queue, on_update, model, root, question, at);
        box_frame->anchor_node = box;
        // Stored under its name before the text is shown, so that an answer finds the child to
        // remove.
        children[ask_count_name] = box_frame;
        box_frame->show_text();
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::frame::page_gadget_pagenum::ask_count: " << e.what();
        line.flush_error();
    }
}

void page_gadget_pagenum::on_ask_count(const std::string& answer) {
    remove_child(ask_count_name);
    // Any answer but "ok" just closes the question. The earlier press is not remembered, so after
    // counting the reader has to press the link again.
    if (answer == "ok" && record.count_pages)
        queue.post(record.count_pages);
    // The message hung under the root node, so the root is what has to be redrawn once it is gone.
    if (on_update)
        on_update(bat::update_info{record.controller->root_node()});
}

} // namespace vqm::frame
