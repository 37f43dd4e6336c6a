#include "app/registrations.h"

#include "community/register_community.h"
#include "cover3d/register_cover3d.h"
#include "data/cache/download_cache.h"
#include "documents/book/host.h"
#include "layout/web/web_page.h"
#include "library/frames/folder_selector.h"
#include "library/frames/library_frame.h"
#include "library/grids/recent_docs.h"
#include "library/loader/doc_loader.h"
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/publication.h"
#include "shell/frames/main_window.h"
#include "shell/workspace/workspace.h"
#include "windowing/app/fatal_message.h"

namespace vqm {

void register_makers() {
    // The controller's main window (shell/controller/workspace_frame.h).
    frame::workspace::register_factory();
    // The reading frames the main window opens (shell/workspace/reading_screens.h).
    frame::publication::register_factory();
    frame::notes_book::register_factory();
    // The Recent button's popup comes from the library screens
    // (shell/workspace/library_screens.h).
    frame::recent_docs::register_factory();
    // So do the library view, the quick desk and the folder chooser.
    frame::library::register_factory();
    frame::folder_selector::register_factory();
    frame::doc_loader::register_factory();
    // Web boxes show their pages from the first layout on
    // (windowing/boxes/web_primitive.h).
    pui::install_web_page_host();
    // The controller's cover resources come from the 3D cover module
    // (shell/controller/dynamic_resources.h).
    register_cover3d();
    // The account panel and dialogs come from the community screens
    // (shell/workspace/account_panel.h, community_screens.h).
    register_community();
    // An error on a download cache's thread ends the program with a box.
    bat::download_cache::set_fatal_error_reporter(&show_fatal_error);
    // A document's damaged file is told in the main window
    // (documents/book/host.h).
    doc::trouble_registry::set([](const std::string& text) {
        if (auto* window = frame::current_main_window())
            window->tell_user(text);
    });
}

} // namespace vqm
