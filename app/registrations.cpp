#include "app/registrations.h"

#include "community/register_community.h"
#include "core/text/string_table.h"
#include "cover3d/register_cover3d.h"
#include "data/cache/download_cache.h"
#include "documents/book/host.h"
#include "layout/web/web_page.h"
#include "library/frames/folder_selector.h"
#include "library/frames/library_frame.h"
#include "library/grids/recent_docs.h"
#include "library/loader/doc_loader.h"
#include "platform/pictures/picture_helper.h"
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/publication.h"
#include "shell/frames/main_window.h"
#include "shell/workspace/workspace.h"
#include "windowing/app/fatal_message.h"

namespace vqm {
namespace {

// The sentence that tells the reader why pictures from outside cannot be
// shown: their helper `path` could not be started.
std::string pictures_trouble_(platform::pictures::helper_trouble trouble, const std::string& path) {
    using platform::pictures::helper_trouble;
    switch (trouble) {
    case helper_trouble::missing:
        return string_table::lookup_format(
            "error:pictures_helper_missing",
            "Book pictures and covers cannot be shown: their helper %s is missing.", path);
    case helper_trouble::not_runnable:
        return string_table::lookup_format(
            "error:pictures_helper_not_runnable",
            "Book pictures and covers cannot be shown: their helper %s cannot be run.", path);
    case helper_trouble::refused:
        return string_table::lookup_format(
            "error:pictures_helper_refused",
            "Book pictures and covers cannot be shown: this system does not let their helper %s "
            "shut itself off from the rest of the computer.",
            path);
    case helper_trouble::other_version:
        return string_table::lookup_format(
            "error:pictures_helper_other_version",
            "Book pictures and covers cannot be shown: their helper %s belongs to another "
            "version of Quarlo.",
            path);
    case helper_trouble::ended:
        break;
    }
    return string_table::lookup_format(
        "error:pictures_helper_ended",
        "Book pictures and covers cannot be shown: their helper %s stops as soon as it starts.",
        path);
}

} // namespace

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
    // A picture helper that cannot start is told once in the main window
    // (its pictures are empty places; the program goes on).
    platform::pictures::set_helper_trouble_reporter(
        [](platform::pictures::helper_trouble trouble, const std::string& path) {
            frame::tell_user_from_any_thread(pictures_trouble_(trouble, path));
        });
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
