// The library screens as the main window sees them.
//
// The library view, the quick desk, the folder chooser, the document loader
// and the recent-documents popup sit above the shell; each is made through
// its registry here (see shell/frames/frame_registry.h). A library view or
// quick desk that comes back on top of the main window's screens is asked
// to list its documents again through `document_list`
// (shell/workspace/document_list.h).
//
// Everything runs on the controller's thread; the callbacks the main window
// hands over may be called from the frames' own queues there.
#pragma once

#include "core/itemtree/item.h"
#include "shell/frames/document_frame.h"
#include "shell/frames/frame_registry.h"
#include "windowing/boxes/world_params.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vqm::doc {
struct library;
}

namespace vqm::frame {

// What a library screen shows and where its choices go.
struct library_view_params {
    // The screen the flags ask for. The bit of value 4 is the one read: it
    // marks the quick desk.
    static constexpr std::int32_t folder_chooser_flags = 0;
    static constexpr std::int32_t library_view_flags = 3; // bits 0 and 1
    static constexpr std::int32_t quick_desk_flags = 5;   // bits 0 and 2
    static constexpr std::int32_t quick_desk_bit = 4;

    std::int32_t flags = folder_chooser_flags;
    std::string first_text; // the view's starting folder
    std::shared_ptr<doc::library> library;
    std::string second_text; // the chooser's bar definition
    // Set for the folder chooser only: a folder was chosen.
    std::function<void()> folder_selected;
    // A document entry was chosen to be opened.
    std::function<void(hicl::item_pointer)> open;
};

// The library view ("library_view") and the quick desk ("desk_view").
struct library_screen_params {
    frame_place place;
    library_view_params view;
};
using library_screen_registry = frame_registry<active, library_screen_params>;

// The destination-folder popup of the adding flow.
struct folder_selector_frame : active {
    using active::active;
    // The folder entry shown now; null when none.
    virtual hicl::item_pointer get_folder() = 0;
};
struct folder_selector_params {
    frame_place place; // "folder_selector" in the "client_area"
    library_view_params chooser;
};
using folder_selector_registry = frame_registry<folder_selector_frame, folder_selector_params>;

// The document loader: imports one file into the library's store.
struct doc_loader_frame : document {
    // What the loader knows of the imported document.
    struct imported_document {
        std::string file_path;   // the file imported
        std::string remote_path; // the server path of the imported copy
        std::string docid;
        std::string title;
        std::string author;
        std::string format;
        std::string drm;
    };

    using document::document;

    virtual imported_document imported() const = 0;
    // Shows the document's cover; `ready` is called when it is shown.
    virtual void show_cover(std::function<void()> ready) = 0;
};
struct doc_loader_params {
    frame_place place; // "doc_loader" in the "client_area"
    std::string path;  // the file to import
    // The document is loaded.
    std::function<void()> completion;
};
using doc_loader_registry = frame_registry<doc_loader_frame, doc_loader_params>;

// The recent-documents popup.
struct recent_docs_params {
    frame_place place; // "recent_docs" in the "document_box"
    std::shared_ptr<doc::library> library;
    std::function<void(hicl::item_pointer)> open;
    pui::world_point anchor; // relative to the "document_box", in layout units
};
using recent_docs_registry = frame_registry<active, recent_docs_params>;

} // namespace vqm::frame
