/*
 * Turns one stored note into named text fields, shows them in a popup page, and passes clicks in
 * that page on. Small readers pull single values out of the note; note_edit_fields gathers them
 * for the dialog, and note_fields reshapes that map for the viewer. The constructor copies its
 * parameters, sets up the command box, fills the browser pane and shows the popup last. Clicks
 * from both controls meet in on_navigate, which either hands the link to open_external_link or
 * posts a callback of the creator.
 */
#include "reading/notes/view_note.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/time_text.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "windowing/app/ui_call_queue.h"

#include <utility>

namespace vqm::frame {

// Gives null both when the name is absent and when the value holds something other than a string,
// since get_if yields null for another alternative. The pointer leads into the note's own map, so
// it is good only while the note lives and keeps that value.
const std::string* note_value(const hicl::item& note, const char* name) {
    const auto it = note.values.find(name);
    if (it == note.values.end())
        return nullptr;
    return std::get_if<std::string>(&it->second.content);
}

// The chapter sits one level down: "position" holds a nested list, and the title is the
// "item_name" of its first entry. A missing value, an empty list and a null first entry all end in
// null, so callers need one test only.
const std::string* note_chapter_name(const hicl::item& note) {
    const auto it = note.values.find("position");
    const auto list = it != note.values.end() ? it->second.nested() : nullptr;
    if (!list || list->empty() || !list->front())
        return nullptr;
    return note_value(*list->front(), "item_name");
}

// A note created at 10:00 whose text was changed at 12:00 shows 12:00. With no "note" value, or
// one whose change time is unset, it shows 10:00.
std::string note_time(const hicl::item& note) {
    const auto it = note.values.find("note");
    const hicl::time stamp = it != note.values.end() && !it->second.modified.is_not_a_date_time()
                                 ? it->second.modified
                                 : note.created;
    return format_time(to_local_time(stamp));
}

std::string note_placeholder() {
    return string_table::find("content:type_your_note").value_or("");
}

// Absent values leave their key out of the map instead of adding an empty text; only
// "note_placeholder" is set in every case. The stored names differ from the page's, so "doc_title"
// becomes "book_title" here.
std::map<std::string, std::string> note_edit_fields(const hicl::item& note) {
    std::map<std::string, std::string> out;
    out["note_placeholder"] = note_placeholder();
    if (const auto* text = note_value(note, "note"))
        out["note_content"] = *text;
    if (const auto* quote = note_value(note, "quote"))
        out["quote"] = *quote;
    if (const auto* title = note_value(note, "doc_title"))
        out["book_title"] = *title;
    if (const auto* author = note_value(note, "doc_author"))
        out["book_author"] = *author;
    if (const auto* chapter = note_chapter_name(note))
        out["book_chapter"] = *chapter;
    return out;
}

void open_external_link(const std::string& url, const char* caller) {
    if (!is_web_or_mail_url(url)) {
        log_error_line(std::string(caller) + ": link refused: " + url, product_prefix);
        return;
    }
    // The lambda holds its own copy of the address, because the caller's string may be gone when
    // the posted call runs.
    post_ui_call(false, [url] { open_url(url); });
}

std::map<std::string, std::string> view_note::note_fields(const hicl::item& note) {
    // The dialog's fields, with the text under its own name and its time.
    auto out = note_edit_fields(note);
    const auto text = out.find("note_content");
    if (text != out.end()) {
        // Adding keys to a std::map leaves its iterators valid, so `text` can still be read here
        // and erased below after two insertions.
        out["note"] = text->second;
        out["item_time"] = note_time(note);
        out.erase(text);
    }
    return out;
}

// The base takes over `updater` and `layout`, so the body works with the base's `on_update` and
// `element` instead. `p` is copied into note_params, which lets the note and its callbacks outlive
// the caller's object; on_close also goes to the popup base.
view_note::view_note(main_window* controller, tb::aqueue& parent, bat::update_callback updater,
                     jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                     pui::world_point point, const params& p)
    : popup(controller, parent, definition_id, definition_id, std::move(layout), owner_node,
            std::move(updater), p.on_close, nullptr),
      note_params(p), click_point(point) {
    {
        log_line line(product_prefix);
        line << "vqm::frame::view_note::view_note";
        line.flush_debug();
    }
    const auto fields = note_fields(note_params.note);

    if (const auto commands = bat::bc::find_box(element, "command_box")) {
        if (note_params.commands) {
            command_html = std::make_unique<bat::bc::html>(
                queue, on_update,
                [this](const std::string& url, const std::map<std::string, std::string>& f) {
                    on_navigate(url, f);
                },
                nullptr, nullptr, nullptr, commands);
            command_html->set_html("", "", {}, false);
        } else {
            // Without commands the box takes no room.
            if (const auto y = bat::bc::find_corner_coord("top-right", "y", commands))
                set_coord_text(y, "0");
            bat::bc::set_visible(false, commands);
        }
    }

    const auto template_box = bat::bc::find_box(element, "browser_box");
    // The page's markup is the text of the `source` node inside "browser_box". If the box, its
    // source or the "browser" pane is not found, the constructor returns before show, leaving
    // `browser` null; on_selection tests for that.
    const auto source =
        template_box ? template_box->find_child(bat::bc::bcf_name("source")) : nullptr;
    if (!source)
        return;
    const std::string page = source->text();
    const auto pane = bat::bc::find_box(element, "browser");
    if (!pane)
        return;
    browser = std::make_unique<bat::bc::browser>(
        queue, on_update,
        [this](const std::string& url, const std::map<std::string, std::string>& f) {
            on_navigate(url, f);
        },
        nullptr, false, pane, nullptr);
    browser->set_on_selection([this](const pui::selection& s) { on_selection(s); });
    // The note's texts are the reader's own and come synced from other
    // machines: they go into the page escaped, shown as text.
    browser->set_html(page, "", fields, true);
    // owner_node was copied, not moved, into the base because its id is still needed here. The
    // call comes last, when the pane already has its page.
    show(owner_node ? owner_node->tag.id : std::string(), click_point);
}

// Both controls hold lambdas that capture this viewer, so they go first, while its other members
// and the popup base still exist.
view_note::~view_note() {
    command_html.reset();
    browser.reset();
}

// An address without "#event" counts as an outside link. For the rest "act_" picks the callback,
// and an absent or unknown action, or a callback that was not set, does nothing.
void view_note::on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    if (url.find("#event") == std::string::npos) {
        open_external_link(url, "vqm::frame::view_note::on_navigate");
        return;
    }
    const auto query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end())
        return;
    // The posted calls carry copies of the id and the callback, not `this`, so they still work if
    // the viewer is destroyed before they run.
    const std::string id = note_params.note.id;
    if (act->second == "edit") {
        if (note_params.on_edit)
            queue.post([edit = note_params.on_edit, id] { edit(id); });
    } else if (act->second == "remove") {
        if (note_params.on_remove)
            queue.post([remove = note_params.on_remove, id] { remove(id); });
    } else if (act->second == "done") {
        if (note_params.on_close)
            queue.post(note_params.on_close);
    }
}

void view_note::on_selection(const pui::selection& s) {
    // The frames' copy menu: "copy" copies on the UI thread, and any
    // answer clears the note page's highlight.
    if (browser && browser->page)
        active::on_selection(browser->page->node, s);
}

} // namespace vqm::frame
