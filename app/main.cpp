// The program's entry: everything happens in WinMain.
#include "community/register_community.h"
#include "cover3d/register_cover3d.h"
#include "library/grids/recent_docs.h"
#include "platform/win/window_api.h"
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/publication.h"
#include "windowing/app/entry.h"

#include <string>

int main(int argc, char** argv) {
    // The main window opens documents in reading frames, which sit above it.
    vqm::frame::publication::register_factory();
    vqm::frame::notes_book::register_factory();
    // The Recent button's popup comes from the library screens.
    vqm::frame::recent_docs::register_factory();
    // The controller's cover resources come from the 3D cover module.
    vqm::register_cover3d();
    // The account panel and dialogs come from the community screens.
    vqm::register_community();
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    return WinMain(platform::win::get_module_handle(), nullptr, command_line.c_str(),
                   platform::win::sw_shownormal);
}
