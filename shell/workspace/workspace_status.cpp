// The main window's status line, messages and the controller's
// notifications.
#include "core/log/caught.h"
#include "core/text/string_table.h"
#include "core/text/time_text.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "shell/frames/message_popup.h"
#include "shell/workspace/status_frame.h"
#include "shell/workspace/workspace.h"

#include <map>
#include <optional>
#include <utility>

namespace vqm::frame {

// Once unsaved_text is set, every key except "msg:closing" is dropped, so other states cannot
// replace the unsaved notice. The key is also passed on to label a logged failure.
void workspace::show_status(const std::string& key) {
    if (!unsaved_text.empty() && key != "msg:closing")
        return;
    show_status_line_(string_table::find(key), key);
}

void workspace::on_data_unsaved(const std::string& text) {
    unsaved_text = text;
    show_status_line_(text, "unsaved");
}

// Makes a new line for each text instead of changing the old one. The old line goes first, so when
// there is no "application_status" box, or `text` has no value, no earlier line is kept.
void workspace::show_status_line_(const std::optional<std::string>& text, const std::string& what) {
    remove_child(status_frame::frame_name());
    const auto box = in_main_("application_status");
    if (!box)
        return;
    try {
        auto line = std::make_shared<status_frame>(queue, updater_(), model, box);
        children[line->name] = line;
        if (text)
            line->show_text(*text);
    } catch (const std::exception& e) {
        // A skin without the status line's definition shows none.
        log_caught("vqm::frame::workspace::show_status: " + what, e);
    }
}

// Messages share the child name "message", so a new one replaces the last. The last one is removed
// even when no client area is found.
void workspace::show_message(const std::string& text) {
    remove_child("message");
    const auto area = bat::bc::find_box(model, "client_area");
    if (!area)
        return;
    message::params record;
    record.text = text;
    record.flags = message::message_kind;
    // The answer comes inside the message's own call: it is closed a turn
    // later.
    record.on_result = [this](const std::string&) {
        queue.post([this] { remove_and_redraw("message"); });
    };
    auto box = std::make_shared<message>(&owner, queue, updater_(), model, area, record);
    children["message"] = box;
    box->show_text();
}

void workspace::set_status_text_(const std::string& text) {
    if (text == status_text)
        return;
    status_text = text;
    update_account_info(true);
}

// Clears the text directly, not through set_status_text_, so the account info is refreshed even
// when the text was already empty.
void workspace::on_signed() {
    status_text.clear();
    update_account_info(true);
}

void workspace::on_session_expired() {
    set_status_text_(string_table::lookup("msg:session_expired",
                                          "Your online session has expired, sign-in to renew it."));
}

void workspace::on_connection_lost() {
    set_status_text_(string_table::lookup("msg:connection_lost", "working offline..."));
}

void workspace::on_upload_error(const std::string& error) {
    set_status_text_(
        string_table::lookup_format("error:upload_error", "File upload error, %s.", error));
}

// The user is told only when forget_deleted_document returns true; a notice without a library or
// an entry ends silently.
void workspace::on_deleted_elsewhere(const document_deleted& deleted) {
    if (!library || !deleted.entry)
        return;
    if (!library->forget_deleted_document(*deleted.entry, parse_time(deleted.when)))
        return;
    const std::string& title = doc::entry_text(*deleted.entry, "title");
    owner.tell_user(string_table::lookup_format(
        "msg:doc_deleted_elsewhere", "%s was deleted from the library on another computer.",
        title.empty() ? std::string("Document") : title));
}

void workspace::on_closing() {
    if (const auto background = in_main_("background")) {
        background->tag.suppressed = false;
        bat::bc::set_visible(true, background);
    }
    child wall;
    if (const auto it = children.find("wallpaper"); it != children.end())
        wall = std::move(it->second);
    // The children are swapped out before they are released, so code run by their destructors
    // finds a map that holds just the wallpaper entry. That entry is added even when there was no
    // wallpaper, with an empty child.
    std::map<std::string, child> leaving;
    leaving.swap(children);
    children.emplace("wallpaper", std::move(wall));
    leaving.clear();
    // The old status line left with the other children; this makes a new one, and its key passes
    // the unsaved check in show_status.
    post_later_(closing_status_delay_ms, [this] { show_status("msg:closing"); });
}

} // namespace vqm::frame
