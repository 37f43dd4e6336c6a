// The document grid: a list of library entries shown as one hosted page,
// each with its cover snapshot, title, format, author and a menu button.
//
// The library view, the quick desk and the recent-documents popup make it
// and decide which entries it shows (`params::documents`, in display
// order) and what each action does: the grid never changes the library, it
// posts one of its creator's callbacks to its own queue. A click on a cover
// or title opens the entry, the menu button opens the entry's popup menu,
// and the empty list's text may be a link that adds a document.
//
// Cover snapshots are resolved in the background, one read at a time: each
// document's edition file and then its snapshot picture, first from the
// download cache only ("cache_only") for every document, then from the
// server. A snapshot entry moves 0 -> 3 -> 1 -> 4 -> 2 (see
// `snapshot_entry`), or to 2 at once when the edition or its cover is
// missing. The page is rebuilt after every answer.
//
// The commands of the item menu, the delete confirmation, save-as and the
// add-document dialog are in library_document_commands.cpp.
//
// Everything runs on the grid's queue, a child of the controller's queue;
// replies, relayed links and dialog answers are posted there.
#pragma once

#include "core/itemtree/item.h"
#include "data/broker/connection.h"
#include "layout/controls/browser.h"
#include "layout/controls/button.h"
#include "shell/frames/document_frame.h"
#include "windowing/uiproxy/uiproxy.h"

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

struct library_documents : document {
    using entry_callback = std::function<void(const std::string& entry_id)>;
    using reply = bat::data_manager::reply;

    static constexpr const char* definition_id = "library_documents";
    static constexpr const char* menu_name = "document_popup_menu";
    static const char* const default_item_template;
    static const char* const default_empty_template;
    static const char* const page_start;
    static const char* const page_end;

    struct params {
        // Every field but these two starts at its default; `desk` only
        // chooses the two menu definitions.
        params(std::shared_ptr<doc::library> lib, bool desk);

        std::shared_ptr<doc::library> library;
        bool show_add_button = true;
        hicl::collection documents;
        std::function<void(const std::string& path)> on_add_document;
        entry_callback on_open;
        entry_callback on_remove;
        entry_callback on_delete;
        entry_callback on_move;
        entry_callback on_copy;
        entry_callback on_put_on_desk;
        entry_callback on_remove_from_desk;
        std::string item_template;
        std::string empty_template;
        std::string popup_menu;
        // The menu of a document that at most one folder holds.
        std::string popup_menu_last_copy;
    };

    // The cover snapshot of one document id.
    struct snapshot_entry {
        enum state_value : std::int32_t {
            fresh = 0,         // nothing asked yet
            cached_done = 1,   // the cache-only pass is over; the server pass is due
            finished = 2,      // done: `path` set, or empty when there is none
            reading_cache = 3, // the edition and snapshot are read from the cache only
            reading_server = 4 // the edition and snapshot are read from the server
        };
        std::string path; // local picture; empty when none
        std::int32_t state = fresh;
    };

    // Named `name`, from the definition "library_documents" placed under
    // the `content` of `owner`. Opens the connection "library_documents" on
    // the controller's data manager, builds the page and starts resolving
    // snapshots.
    library_documents(close_callback close, bat::update_callback updater, vqm::central* controller,
                      const std::string& name, jj::xml::layout_pointer model,
                      jj::xml::layout_pointer owner, const params& p);
    // Closes the connection: replies still on their way are dropped.
    ~library_documents() override;

    // ---- The page and the snapshots (library_documents.cpp) ----

    // Builds and shows the page, then asks for the next snapshot.
    void rebuild();
    // Forgets every snapshot: the next rebuild resolves them again.
    void clear_snapshots();
    // The page of the entries (or of the empty template).
    std::string make_page_html();
    // The item markup of one entry.
    std::string make_document_html(const hicl::item& entry);
    // Sends at most one read: the cached pass of every document comes
    // before any server pass.
    void resolve_snapshots();
    void on_load_edition(const std::string& docid, const reply& r);
    void on_read_snapshot(const std::string& docid, const reply& r);
    // The links of the page.
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);

    // ---- Commands (library_document_commands.cpp) ----

    // The "menu" link of an entry: opens its menu, or closes an open one.
    void open_menu(const std::string& entry_id, const std::map<std::string, std::string>& fields);
    void on_popup_menu(const std::string& entry_id, const std::string& command);
    void confirm_delete(const std::string& entry_id);
    void on_confirm_delete(const std::string& entry_id, bool yes);
    // The save dialog for the entry.
    void save_as(const std::string& entry_id);
    void on_save_file(const std::string& entry_id, const std::string& path);
    void on_read_save_document(const std::string& destination, const reply& r);
    // The add-document dialog; its answer goes to the creator. Nothing
    // while adding is not offered.
    void on_add_document();
    // Shows the add button and lets it and the empty folder's add link ask
    // for a file, or hides it and lets them ask for nothing: the creator
    // takes adding away while it cannot take a file (an import shows), so
    // that no file chosen is lost without a word.
    void offer_adding(bool offered);

    // The filters of the save dialog for an entry with format `format`
    // (empty: the entry has none).
    static bat::uiproxy::file_filters save_filters(const std::string& format, bool has_format);
    // Where save-as writes for a chosen `path`: the path, with "." and the
    // format added when the path has no extension and the format is a plain
    // name (letters and digits).
    static std::string save_destination(const std::string& path, const std::string& format);
    // Copies `source` over `destination`; false, with an ERROR line from
    // `function`, and the error line shown in the grid, when it fails.
    bool copy_to_destination(const char* function, const std::string& source,
                             const std::string& destination);

    // True when a regular file is at `path`.
    static bool file_exists(const std::string& path);
    // The entry `id` of `documents`; null when it is not there.
    hicl::item_pointer find_entry(const std::string& id) const;
    // Posts `callback` with `entry_id` to the grid's queue; nothing when
    // it is empty.
    void post_entry(const entry_callback& callback, const std::string& entry_id);

    vqm::central* controller;
    params settings;
    bat::data_manager::connection* connection = nullptr;
    std::unique_ptr<bat::bc::browser> browser;
    std::unique_ptr<bat::bc::button> add_button;
    bool adding_offered = true;
    std::map<std::string, snapshot_entry> snapshots;
    // The mouse position of the last "menu" link click.
    std::int32_t click_screen_x = 0;
    std::int32_t click_screen_y = 0;
    float click_x = 0.f;
    float click_y = 0.f;
};

} // namespace vqm::frame
