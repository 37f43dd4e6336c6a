/*
 * Starts programs from argument vectors and finds the program associated with a file by asking
 * xdg-mime and reading desktop entries. The search is a chain: file to MIME type, type to desktop
 * file name, desktop file to the first word of its Exec line, and an empty result at any step ends
 * it empty. On the headless desktop launch and find_executable run nothing and use the variables
 * below instead, which the headless_shell functions read and set.
 */
#include "platform/shell/launcher.h"

#include "platform/shell/backend.h"
#include "platform/shell/folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace platform::shell {

namespace {

// Guards the two variables below. launches() and find_executable() return copies, so callers never
// hold a reference into them after the lock is gone.
std::mutex headless_lock;
std::vector<std::vector<std::string>> headless_launches;
std::string headless_association;

// Runs argv and returns its standard output (first line), or empty.
std::string read_output_(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the duplicate made here as descriptor 1 is not, so the
    // pipe reaches the child only as its standard output.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go before the loop below, or read() would never report the
    // end of the output.
    close(pipe_ends[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n;
        // Drains the pipe before waiting: a child blocked on a full pipe would never exit if
        // waitpid came first.
        while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            output.clear();
    }
    close(pipe_ends[0]);
    // Keeps the first line without its newline: "text/plain\n" becomes "text/plain".
    const size_t end = output.find('\n');
    if (end != std::string::npos)
        output.resize(end);
    return output;
}

// The first word of the Exec line of `desktop_file`, looked up in the XDG
// application folders.
std::string exec_program_(const std::string& desktop_file) {
    std::vector<std::string> folders;
    // The user's own folder is searched first, so an entry there wins over a system one of the
    // same name.
    folders.push_back(local_app_data_folder() + "/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string folder;
    while (std::getline(list, folder, ':'))
        if (!folder.empty())
            folders.push_back(folder + "/applications");
    for (const std::string& f : folders) {
        std::ifstream in(f + "/" + desktop_file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 5, "Exec=") != 0)
                continue;
            std::string command = line.substr(5);
            const size_t space = command.find(' ');
            // "Exec=viewer %f" gives "viewer"; with no space, find returns npos and the whole
            // command is kept.
            return command.substr(0, space);
        }
    }
    return {};
}

} // namespace

bool launch(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty())
        return false;
    if (headless()) {
        std::lock_guard<std::mutex> hold(headless_lock);
        headless_launches.push_back(argv);
        return true;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that signals meant for us do not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself and does not report through errno.
    if (spawned != 0)
        return false;
    // Reap it whenever it ends, without holding anyone up.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
    return true;
}

bool open_with_default_program(const std::string& target) {
    return launch({"xdg-open", target});
}

std::string find_executable(const std::string& path) {
    if (headless()) {
        std::lock_guard<std::mutex> hold(headless_lock);
        return headless_association;
    }
    if (access(path.c_str(), F_OK) != 0)
        return {};
    const std::string type = read_output_({"xdg-mime", "query", "filetype", path});
    if (type.empty())
        return {};
    const std::string desktop = read_output_({"xdg-mime", "query", "default", type});
    if (desktop.empty())
        return {};
    return exec_program_(desktop);
}

namespace headless_shell {

std::vector<std::vector<std::string>> launches() {
    std::lock_guard<std::mutex> hold(headless_lock);
    return headless_launches;
}

void clear_launches() {
    std::lock_guard<std::mutex> hold(headless_lock);
    headless_launches.clear();
}

void set_association(const std::string& program) {
    std::lock_guard<std::mutex> hold(headless_lock);
    headless_association = program;
}

} // namespace headless_shell

} // namespace platform::shell
