// The recent-documents popup: the library's "recent" list, most recently
// used first, in a document grid ("documents") inside a popup that the main
// window's Recent button toggles.
//
// A click on an entry hands the entry to the creator's `on_open`; the item
// menu removes an entry from the recent list or saves the document as a
// file (the grid runs save-as itself). The popup follows the recent list
// through the library's change notices: it listens under its own identity,
// relayed through its queue's safe reference, and stops listening when it
// goes, so a notice queued meanwhile runs nothing.
//
// Everything runs on the popup's queue, below the controller's.
#pragma once

#include "core/itemtree/item.h"
#include "shell/frames/popup_frame.h"
#include "shell/workspace/library_screens.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct library_documents;

struct recent_docs : popup {
    static constexpr const char* definition_id = "popup_recent_documents";
    static constexpr const char* grid_name = "documents";
    static const char* const empty_template;

    struct params {
        vqm::central* controller = nullptr;
        std::shared_ptr<doc::library> library;
        std::function<void(hicl::item_pointer)> on_open; // may be empty
    };

    // Shown at once at `anchor` of `owner`'s element; a press outside it
    // calls `close`.
    recent_docs(const std::string& name, const params& p, bat::update_callback updater,
                close_callback close, jj::xml::layout_pointer model, pui::world_point anchor,
                jj::xml::layout_pointer owner);
    // Stops listening to the library.
    ~recent_docs() override;

    // Registers the maker of the main window's recent-documents popup.
    static void register_factory();

    // A change of the library's list `key`: the recent list is shown again
    // when it is that list.
    void on_library_modified(const std::string& key);
    // The grid's callbacks.
    void on_open(const std::string& entry_id);
    void on_remove(const std::string& entry_id);

    // The entries newest first: by the latest of each entry's created time
    // and its values' change times.
    static hicl::collection newest_first(const hicl::collection& entries);

    params settings;
    std::string recent_key;
};

} // namespace vqm::frame
