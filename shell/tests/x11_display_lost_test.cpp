// The built program on a virtual X server of the test's own, which ends
// under it as a display goes away when its session ends: the program has
// to notice the lost connection, say so on stderr and end by itself with
// the back end's exit code, before any of its objects is destroyed under
// the others (no sanitizer report). Runs only when the x11 back end is
// asked for; the build registers it beside the other X11 program tests.
#include "platform/win/x11/x11_desktop.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;

// An Xvfb of its own, on the display number it picks itself (-displayfd),
// so that it never races other servers for one. It never resets: an X
// server resets when its last client leaves, and the test's own looks for
// the program's window (a connection each) would otherwise reset it while
// the program connects, which then found no display and ran headless.
struct private_server {
    private_server() {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        std::string fd = std::to_string(ends[1]);
        std::vector<std::string> argv = {"Xvfb",        "-displayfd", fd,    "-screen", "0",
                                         "1024x768x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        // The server writes its number once it takes connections.
        std::string number;
        pollfd wait{ends[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&wait, 1, 60000) == 1 && read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ends[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~private_server() { end(); }
    private_server(const private_server&) = delete;
    private_server& operator=(const private_server&) = delete;

    void end() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    pid_t pid = -1;
    std::string display; // empty when the server did not start
};

// Starts the program (x11_program::start) with its stderr in the file
// `err`; the child's id, or -1.
pid_t start_with_stderr(const fs::path& dir, const fs::path& err) {
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    const pid_t pid = x11_program::start(dir);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    return pid;
}

TEST(x11_display_lost, program_ends_by_itself_when_its_x_server_goes) {
    const char* p = std::getenv("QUARLO_PLATFORM");
    if (!p || std::strcmp(p, "x11") != 0)
        GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
    if (!x11_program::in_path("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_x11_lost_");
    private_server server;
    ASSERT_FALSE(server.display.empty()) << "the private X server did not start";
    test_fixtures::scoped_env display("DISPLAY", server.display);

    const fs::path err = dir / "stderr.txt";
    pid_t pid = start_with_stderr(dir, err);
    ASSERT_GT(pid, 0);
    const w::rect r = x11_program::window_of(pid);
    EXPECT_GT(r.width(), 0) << "the main window never showed";

    server.end();
    const int code = x11_program::wait_exit(pid, std::chrono::seconds(60));
    x11_program::stop(pid);
    const std::string said = test_fixtures::read_file(err);
    EXPECT_EQ(code, w::x11::lost_connection_exit_code) << said;
    EXPECT_NE(said.find("the connection to the X server " + server.display + " was lost"),
              std::string::npos)
        << said;
    for (const char* report : {"Sanitizer", "runtime error"})
        EXPECT_EQ(said.find(report), std::string::npos) << said;
    fs::remove_all(dir);
}

} // namespace
