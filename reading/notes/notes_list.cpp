/*
 * Shows the notes of one book as a single page, grouped by chapter, and carries out the links on
 * it. The constructor makes the browser pane and sends the read of the notes file; the reply fills
 * `items`, and `show_notes` turns `items` into the page. A link comes back through `on_navigate`,
 * which takes an action and a note id from the url and hands the id to the goto, edit or delete
 * handler. Edits and deletions change both `items` and the book's notes by the same id, then the
 * page is built anew from `items`.
 */
#include "reading/notes/notes_list.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/layout_lookup.h"
#include "reading/notes/view_note.h"
#include "shell/controller/central.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace vqm::frame {

namespace {

// Serves as the dialog's frame name and as its key in `children`, so opening, finishing and
// closing all reach the same single dialog.
const char* const edit_note = "edit_note";

} // namespace

// The chapter's box is closed before its notes begin, so the notes follow the heading as siblings
// and are not nested in it.
const char* const notes::chapter_template =
    "<div class=\"notes_chapter_box\"><div class=\"notes_chapter\">[bc:chapter]</div></div>";

// Six pieces, one TAB between each and the next.
const char* const notes::note_template =
    "<div class=\"notes_item_box\">\t"
    "<div class=\"notes_item_text\">[bc:note]</div>\t"
    "<div class=\"notes_item_time\">[bc:item_time]</div>\t"
    "<div class=\"notes_item_quote\">[bc:quote]</div>\t"
    "<div class=\"notes_action_box\"><div class=\"notes_action\"><a "
    "href=\"#item?act_=goto&id_=[bc:item_id]\">[bc:menu:label:notes_goto]</a></div><div "
    "class=\"notes_action\"><a "
    "href=\"#item?act_=edit&id_=[bc:item_id]\">[bc:menu:label:edit]</a></div><div "
    "class=\"notes_action\"><a "
    "href=\"#item?act_=delete&id_=[bc:item_id]\">[bc:menu:label:remove_note]</a></div>\t"
    "</div></div>";

// `book` is a bare pointer into `held_document`, which is declared before it and keeps the book
// alive as long as the list. The document may be null: then no file is read and the title is built
// with an empty name.
notes::notes(close_callback close, bat::update_callback updater, vqm::central* ctl,
             const std::string& frame_name, const std::string& definition_name,
             jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node, const params& p)
    : document(std::move(close), std::move(updater), ctl, frame_name, definition_name,
               std::move(layout), std::move(owner_node)),
      controller(ctl), held_document(p.document), goto_note(p.goto_note),
      book(held_document.get()) {
    log_info_line("vqm::frame::notes::notes", product_prefix);
    if (bat::data_manager* broker = controller->broker())
        connection = bat::data_manager::connection::create(broker, "community");
    if (user_store* data = controller->store(); book && data)
        paths = data->get_doc_paths(book->docid);
    if (connection && book) {
        using path = bat::data_manager::request_path;
        // The reply handler only posts, so `items` and the browser are touched on the frame's
        // queue alone. The reply is captured by value because the posted call can run after the
        // handler has returned.
        auto to_frame = queue_reference();
        connection->send(bat::data_manager::request(
            path{path::server, paths["private"] + "notes.hcl"}, "private_items", "read_file",
            [this, to_frame](const bat::data_manager::reply& r) {
                to_frame->post([this, r] { on_read_notes(r); });
            }));
    }
    // If the definition has no "browser" box, `browser` stays null, and `show_notes` stops before
    // building a page.
    if (const auto pane = bat::bc::find_box(element, "browser")) {
        browser = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& f) {
                on_navigate(url, f);
            },
            nullptr, true, pane, nullptr);
        browser->set_on_selection([this](const pui::selection& s) { on_selection(s); });
    }
    set_title(string_table::lookup_format("content:book_notes_title", "Notes- %s",
                                          book ? book->get_title() : std::string()),
              nullptr);
}

// The browser's callbacks hold a bare `this`, so it goes first, while the other members still
// exist. The exchange clears `connection` before `close` runs, so the member never points to a
// closed connection.
notes::~notes() {
    log_info_line("vqm::frame::notes::~notes", product_prefix);
    browser.reset();
    if (connection)
        std::exchange(connection, nullptr)->close();
}

// Chooses where `items` come from. The file is used only when the read succeeded and the book has
// loaded its own notes file; otherwise the book's notes are copied. Each path ends in
// `show_notes`, so a failed read still gives a page or the message.
void notes::on_read_notes(const bat::data_manager::reply& r) {
    const bool read = r.status == bat::data_manager::reply_status::ok;
    if (!read)
        log_error_line("vqm::frame::notes::on_read_notes: title=" +
                           (book ? book->get_title() : std::string()),
                       product_prefix);
    if (book && (!read || !book->files[doc::book::notes_file].loaded)) {
        // The book has not read the file yet, or it cannot be read now: the
        // book's notes are those its pages mark, the ones made meanwhile
        // among them. The list edits copies of them.
        items.clear();
        // `on_edit_note_done` writes straight into the items of the list, so sharing them here
        // would change the book's note behind the model's back.
        for (const auto& note : book->notes)
            items.push_back(hicl::clone_item(*note));
    } else if (read) {
        std::ifstream in(r.path, std::ios::binary);
        // Damage is only logged; whatever the reader left in `items` is still shown.
        if (!hicl::read(items, in))
            log_error_line("vqm::frame::notes::on_read_notes: damaged file: " + r.path,
                           product_prefix);
    }
    show_notes();
}

std::string notes::note_chapter(const hicl::item& note) {
    const auto* name = note_chapter_name(note);
    return name ? *name : std::string();
}

// Looks only at the first entry of "position". Any missing step on the way, from the value itself
// to an empty "pagenum", gives page 0.
std::int32_t notes::note_page(const hicl::item& note) {
    const auto it = note.values.find("position");
    const auto list = it != note.values.end() ? it->second.nested() : nullptr;
    if (!list || list->empty() || !list->front())
        return 0;
    const auto* page = note_value(*list->front(), "pagenum");
    if (!page || page->empty())
        return 0;
    // `strtol` does not throw: "12" gives 12, "7a" gives 7 and a text without a leading number
    // gives 0.
    return static_cast<std::int32_t>(std::strtol(page->c_str(), nullptr, 10));
}

// Groups keep the order in which their names first appear: notes of chapters A, B, A give A with
// the first and third note, then B with the second. `note` must not be null.
void notes::add_to_chapter(std::vector<chapter>& chapters, const hicl::item_pointer& note) {
    const std::string name = note_chapter(*note);
    for (auto& c : chapters)
        if (c.name == name) {
            c.notes.push_back(note);
            return;
        }
    chapters.push_back(chapter{name, {note}});
}

// With manifest titles One and Two, "Two" gives 1 and "Elsewhere" gives 2, the size, which is past
// every real index. Without a book each name gives 0, so sorting leaves the chapters in their
// first order.
std::size_t notes::chapter_index(const std::string& name) const {
    if (!book)
        return 0;
    const auto& manifest = book->package.manifest;
    for (std::size_t i = 0; i < manifest.size(); ++i)
        if (manifest[i].title == name)
            return i;
    return manifest.size();
}

// Two names the manifest lacks compare as equal, and the stable sort then keeps them as they first
// appeared.
bool notes::chapter_before(const chapter& a, const chapter& b) const {
    return chapter_index(a.name) < chapter_index(b.name);
}

std::string notes::chapter_html(const std::string& name) {
    return replace_markers_as_text({{"chapter", name}}, chapter_template);
}

std::string notes::note_html(const hicl::item& note) {
    std::map<std::string, std::string> values;
    if (const auto* text = note_value(note, "note")) {
        values["note"] = *text;
        values["item_time"] = note_time(note);
    }
    if (const auto* quote = note_value(note, "quote"))
        values["quote"] = *quote;
    // Fills all three links of the template; `on_navigate` reads it back as "id_".
    values["item_id"] = note.id;
    // The reader's words as typed: the string table's pass over the page
    // leaves them alone.
    return replace_markers_as_text(values, note_template);
}

std::string notes::page_html(const std::vector<chapter>& chapters) {
    std::string text = page_head;
    for (const auto& c : chapters) {
        text += chapter_html(c.name);
        for (const auto& note : c.notes)
            text += note_html(*note);
    }
    return text + page_tail;
}

void notes::show_notes() {
    if (items.empty()) {
        // Only the constructor makes the pane, so from here on this frame shows the message and no
        // page.
        browser.reset();
        show_error("msg:no_notes", book ? book->get_title() : std::string());
        return;
    }
    std::vector<chapter> chapters;
    for (const auto& note : items)
        add_to_chapter(chapters, note);
    // Pages compare unsigned, as they are stored; equal pages keep the
    // file's order.
    for (auto& c : chapters)
        std::stable_sort(c.notes.begin(), c.notes.end(), [](const auto& a, const auto& b) {
            // The cast decides where negative pages go: -1 becomes 4294967295 and is listed after
            // page 12, not before it.
            return static_cast<std::uint32_t>(note_page(*a)) <
                   static_cast<std::uint32_t>(note_page(*b));
        });
    std::stable_sort(chapters.begin(), chapters.end(),
                     [this](const chapter& a, const chapter& b) { return chapter_before(a, b); });
    if (!browser)
        return;
    // The page's markers are filled already; what is left ("[bc:menu:label:...]")
    // comes from the string table.
    browser->set_html(page_html(chapters), "", {}, false);
    refresh(false);
}

// For "#item?act_=edit&id_=n1" the action is "edit" and the id "n1". A link lacking either key, or
// with another action, does nothing.
void notes::on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
    log_info_line("vqm::frame::notes::on_navigate: url=" + url, product_prefix);
    const auto query = parse_url_query(url);
    const auto act = query.find("act_");
    const auto id = query.find("id_");
    if (act == query.end() || id == query.end())
        return;
    if (act->second == "edit")
        on_edit_note(id->second);
    else if (act->second == "delete")
        on_delete_note(id->second);
    else if (act->second == "goto")
        on_goto(id->second);
}

void notes::on_goto(const std::string& id) {
    log_info_line("vqm::frame::notes::on_goto", product_prefix);
    if (!goto_note)
        return;
    const auto note = hicl::find_item(items, id);
    if (!note)
        return;
    // The posted call holds its own copies of the callback and the note, so it needs nothing of
    // this frame, and a later edit or deletion in the list does not change what it passes on.
    queue.post([go = goto_note, copy = hicl::clone_item(*note)] { go(copy); });
}

void notes::on_edit_note(const std::string& id) {
    log_error_line("vqm::frame::notes::on_edit_note", product_prefix);
    // Done before the lookup, so an unknown id also closes a dialog left open for another note.
    remove_child(edit_note);
    const auto note = hicl::find_item(items, id);
    if (!note)
        return;
    auto fields = note_edit_fields(*note);
    fields["book_title"] = book ? book->get_title() : std::string();
    fields["book_author"] = book ? book->get_author() : std::string();
    try {
        // `id` is captured by value: the reference belongs to the parsed query in `on_navigate`,
        // which is gone when the dialog answers.
        children[edit_note] = std::make_shared<dialog>(
            on_update, queue, [this] { remove_child(edit_note); }, edit_note, "new_note_dialog",
            fields, [this, id](const dialog::fields& f) { on_edit_note_done(id, f); }, model,
            element);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::notes::on_edit_note: ") + e.what(), product_prefix);
        return;
    }
    refresh(false);
}

void notes::on_edit_note_done(const std::string& id, const dialog::fields& fields) {
    remove_child(edit_note);
    // Looked up again by id, since the note may have been deleted while the dialog was open.
    const auto note = hicl::find_item(items, id);
    if (!note)
        return;
    // A cancelled edit keeps the note as it was, whatever the form sent.
    if (fields.count("cancel"))
        return;
    const auto text = fields.find("note");
    if (text == fields.end())
        return;
    // Replaces the whole value, so the text and its UTC modification time change together.
    hicl::item::value changed(text->second);
    changed.modified = boost::posix_time::second_clock::universal_time();
    note->values["note"] = changed;
    show_notes();
    if (book)
        book->set_note_text(id, text->second);
}

void notes::on_delete_note(const std::string& id) {
    log_error_line("vqm::frame::notes::on_delete_note", product_prefix);
    // The book is told first, even if the list turns out not to hold the note.
    if (book)
        book->remove_note(id);
    const auto note = hicl::find_item(items, id);
    if (!note)
        return;
    items.erase(std::find(items.begin(), items.end(), note));
    show_notes();
}

// The base method is called by its qualified name because the plain name would find this method
// again.
void notes::on_selection(const pui::selection& s) {
    // The frames' copy menu: "copy" copies on the UI thread, and any
    // answer clears the list's highlight. A click without a drag selects
    // nothing and opens no menu.
    if (browser && browser->page && !s.text.empty())
        active::on_selection(browser->page->node, s);
}

} // namespace vqm::frame
