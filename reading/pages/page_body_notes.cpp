// The reader's interaction inside a page: links (note marks and all
// others), text selections with their menu, the dialogs that make and edit
// a note, the note viewer a note mark opens, and removing notes. Every note
// change reloads the page, so that the marks the document puts into the
// page's HTML match the notes.
#include "reading/pages/page_body.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/clipboard.h"
#include "core/text/mouse_params.h"
#include "core/text/string_table.h"
#include "documents/locator/position.h"
#include "layout/bcf/layout_lookup.h"
#include "reading/notes/view_note.h"
#include "shell/controller/central.h"
#include "shell/frames/menu_popup.h"
#include "windowing/app/ui_call_queue.h"

#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

// The first three names are keys in `children`, so opening a menu, dialog or viewer under its key
// replaces the one before. The last names the dialog's definition, which making and editing a note
// share; both also use the `edit_note` key, so the two dialogs can't stand side by side.
const char* const selection_menu = "selection_menu";
const char* const edit_note = "edit_note";
const char* const view_note_name = "view_note";
const char* const note_dialog = "new_note_dialog";

// The menu opens a little right of and below the selection's point.
constexpr float menu_offset = 0.01f;

} // namespace

// Sorts a clicked link three ways. A url without "#event" goes to the `page_navigate` command, or
// to the external opener if there is no such command. An "#event" url whose `act_` is not
// "view_note" goes to that command too, but without it is dropped. With `act_` equal to
// "view_note", the note named by `id_` opens in the viewer.
void page_body::on_navigate(const std::string& url,
                            const std::map<std::string, std::string>& fields) {
    log_info_line("vqm::frame::page_body::on_navigate: " + name + ": " + url, product_prefix);
    if (url.find("#event") == std::string::npos) {
        // The command, url and fields are copied into the closure because it runs from the queue,
        // when the references passed in here may no longer be valid.
        if (commands.page_navigate)
            queue.post([navigate = commands.page_navigate, url, fields] { navigate(url, fields); });
        else
            open_external_link(url, "vqm::frame::page_body::on_navigate");
        return;
    }
    const auto query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end() || act->second != "view_note") {
        if (commands.page_navigate)
            queue.post([navigate = commands.page_navigate, url, fields] { navigate(url, fields); });
        return;
    }
    // The open viewer goes before the new note is looked up, so a link with a missing or unknown
    // id still closes it.
    remove_child(view_note_name);
    const auto id = query.find("id_");
    if (id == query.end() || !document || !position)
        return;
    const auto note = hicl::find_item(document->notes, id->second);
    if (!note)
        return;
    // Where the note is being read: its position for this page style and
    // volume, which the notes list and the note's "go to" use.
    document->set_note_position(note->id, *doc::locator::position::make_item(*position));

    view_note::params p;
    p.commands = true;
    p.note = *note->clone();
    p.on_remove = [this](const std::string& note_id) { on_remove_note(note_id); };
    p.on_edit = [this](const std::string& note_id) { on_edit_note(note_id); };
    p.on_close = [this] { remove_child(view_note_name); };

    std::int32_t screen_x = 0, screen_y = 0;
    pui::world_point at{0.f, 0.f};
    // The click's place comes with the link's fields. Without it there is nowhere to put the
    // viewer, and none opens, though the note's position has been recorded by then.
    if (!html || !read_mouse_params(fields, screen_x, screen_y, at.x, at.y))
        return;
    const auto box = html_box();
    if (!box)
        return;
    const auto root = controller->root_node();
    // The click is measured in the web box, while the viewer is placed in the root's layout, so
    // the point is mapped from one to the other.
    at = controller->map_to_window(box->tag.id, root ? root->tag.id : std::string(), at);
    try {
        auto viewer = std::make_shared<view_note>(controller, queue, on_update, model, root, at, p);
        children[view_note_name] = viewer;
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::frame::page_body::on_navigate: " << e.what();
        line.flush_error();
    }
    redraw();
}

// Opens the menu for a new selection and keeps a copy of the selection for on_selection_menu,
// which gets nothing but the command's name from the menu.
void page_body::on_selection(const pui::selection& s) {
    if (!html)
        return;
    remove_child(selection_menu);
    // A click without a drag reports an empty selection: there is nothing
    // to copy or to make a note of.
    if (s.text.empty())
        return;
    const auto box = html_box();
    if (!box)
        return;
    // Making a note needs both an unzoomed page and permission for notes; if either is lacking,
    // the menu is the one for copying.
    const char* definition =
        zoomed() || !commands.notes_allowed ? "popup_copy" : "popup_page_selection";
    const auto root = controller->root_node();
    pui::world_point at =
        controller->map_to_window(box->tag.id, root ? root->tag.id : std::string(), s.rel_pos_);
    // The vertical axis grows upward, so moving down means subtracting: a point at (0.40, 0.60)
    // puts the menu at (0.41, 0.59).
    at.x += menu_offset;
    at.y -= menu_offset;
    try {
        auto menu = std::make_shared<menu_popup>(
            controller, queue, selection_menu, definition, model, root, on_update, nullptr, at,
            [this](const std::string& command) { on_selection_menu(command); });
        children[selection_menu] = menu;
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << "vqm::frame::page_body::on_selection: " << e.what();
        line.flush_error();
        return;
    }
    selection = std::make_unique<pui::selection>(s);
}

// Clears the highlight in the web box. The stored `selection` is a separate thing and stays as it
// is.
void page_body::reset_selection() {
    const auto box = html_box();
    if (!html || !box)
        return;
    box->tag.clear_selection = true;
    html->update();
}

// The title in the book's package comes before the one carried by the position. An item that is
// found but has an empty title gives an empty result, not the position's title.
std::string page_body::chapter_title() const {
    if (!position)
        return {};
    if (document)
        if (const auto* item = document->package.find_item(position->item_id))
            return item->title;
    return position->chapter_title;
}

// Carries out a menu command on the stored selection and then drops it. "copy" and unknown
// commands clear the highlight at once; "make_note" leaves it on the page while the dialog is
// open, and on_make_note_done clears it.
void page_body::on_selection_menu(const std::string& command) {
    log_info_line("vqm::frame::page_body::on_selection_menu: " + command, product_prefix);
    if (!html)
        return;
    remove_child(selection_menu);
    if (!selection)
        return;
    if (command == "copy") {
        reset_selection();
        // The text is captured by value, since `selection` is reset at the end of this method and
        // the clipboard call may come later.
        post_ui_call(false, [text = selection->text] { set_clipboard_text(text); });
    } else if (command == "make_note") {
        remove_child(edit_note);
        dialog::fields values;
        // The field starts empty: the hint is its placeholder, gone at the
        // first key.
        values["note_content"] = "";
        values["note_placeholder"] = note_placeholder();
        values["book_title"] = document ? document->get_title() : std::string();
        values["book_author"] = document ? document->get_author() : std::string();
        values["quote"] = selection->text;
        values["book_chapter"] = chapter_title();
        try {
            // The dialog outlives this call, so its result handler holds its own copy of the
            // selection.
            auto note_dialog_frame = std::make_shared<dialog>(
                on_update, queue, [this] { remove_child(edit_note); }, edit_note, note_dialog,
                values,
                [this, s = *selection](const dialog::fields& result) {
                    on_make_note_done(s, result);
                },
                model, owner_node);
            children[edit_note] = note_dialog_frame;
        } catch (const std::exception& e) {
            log_line line(product_prefix);
            line << "vqm::frame::page_body::on_selection_menu: " << e.what();
            line.flush_error();
        }
    } else {
        reset_selection();
        if (command == "post_comment" && commands.post_comment && position)
            queue.post(
                [post = commands.post_comment, p = *position, s = *selection] { post(p, s); });
    }
    redraw();
    // A selection serves one command: a second one arriving without a new selection finds null
    // above and does nothing.
    selection.reset();
}

// Clearing the highlight and closing the dialog come before the cancel check, so that both
// outcomes leave the page in the same state.
void page_body::on_make_note_done(const pui::selection& s, const dialog::fields& result) {
    log_info_line("vqm::frame::page_body::on_make_note_done", product_prefix);
    reset_selection();
    remove_child(edit_note);
    // A cancelled dialog may still carry the text typed so far.
    if (result.count("cancel"))
        return;
    const auto text = result.find("note");
    if (text == result.end() || !document || !position)
        return;
    // The note's text is the reader's own: only its size goes to the log.
    log_info_line("vqm::frame::page_body::on_make_note_done: length=" +
                      std::to_string(text->second.size()),
                  product_prefix);
    document->add_note(position->item_id, *doc::locator::position::make_item(*position), s,
                       text->second);
    // The reload is queued rather than run here, because this method is called from the dialog's
    // own result handler, which should finish first.
    queue.post([this] { show_page_html(); });
}

void page_body::on_edit_note(const std::string& note_id) {
    log_line line(product_prefix);
    line << "vqm::frame::page_body::on_edit_note";
    line.flush_error();
    remove_child(view_note_name);
    remove_child(edit_note);
    const auto note = document ? hicl::find_item(document->notes, note_id) : nullptr;
    if (!note)
        return;
    // A note was found, so `document` is not null from here on.
    auto values = note_edit_fields(*note);
    values["book_title"] = document->get_title();
    values["book_author"] = document->get_author();
    try {
        // The handler keeps the note's id, not the note found above: the note may be gone by the
        // time the dialog ends, and on_edit_note_done passes the id back to the document.
        auto note_dialog_frame = std::make_shared<dialog>(
            on_update, queue, [this] { remove_child(edit_note); }, edit_note, note_dialog, values,
            [this, note_id](const dialog::fields& result) { on_edit_note_done(note_id, result); },
            model, owner_node);
        children[edit_note] = note_dialog_frame;
    } catch (const std::exception& e) {
        log_line error(product_prefix);
        error << "vqm::frame::page_body::on_edit_note: " << e.what();
        error.flush_error();
    }
}

void page_body::on_edit_note_done(const std::string& note_id, const dialog::fields& result) {
    remove_child(edit_note);
    // A cancelled edit keeps the note as it was, whatever the form sent.
    if (result.count("cancel"))
        return;
    const auto text = result.find("note");
    if (text == result.end() || !document)
        return;
    document->set_note_text(note_id, text->second);
    queue.post([this] { show_page_html(); });
}

// The editor is closed along with the viewer, as it could otherwise stay open on the note being
// removed. The id is not checked here, so the page reloads even if no note has it.
void page_body::on_remove_note(const std::string& note_id) {
    log_info_line("vqm::frame::page_body::on_remove_note", product_prefix);
    remove_child(view_note_name);
    remove_child(edit_note);
    if (!document)
        return;
    document->remove_note(note_id);
    queue.post([this] { show_page_html(); });
}

} // namespace vqm::frame
