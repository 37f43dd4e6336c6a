// The main window's home page and what its links open: the forums and the
// feedback dialog.
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/unique_id.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"
#include "shell/workspace/community_screens.h"
#include "shell/workspace/wall.h"
#include "shell/workspace/workspace.h"

#include <boost/algorithm/string/trim.hpp>

#include <sstream>
#include <utility>

namespace vqm::frame {

// Puts the home page into the window, serves its forum and feedback links, and picks the text
// shown when a comment is refused. show_wall adds the page once and ties its links to show_forum
// and show_feedback, which open a new child under a fresh name on each call. The feedback dialog
// hands its fields to on_feedback_done, which closes it and sends any text to the server as a
// small item file. registered_but_offline separates a registered user without a working session
// from one who still has to sign in.
bool registered_but_offline(vqm::central& controller) {
    const user_store* store = controller.store();
    const auto& data = controller.current_data;
    // Both the data and the store must exist and the store must know a registered user. A session
    // that is online but has a reconnect_owner still counts as offline here.
    return data && store && store->is_registered_user() &&
           (!data->session().online() || data->session().reconnect_owner());
}

std::string comments_refused_text(vqm::central& controller) {
    // A registered user who is offline is told to try again later. All other cases, a controller
    // without data among them, get the request to sign in.
    if (registered_but_offline(controller))
        return string_table::lookup("msg:forum_offline",
                                    "The forum cannot be reached while offline. Try again once "
                                    "the connection is back.");
    return string_table::lookup("msg:signin_required_for_comments",
                                "Sign-in is required to post comments");
}

void workspace::show_wall() {
    // The "wallpaper" child set at the end of this method is what makes a second call do nothing.
    if (!model || find_child("wallpaper"))
        return;
    const auto box = bat::bc::find_element(model, bat::bc::bcf_name("box"), "id", "wallpaper");
    if (!box)
        return;
    wall::handlers links;
    links.forums = [this] { show_forum(); };
    links.feedback = [this] { show_feedback(); };
    // The page goes straight into children under the name the guard looks for; the links hold a
    // bare this, so the page must not outlive the workspace.
    children["wallpaper"] = std::make_shared<wall>(updater_(), box, links, &owner);
}

void workspace::show_forum() {
    // The new id keeps a second forum from colliding with one that is already open. The close step
    // gets the name back and removes just that child.
    const std::string forum_name = "$$forum_frame$$_" + new_unique_id();
    forum_params params;
    params.place = place_(forum_name, "forum", true,
                          [this](const std::string& child) { remove_child(child); });
    // Both pointers are captured by value and so keep the items alive until the later turn, when
    // the forum may already have let go of them.
    params.open_location = [this](hicl::item_pointer document, hicl::item_pointer location) {
        later_([this, document, location] { navigate_to_document(document, location); });
    };
    try {
        // An empty result means that no forum screen can be made here and is only logged as
        // information; an exception is logged as an error. Either way the window goes on without
        // the forum.
        auto forum = forum_registry::make(params);
        if (!forum) {
            log_info_line("vqm::frame::workspace::show_forum: no forums here", product_prefix);
            return;
        }
        update_views(std::move(forum));
        refresh_layout();
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::show_forum: ") + e.what(),
                       product_prefix);
    }
}

void workspace::show_feedback() {
    const std::string dialog_name = "$$feedback_frame$$_" + new_unique_id();
    const auto box = client_area ? bat::bc::find_box(client_area, "document_box") : nullptr;
    try {
        // The name is captured by value in both callbacks, because they run long after this method
        // has returned. It must be the same name as the key in children below, or the dialog could
        // not be removed.
        auto form = std::make_shared<dialog>(
            updater_(), queue, [this, dialog_name] { remove_child(dialog_name); }, dialog_name,
            "feedback_dialog", dialog::fields{{"feedback_content", ""}},
            [this, dialog_name](const dialog::fields& fields) {
                on_feedback_done(dialog_name, fields);
            },
            model, box);
        children[dialog_name] = form;
        refresh_layout();
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::workspace::show_feedback: ") + e.what(),
                       product_prefix);
    }
}

void workspace::on_feedback_done(const std::string& dialog_name, const dialog::fields& fields) {
    // The dialog goes first, whatever its answer; nothing of it is used
    // afterwards.
    remove_child(dialog_name);
    // The mere presence of a "cancel" field ends it, whatever its value.
    if (fields.count("cancel"))
        return;
    // A missing field is logged as an error, while a field with nothing but blanks is dropped
    // silently further down.
    const auto feedback = fields.find("feedback");
    if (feedback == fields.end()) {
        log_error_line("vqm::frame::workspace::on_feedback_done", product_prefix);
        return;
    }
    // Blanks go at both ends only: "  good book \n" is sent as "good book", and "   " becomes
    // empty and sends nothing.
    const std::string text = boost::algorithm::trim_copy(feedback->second);
    if (text.empty())
        return;
    user_store* data = owner.store();
    // The store supplies the user key and the server path, the connection does the sending;
    // without either one nothing is sent and no thanks are shown.
    if (!data || !connection) {
        log_error_line("vqm::frame::workspace::on_feedback_done: no data manager", product_prefix);
        return;
    }
    // The id serves twice, as the item's id and in the file name, so two messages of one user
    // never share a file. Key "u7" and id "42" give "u7_42.hcl" after the feedback path.
    const std::string id = new_unique_id();
    const std::string key = data->user_key();
    auto item = std::make_shared<hicl::item>("feedback", id);
    item->values["user"] = hicl::item::value(key);
    item->values["text"] = hicl::item::value(text);
    std::ostringstream content;
    hicl::write(hicl::collection{item}, content);
    bat::data_manager::request write(
        bat::data_manager::request_path{bat::data_manager::request_path::server,
                                        data->get_user_paths().at("feedback") + key + "_" + id +
                                            ".hcl"},
        "feedback", "write_file", nullptr);
    // The item's text travels in the request itself, so no local file has to be written first.
    write.params["local_text"] = content.str();
    write.params["auto_create"] = std::string();
    // The thanks follow as soon as the request is handed over; no answer is awaited.
    connection->send(write);
    show_message(string_table::lookup("msg:feedback_thanks", "Thanks for your feedback!"));
}

} // namespace vqm::frame
