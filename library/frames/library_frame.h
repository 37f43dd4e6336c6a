// The library screen: one frame for the library view (the folder tree), the
// quick desk (the library's "desk" list) and the folder chooser hosted by
// the destination-folder popup (folders only, no documents).
//
// It is built from three children, each in a box of its own layout when the
// layout has that box: the navigation bar "navbar" in "navbar_box", the
// folder grid "folders" in "folder_box" and the document grid
// "folder_documents" in "document_box". It listens to the library document
// and redraws only from its change notices, so a change made through any
// screen shows in every open one. The commands of the grids and of its
// dialogs are in library_commands.cpp.
//
// Everything runs on the frame's queue, a child of the controller's; the
// library's notices are relayed through the queue's safe reference, so one
// still queued when the frame goes runs nothing.
#pragma once

#include "core/itemtree/item.h"
#include "shell/frames/document_frame.h"
#include "shell/workspace/document_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::doc {
struct library;
}

namespace vqm::frame {

struct library : document, document_list {
    using fields = std::map<std::string, std::string>;

    static constexpr const char* navbar_name = "navbar";
    static constexpr const char* folders_name = "folders";
    static constexpr const char* documents_name = "folder_documents";
    static constexpr const char* name_editor_name = "folder_name_editor";
    static constexpr const char* selector_name = "folder_selector";
    static constexpr const char* loader_name = "doc_loader";
    static const char* const desk_empty_template;

    struct params {
        static constexpr std::uint32_t flag_documents = 1;
        static constexpr std::uint32_t flag_remember_folder = 2;
        static constexpr std::uint32_t flag_desk = 4;

        std::uint32_t flags = 0;
        // The folder shown first; empty or unknown: the root folder.
        std::string start_folder;
        std::shared_ptr<doc::library> library;
        // The bar's definition; empty: "library_navbar".
        std::string navbar_definition;
        // Set for a folder chooser only: the folder shown is chosen.
        std::function<void()> on_folder_selected;
        // A document entry to open; may be empty.
        std::function<void(hicl::item_pointer)> on_open_document;
    };

    // Builds the frame and shows its start folder; `close` may be empty.
    library(vqm::central* controller, bat::update_callback updater, close_callback close,
            jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const std::string& name,
            const std::string& definition, const params& p);
    // Stops listening to the library first.
    ~library() override;

    // Registers the makers of the main window's library view and quick
    // desk.
    static void register_factory();

    // ---- The screen (library_frame.cpp) ----

    void on_load_library();
    // Shows the folder of `key` (the root folder for an unknown key).
    void goto_folder(const std::string& key);
    // The current folder's documents in the document grid, sorted by title
    // (stable); with `refresh_snapshots` the covers are resolved again.
    void show_documents(bool refresh_snapshots) override;
    // The library's notice that the content of `key` changed.
    void on_folder_modified(const std::string& key);
    void on_goback();
    // Closes the folder pane (its right edge to 0) or opens it again at the
    // layout's width.
    void on_toggle_folders_tab();
    // The folder shown; null before one is.
    hicl::item_pointer get_current_folder() const { return current_folder; }
    // Titles compared lower-cased in byte order; a missing title compares as
    // an empty one, so the order is strict and the sort keeps untitled
    // entries in their stored order, first.
    static bool document_title_less(const hicl::item_pointer& a, const hicl::item_pointer& b);

    // ---- Commands (library_commands.cpp) ----

    void on_create_folder();
    void on_create_name_edit_done(const std::string& dialog_name, const fields& values);
    void create_folder(const std::string& folder_name);
    void on_edit_folder(const std::string& key);
    void on_edit_folder_done(const std::string& dialog_name, const std::string& key,
                             const fields& values);
    // True, with the message, when an item of `list` is named `folder_name`.
    bool folder_name_exists(const std::string& folder_name, const hicl::collection& list);
    void on_delete_folder(const std::string& key);
    void on_add_document(const std::string& path);
    void on_document_loaded(const std::string& loader);
    void on_document_cover_ready(const std::string& loader);
    void on_loader_close(const std::string& loader);
    void open_document(const std::string& key);
    void on_remove_document(bool whole, const std::string& key);
    void select_destination(bool move, const std::string& key);
    void on_destination_selected(const std::string& chooser, const std::string& key, bool move);
    void on_folder_selector_close(const std::string& chooser, bool refresh_documents);
    void include_grids();
    // The grids offer their add buttons unless a document loader is open:
    // one import at a time, and no new folder while it shows.
    void offer_adding_();
    void on_put_on_desk(const std::string& key);
    void on_remove_from_desk(const std::string& key);

    // The message box of the commands, in the client area.
    void show_message(const std::string& text);
    // The box the folder name dialog goes into.
    jj::xml::layout_pointer dialog_owner() const;
    // Opens the folder name dialog; `done` gets the dialog's fields.
    void open_name_editor(const fields& values,
                          std::function<void(const std::string&, const fields&)> done);
    // The entry of `key` anywhere in the library; null when none.
    hicl::item_pointer find_entry(const std::string& key) const;
    // The "folders" list of the current folder; null when it has none.
    std::shared_ptr<hicl::collection> current_subfolders() const;

    vqm::central* controller;
    params settings;
    std::shared_ptr<doc::library> library_doc;
    hicl::item_pointer current_folder;
    bool folders_shown = true;
    float folder_box_width = 0.5f;
};

} // namespace vqm::frame
