// The program's entry, start-up and shutdown, each run in a child process
// of this test (the test binary started again in a child role), because the
// entry holds the single-instance lock and ends in exit codes.
#include "core/shell/product_names.h"
#include "windowing/app/entry.h"
#include "windowing/app/fatal_message.h"
#include "windowing/app/process_globals.h"
#include "windowing/app/run.h"
#include "windowing/app/tool_window.h"
#include "windowing/app/ui_call_queue.h"

#include "platform/shell/com.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "windowing/app/tests/test_support.h"
#include "windowing/notus/winobj.h"

#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
namespace w = platform::win;

namespace {

const char* env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void report(const std::string& line) {
    std::ofstream out(env_or_empty("QUARLO_TEST_REPORT"), std::ios::app);
    out << line << "\n";
}

// Workers of the child; joined once the entry has returned, because a
// worker that posts after the message loop has ended is only let go when
// the queue is taken down.
std::vector<std::thread> workers;

// What run does in the child, chosen by QUARLO_TEST_RUN.
int child_run() {
    const std::string role = env_or_empty("QUARLO_TEST_RUN");
    report("run");
    if (role == "hold") {
        // The first instance: runs until the parent closes our input.
        report("holding");
        char c;
        while (read(0, &c, 1) > 0) {
        }
        return 0;
    }
    if (role == "two_fatal") {
        // Two workers report fatal errors at once; both must come back.
        for (const char* text : {"first failure", "second failure"})
            workers.emplace_back([text] {
                show_fatal_error("Quarlo", text);
                report(std::string("returned ") + text);
            });
        notus::impl::message_loop();
        return 0;
    }
    // "quit" (and the OpenGL failure): a main window is asked for through
    // the queue, then the end.
    post_ui_call(false, [] {
        const w::hwnd main_window =
            w::create_window_ex(0, "NotusGenericWindowClass", "main", w::ws_overlappedwindow, 0, 0,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
        w::show_window(main_window, w::sw_show);
        report("main window shown");
    });
    post_ui_call(false, [] { w::post_quit_message(0); });
    notus::impl::message_loop();
    return 0;
}

// The web page cache's exit step of a "cache_exit" child: what has ended
// when it runs.
void report_cache_emptied() {
    const auto counts = platform::shell::recorded_com_calls();
    report("cache emptied; com and ole ended " + std::to_string(counts.co_uninitialized) +
           std::to_string(counts.ole_uninitialized) + "; product " + product_name);
}

// When this binary is started as a child, it runs the entry and leaves
// before any test runs (after main has begun, as the program's entry does,
// so that every process global exists). A "cache_exit" child leaves through
// exit, so that the process globals are destroyed as after the program's
// entry.
struct child_role : ::testing::Environment {
    void SetUp() override {
        if (!std::getenv("QUARLO_TEST_REPORT") || !std::getenv("QUARLO_TEST_RUN"))
            return;
        const bool through_exit = std::string(env_or_empty("QUARLO_TEST_RUN")) == "cache_exit";
        if (through_exit)
            register_web_page_cache_exit(&report_cache_emptied);
        w::headless::activate();
        const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
        for (auto& t : workers)
            t.join();
        for (const auto& box : w::headless::message_boxes())
            report("box [" + box.caption + "] [" + box.text + "] " + std::to_string(box.flags));
        const auto counts = platform::shell::recorded_com_calls();
        report("com " + std::to_string(counts.ole_initialized) +
               std::to_string(counts.co_initialized));
        report("exit " + std::to_string(code));
        std::fflush(nullptr);
        if (through_exit)
            std::exit(code & 0xFF);
        _exit(code & 0xFF);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// This process's environment for a child on the headless desktop: without
// the display, any QUARLO_ setting and the data folder, which the caller sets.
std::vector<std::string> headless_environment_() {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QUARLO_", 0) == 0 ||
            entry.rfind("XDG_DATA_HOME=", 0) == 0)
            continue;
        env_strings.push_back(entry);
    }
    env_strings.push_back("QUARLO_PLATFORM=headless");
    return env_strings;
}

// Pointers to the texts, then a null, as posix_spawn takes them.
std::vector<char*> pointers_to_(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the child `pid` and forgets it: its exit status, 1000 + the
// signal that ended it, or -1000 when there is no child to wait for.
int wait_exit_(pid_t& pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
        return -1000;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A child run of this binary with its own data folder.
struct child {
    pid_t pid = -1;
    int input = -1; // write end of the child's standard input
    fs::path report_path;

    child(const std::string& role, const fs::path& data_home, const fs::path& report,
          const std::vector<std::string>& extra_env = {})
        : report_path(report) {
        std::vector<std::string> env_strings = headless_environment_();
        env_strings.push_back("QUARLO_TEST_RUN=" + role);
        env_strings.push_back("QUARLO_TEST_REPORT=" + report.string());
        env_strings.push_back("XDG_DATA_HOME=" + data_home.string());
        for (const auto& e : extra_env)
            env_strings.push_back(e);
        std::vector<char*> envp = pointers_to_(env_strings);

        int pipe_ends[2];
        if (pipe(pipe_ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_ends[0]);
        input = pipe_ends[1];
    }
    ~child() {
        if (input >= 0)
            close(input);
        if (pid > 0)
            wait_exit();
    }
    // Ends a "hold" child's run.
    void release() {
        if (input >= 0)
            close(input);
        input = -1;
    }
    // The exit status as the shell shows it (-1 reads 255).
    int wait_exit() { return wait_exit_(pid); }
    std::vector<std::string> lines() const {
        std::ifstream in(report_path);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    bool reported(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line)
                return true;
        return false;
    }
};

int count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

struct entry : ::testing::Test {
    fs::path root = test_fixtures::fresh_test_folder("quarlo_entry_");
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(entry, normal_start_logs_to_the_data_folder_runs_queued_calls_and_exits_0) {
    child program("quit", root / "data", root / "report.txt");
    EXPECT_EQ(program.wait_exit(), 0);
    const auto lines = program.lines();
    EXPECT_EQ(count_prefix(lines, "box "), 0);
    EXPECT_TRUE(program.reported("main window shown"));
    EXPECT_TRUE(program.reported("com 11"));
    const fs::path log = root / "data" / "quarlo" / "log" / "log.txt";
    ASSERT_TRUE(fs::exists(log));
    const std::string text = app_test::read_file(log);
    EXPECT_NE(text.find("INFO  : pui:tool_update::tool_update"), std::string::npos) << text;
    EXPECT_NE(text.find("INFO  : pui:tool_update::on_event"), std::string::npos);
    EXPECT_NE(text.find("INFO  : GRAP-OGL:OpenGL version: "), std::string::npos);
}

// The exit step runs once, when the message loop has ended: before the
// entry function returns (so its workers stop while the statics they use
// exist), not again at exit, and before COM and OLE end.
TEST_F(entry, the_web_page_cache_is_emptied_once_when_the_loop_ends_before_com_and_ole_end) {
    child program("cache_exit", root / "data", root / "report.txt");
    EXPECT_EQ(program.wait_exit(), 0);
    const std::vector<std::string> lines = program.lines();
    const auto emptied = std::find(lines.begin(), lines.end(),
                                   "cache emptied; com and ole ended 00; product quarlo");
    const auto exited = std::find(lines.begin(), lines.end(), "exit 0");
    ASSERT_NE(emptied, lines.end());
    ASSERT_NE(exited, lines.end());
    EXPECT_LT(emptied - lines.begin(), exited - lines.begin());
    EXPECT_EQ(count_prefix(lines, "cache emptied"), 1);
}

TEST_F(entry, second_instance_shows_one_box_and_exits_minus_1_while_the_first_runs) {
    child first("hold", root / "data", root / "first.txt");
    // Wait until the first instance is inside run.
    for (int i = 0; i < 3000 && !first.reported("holding"); ++i)
        usleep(10000);
    ASSERT_TRUE(first.reported("holding"));

    child second("quit", root / "data", root / "second.txt");
    EXPECT_EQ(second.wait_exit(), 255);
    const auto lines = second.lines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"box [quarlo] [This application is already running] 0",
                                        "com 00", "exit -1"}));

    // The first is undisturbed and ends normally; after it, a start works.
    first.release();
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_EQ(count_prefix(first.lines(), "box "), 0);
    child third("quit", root / "data", root / "third.txt");
    EXPECT_EQ(third.wait_exit(), 0);
    EXPECT_TRUE(third.reported("main window shown"));
}

TEST_F(entry, opengl_failure_shows_one_box_no_main_window_and_exits_minus_1) {
    struct row {
        const char* fault;
        const char* text;
    };
    const row rows[] = {
        {"no_v2", "OpenGL v2 or higher is required, try updating you graphic card drivers."},
        {"no_fbo", "OpenGL support for FBO is required, try updating you graphic card drivers."},
    };
    for (const row& r : rows) {
        const fs::path report = root / (std::string(r.fault) + ".txt");
        child program("quit", root / "data", report, {std::string("QUARLO_GL_FAULT=") + r.fault});
        EXPECT_EQ(program.wait_exit(), 255) << r.fault;
        const auto lines = program.lines();
        EXPECT_EQ(count_prefix(lines, "box "), 1) << r.fault;
        EXPECT_TRUE(program.reported("box [quarlo] [" + std::string(r.text) + "] 8192")) << r.fault;
        EXPECT_FALSE(program.reported("main window shown")) << r.fault;
        EXPECT_TRUE(program.reported("exit -1")) << r.fault;
    }
}

TEST_F(entry, two_fatal_errors_from_workers_show_one_box_and_both_return) {
    child program("two_fatal", root / "data", root / "report.txt");
    EXPECT_EQ(program.wait_exit(), 0);
    const auto lines = program.lines();
    ASSERT_EQ(count_prefix(lines, "box "), 1);
    EXPECT_TRUE(program.reported("box [Quarlo] [first failure] 8192") ||
                program.reported("box [Quarlo] [second failure] 8192"));
    EXPECT_TRUE(program.reported("returned first failure"));
    EXPECT_TRUE(program.reported("returned second failure"));
}

TEST_F(entry, unwritable_log_folder_leaves_the_program_running_without_a_log) {
    // A file named "log" where the log folder belongs.
    fs::create_directories(root / "data" / "quarlo");
    std::ofstream(root / "data" / "quarlo" / "log") << "in the way";
    child program("quit", root / "data", root / "report.txt");
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_TRUE(program.reported("main window shown"));
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "quarlo" / "log"));
}

} // namespace

int run() {
    return child_run();
}

namespace {

// The built program itself, on the headless desktop.
struct program_process {
    pid_t pid = -1;
    program_process(const fs::path& exe, const fs::path& data_home) {
        std::vector<std::string> env_strings = headless_environment_();
        env_strings.push_back("XDG_DATA_HOME=" + data_home.string());
        std::vector<char*> envp = pointers_to_(env_strings);
        std::string path = exe.string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }
    ~program_process() { stop(); }
    int wait_exit() { return wait_exit_(pid); }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait_exit();
        }
    }
};

bool wait_for_text(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
        if (app_test::read_file(file).find(text) != std::string::npos)
            return true;
        usleep(10000);
    }
    return false;
}

TEST_F(entry, built_program_admits_one_instance_and_frees_the_lock_when_killed) {
    const fs::path exe = fs::path(test_paths::binary_dir()) / "app" / "quarlo";
    if (!fs::exists(exe))
        GTEST_SKIP() << "the program is not built";
    const fs::path log = root / "data" / "quarlo" / "log" / "log.txt";
    program_process first(exe, root / "data");
    ASSERT_TRUE(wait_for_text(log, "OpenGL version: "));
    program_process second(exe, root / "data");
    EXPECT_EQ(second.wait_exit(), 255);
    // Killed outright, the first leaves no lock behind.
    first.stop();
    fs::remove(log);
    program_process third(exe, root / "data");
    EXPECT_TRUE(wait_for_text(log, "OpenGL version: "));
}

} // namespace
