// The program's entry: everything happens in WinMain.
#include "app/registrations.h"
#include "platform/win/window_api.h"
#include "windowing/app/entry.h"

#include <string>

int main(int argc, char** argv) {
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
