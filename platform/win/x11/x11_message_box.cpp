/*
 * Runs zenity as a child process, blocks the caller until it ends and turns its exit status into a
 * button id.
 */
#include "platform/win/x11/x11_message_box.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <vector>

#include "platform/win/win_types.h"

extern char** environ;

namespace platform::win::x11 {

int zenity_message_box(const std::string& text, const std::string& caption, unsigned flags) {
    bool question = (flags & 0xF) == mb_yesno || (flags & 0xF) == mb_okcancel;
    std::vector<std::string> args = {
        "zenity",      question ? "--question" : (flags & mb_iconerror ? "--error" : "--info"),
        "--no-markup", "--title",
        caption,       "--text",
        text};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn; the
    // null entry ends the list.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "zenity", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return question ? ((flags & 0xF) == mb_yesno ? idno : idcancel) : idok;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 is a yes; another status or death by a signal is not.
    bool yes = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if ((flags & 0xF) == mb_yesno)
        return yes ? idyes : idno;
    if ((flags & 0xF) == mb_okcancel)
        return yes ? idok : idcancel;
    return idok;
}

} // namespace platform::win::x11
