// The program's entry: everything happens in WinMain.
#include "app/registrations.h"
#include "platform/shell/end_signals.h"
#include "platform/win/window_api.h"
#include "windowing/app/entry.h"

#include <string>

int main(int argc, char** argv) {
    // Before any thread starts: a log-out's SIGTERM, a terminal's SIGINT or
    // SIGHUP end the program as its close button does, keeping what it holds.
    platform::shell::catch_end_signals();
    vqm::register_makers();
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_line += ' ';
        command_line += argv[i];
    }
    return WinMain(platform::win::get_module_handle(), nullptr, command_line.c_str(),
                   platform::win::sw_shownormal);
}
