// The document grid's commands: the item menu, the delete confirmation,
// save-as and the add-document dialog.
//
// Save-as copies the document to a file the user names: the file the entry
// was opened from when it is still there, else the copy in the user's
// local store, else (signed in) the server's copy fetched through the
// download cache. A copy that fails is reported in the grid's error line,
// never taken for a saved file. The entry's "format" comes from synced
// files, so it names the file's extension only when it is a plain name.
#include "library/grids/library_documents.h"

#include "core/log/log.h"
#include "core/text/mouse_params.h"
#include "core/text/string_table.h"
#include "documents/book/document_format.h"
#include "documents/book/host.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/message_popup.h"

#include <boost/filesystem/path.hpp>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vqm::frame {

namespace {

// How far the menu sits from the click, in main-window units.
constexpr float menu_offset = 0.01f;

bool plain_name(const std::string& text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Copies `source` into `destination` as a file of the user's own: a new one
// is made with the mode every new file gets (0666 less the umask), never
// with the source's, which in the program's store is private to the user;
// a file already there is written over and keeps its mode. The error's text
// is empty on success.
std::string copy_as_new_file(const std::string& source, const std::string& destination) {
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return "cannot read " + source;
    // Saved onto itself: truncating would lose the very bytes to copy.
    struct stat from {};
    struct stat to {};
    if (::stat(source.c_str(), &from) == 0 && ::stat(destination.c_str(), &to) == 0 &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return std::string();
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::strerror(errno);
    std::string error;
    char buffer[65536];
    while (error.empty() && in) {
        in.read(buffer, sizeof buffer);
        const char* at = buffer;
        for (std::streamsize left = in.gcount(); left > 0;) {
            const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = std::strerror(errno);
                break;
            }
            at += n;
            left -= n;
        }
    }
    if (error.empty() && in.bad())
        error = "cannot read " + source;
    if (::close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    return error;
}

} // namespace

void library_documents::open_menu(const std::string& entry_id,
                                  const std::map<std::string, std::string>& fields) {
    if (settings.popup_menu.empty())
        return;
    if (find_optional_child<menu_popup>(menu_name)) {
        // A second click on any menu button only closes the open menu.
        remove_child(menu_name);
        return;
    }
    if (!read_mouse_params(fields, click_screen_x, click_screen_y, click_x, click_y))
        return;
    const auto html = browser ? bat::bc::find_box(browser->node, "html") : nullptr;
    if (!html)
        return;
    std::string definition = settings.popup_menu;
    if (const auto entry = find_entry(entry_id); entry && settings.library) {
        const auto docid = entry->values.find("docid");
        // An entry without a document id is held by no folder.
        if (docid == entry->values.end() ||
            settings.library->only_in_one_folder(hicl::item::value::text(docid->second)))
            definition = settings.popup_menu_last_copy;
    }
    const auto root = central->root_node();
    pui::world_point at = central->map_to_window(html->tag.id, root ? root->tag.id : std::string(),
                                                 pui::world_point{click_x, click_y});
    at.x += menu_offset;
    at.y -= menu_offset;
    auto menu = std::make_shared<menu_popup>(
        central, queue, menu_name, definition, model, root, on_update, nullptr, at,
        [this, entry_id](const std::string& command) { on_popup_menu(entry_id, command); });
    children[menu_name] = std::move(menu);
}

void library_documents::on_popup_menu(const std::string& entry_id, const std::string& command) {
    log_info_line("vqm::frame::library_documents::on_popup_menu: " + command, product_prefix);
    if (!find_optional_child<menu_popup>(menu_name))
        return;
    if (command == "move_document")
        post_entry(settings.on_move, entry_id);
    else if (command == "copy_document")
        post_entry(settings.on_copy, entry_id);
    else if (command == "put_quick_desk")
        post_entry(settings.on_put_on_desk, entry_id);
    else if (command == "desk_remove_document")
        post_entry(settings.on_remove_from_desk, entry_id);
    else if (command == "remove_from_folder" || command == "recents_remove_document")
        post_entry(settings.on_remove, entry_id);
    else if (command == "remove_from_library")
        confirm_delete(entry_id);
    else if (command == "save_as_file")
        save_as(entry_id);
    remove_child(menu_name);
}

void library_documents::confirm_delete(const std::string& entry_id) {
    const auto entry = find_entry(entry_id);
    if (!entry)
        return;
    const std::string text =
        string_table::lookup_format("msg:ask_remove_doc_from_library",
                                    "Are you sure you want to delete \"%s\" from your library?",
                                    doc::entry_text(*entry, "title"));
    // The page's box (the error line's page comes first in the frame).
    const auto html = browser ? bat::bc::find_box(browser->node, "html") : nullptr;
    if (!html) {
        log_error_line("vqm::frame::library_documents::confirm_delete", product_prefix);
        return;
    }
    message_box(text, message::confirmation_kind, true,
                relative_position(html->tag, pui::world_point{click_x, click_y}),
                [this, entry_id](bool yes) { on_confirm_delete(entry_id, yes); });
}

void library_documents::on_confirm_delete(const std::string& entry_id, bool yes) {
    if (!yes || !settings.on_delete)
        return;
    const auto entry = find_entry(entry_id);
    if (!entry)
        return;
    const auto docid = entry->values.find("docid");
    if (docid == entry->values.end())
        return;
    snapshots.erase(hicl::item::value::text(docid->second));
    post_entry(settings.on_delete, entry_id);
}

bat::uiproxy::file_filters library_documents::save_filters(const std::string& format,
                                                           bool has_format) {
    bat::uiproxy::file_filters filters;
    if (has_format)
        filters.emplace_back("Document (*." + format + ")",
                             "*." + doc::check_document_format(format));
    filters.emplace_back("All Files (*.*)", "*.*");
    return filters;
}

std::string library_documents::save_destination(const std::string& path,
                                                const std::string& format) {
    if (boost::filesystem::path(path).has_extension() || !plain_name(format))
        return path;
    return path + "." + format;
}

void library_documents::save_as(const std::string& entry_id) {
    const auto entry = find_entry(entry_id);
    if (!entry)
        return;
    const auto format = entry->values.find("format");
    const bool has_format = format != entry->values.end();
    const auto filters =
        save_filters(has_format ? hicl::item::value::text(format->second) : "", has_format);
    const std::string folder =
        controller->user_config ? controller->user_config->document_folder : std::string();
    central->ui().post_save_file_dialog(
        element->tag.id, folder, filters,
        bat::uiproxy::relay_string(queue_reference(), [this, entry_id](const std::string& path) {
            on_save_file(entry_id, path);
        }));
}

bool library_documents::copy_to_destination(const char* function, const std::string& source,
                                            const std::string& destination) {
    const std::string error = copy_as_new_file(source, destination);
    if (error.empty())
        return true;
    log_error_line(std::string(function) + ": path=" + destination + " err1=" + error,
                   product_prefix);
    show_error(string_table::lookup("error:document_save_error", "Unable to save the document."),
               "");
    return false;
}

void library_documents::on_save_file(const std::string& entry_id, const std::string& path) {
    if (path.empty())
        return;
    const auto entry = find_entry(entry_id);
    if (!entry)
        return;
    const char* const function = "vqm::frame::library_documents::on_save_file";
    const std::string destination = save_destination(path, doc::entry_text(*entry, "format"));
    // The file the entry was opened from, as opening it reads it.
    if (const std::string& local = doc::entry_text(*entry, "local_file"); file_exists(local)) {
        copy_to_destination(function, local, destination);
        return;
    }
    user_store* data = controller->store();
    if (!data)
        return;
    auto paths = data->get_doc_paths(doc::entry_text(*entry, "docid"));
    const std::string server_file =
        paths[doc::entry_text(*entry, "drm").empty() ? "doc_public_file" : "doc_private_file"];
    if (file_exists(paths["local_store"])) {
        copy_to_destination(function, paths["local_store"], destination);
        return;
    }
    if (!controller->signed_in()) {
        message_box(doc::not_on_this_computer(data, doc::entry_text(*entry, "title")),
                    message::message_kind, true, pui::world_point{-1.f, -1.f}, nullptr);
        return;
    }
    if (!connection)
        return;
    using request_path = bat::data_manager::request_path;
    auto to_grid = queue_reference();
    connection->send(bat::data_manager::request(
        request_path{request_path::server, server_file}, std::string(), "read_file",
        [this, to_grid, destination](const reply& r) {
            to_grid->post([this, destination, r] { on_read_save_document(destination, r); });
        }));
}

void library_documents::on_read_save_document(const std::string& destination, const reply& r) {
    if (r.status == bat::data_manager::reply_status::ok) {
        copy_to_destination("vqm::frame::library_documents::on_read_save_document", r.path,
                            destination);
        return;
    }
    show_error(
        string_table::lookup("error::document_download_error", "Unable to download the document."),
        "");
}

void library_documents::on_add_document() {
    log_debug_line("vqm::frame::library_documents::on_add_document", product_prefix);
    if (!settings.on_add_document || !adding_offered)
        return;
    const std::string folder =
        controller->user_config ? controller->user_config->document_folder : std::string();
    auto callback = settings.on_add_document;
    central->ui().post_open_file_dialog(
        element->tag.id, folder, {{"eBook Files (*.epub)", "*.epub"}, {"All Files (*.*)", "*.*"}},
        bat::uiproxy::relay_string(queue_reference(), [this, callback](const std::string& path) {
            // Posted again, so that the creator runs after this turn.
            queue.post([callback, path] { callback(path); });
        }));
}

void library_documents::offer_adding(bool offered) {
    if (offered == adding_offered)
        return;
    adding_offered = offered;
    if (add_button)
        add_button->set_visible(offered);
}

} // namespace vqm::frame
