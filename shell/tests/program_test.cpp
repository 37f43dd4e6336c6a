// The program as a new user starts it (an empty data folder), each run in a
// child process of this test: the real entry, run function and controller
// on the headless desktop, the site and the back-end host pointing at a
// closed port. A script thread in the child watches the screen through the
// UI call queue and plays the user. The child reports to a file what it saw
// and its exit code.
#include "windowing/app/entry.h"

#include "core/log/log.h"
#include "data/manager/appdata_manager.h"
#include "layout/tests/expect_screen.h"
#include "platform/image/image.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/controller/workspace_frame.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

const char* env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void report(const std::string& line) {
    std::ofstream out(fs::path(env_or_empty("QUARLO_TEST_REPORT")) / "report.txt", std::ios::app);
    out << line << "\n";
}

// ---- the child's side ----

// The start-up screen of an 800 x 600 full-screen area: 200 x 100 pixels
// at (300, 250); the progress lane 16 to 24 pixels above its bottom.
constexpr int screen_width = 800;
constexpr int screen_height = 623;
constexpr w::point splash{330, 280};
constexpr w::point exit_button{484, 266};

// A data manager that answers the skin request as the role says: never
// (the start-up screen stays) or refused.
struct skin_data : vqm::appdata_manager {
    using appdata_manager::appdata_manager;
    void process(connection* c, std::int32_t id, const request& r) override {
        if (r.tag != "skin") {
            appdata_manager::process(c, id, r);
            return;
        }
        if (std::string(env_or_empty("QUARLO_TEST_RUN")) == "refuse_skin")
            c->on_reply(id, reply(r.user_id, bat::data_manager::reply_type::nothing,
                                  bat::data_manager::reply_status::refused));
    }
};

// The main window stand-in of the runs that never get that far.
struct quiet_window : controller_test::quiet_workspace {
    using quiet_workspace::quiet_workspace;
    void set_bcf(std::function<void()>, const std::string&, const bat::item_path&,
                 jj::xml::layout_pointer, std::shared_ptr<bat::storage>) override {
        report("main window");
    }
};

// On the UI thread, through the queue: whether the installed layout has an
// element of that id. False while there is no tool window.
bool shows(const std::string& id) {
    bool found = false;
    post_ui_call(true, [&found, id] {
        const auto& root = bat::ui_proxy.root;
        found = !pui::box_empty(root) && pui::find_element(pui::element_of(root), id);
    });
    return found;
}

bool wait_for(const std::string& id) {
    for (int i = 0; i < 3000; ++i) {
        if (shows(id))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    report("never shown: " + id);
    return false;
}

void on_ui(std::function<void()> f) {
    post_ui_call(true, std::move(f));
}

void click(w::point p) {
    on_ui([p] {
        headless::mouse_move(p);
        headless::mouse_down(p);
        headless::mouse_up(p);
    });
}

// What the user does in the child, by role.
void play(const std::string& role) {
    if (role == "startup_exit") {
        if (!wait_for("/lane"))
            return;
        // The screen with the moving glow's lane blacked out.
        headless::image shot;
        on_ui([&shot] { shot = headless::screen(); });
        for (int y = 350 - 24; y < 350 - 16; ++y)
            for (int x = 300; x < 500; ++x)
                for (int c = 0; c < 4; ++c)
                    shot.bgra[(static_cast<std::size_t>(y) * shot.width + x) * 4 + c] =
                        c == 3 ? 255 : 0;
        headless::save_png(shot,
                           (fs::path(env_or_empty("QUARLO_TEST_REPORT")) / "startup.png").string());
        report("start-up screen");
        click(splash);
        if (!wait_for("/button/up"))
            return;
        report("exit button");
        click(exit_button);
        return;
    }
    if (role == "full") {
        if (!wait_for("/main_window/body"))
            return;
        report("main window");
        // The window system's close of the main window.
        on_ui([] {
            w::hwnd window = w::window_from_point({400, 300});
            while (w::hwnd parent = w::get_parent(window))
                if (w::is_window_visible(parent))
                    window = parent;
                else
                    break;
            w::post_message(window, w::wm_syscommand, w::sc_close, 0);
        });
    }
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        const std::string role = env_or_empty("QUARLO_TEST_RUN");
        if (role.empty() || !std::getenv("QUARLO_TEST_REPORT"))
            return;
        headless::options o;
        o.screen_width = screen_width;
        o.screen_height = screen_height;
        o.desktop_color = 0xFF000000;
        headless::activate(o);
        if (role != "full") {
            vqm::set_data_manager_factory([](tb::aqueue& parent,
                                             const vqm::appdata_manager::user_mode& m, bool online,
                                             const vqm::appdata_manager::callbacks& n)
                                              -> std::shared_ptr<vqm::appdata_manager> {
                return std::make_shared<skin_data>(parent, m, online, n);
            });
            vqm::frame::set_workspace_factory([](vqm::central& c) {
                return std::unique_ptr<vqm::frame::workspace_frame>(new quiet_window(c));
            });
        }
        std::thread user([role] { play(role); });
        const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
        user.join();
        for (const auto& box : headless::message_boxes())
            report("box [" + box.caption + "] [" + box.text + "]");
        report("exit " + std::to_string(code));
        std::fflush(nullptr);
        _exit(code & 0xFF);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

struct child {
    child(const std::string& role, const fs::path& folder) : report_folder(folder) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QUARLO_", 0) == 0 ||
                entry.rfind("XDG_DATA_HOME=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        for (const std::string& e :
             {std::string("QUARLO_PLATFORM=headless"), "QUARLO_TEST_RUN=" + role,
              "QUARLO_TEST_REPORT=" + folder.string(),
              "XDG_DATA_HOME=" + (folder / "data").string(),
              std::string("QUARLO_SITE_ROOT=http://127.0.0.1:9/"),
              std::string("QUARLO_BACKEND_ROOT=http://127.0.0.1:9/")})
            env.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0)
            pid = -1;
    }
    ~child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait_exit();
        }
    }
    int wait_exit() {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1000;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::vector<std::string> lines() const {
        std::ifstream in(report_folder / "report.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }

    pid_t pid = -1;
    fs::path report_folder;
};

struct program : ::testing::Test {
    fs::path root = test_fixtures::fresh_test_folder("quarlo_program_");
    void TearDown() override { fs::remove_all(root); }

    // The log of the process, which moves into the user's folder.
    std::string user_log() {
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(root / "data"))
            if (entry.path().filename() == "log.txt")
                all += test_fixtures::read_file(entry.path());
        return all;
    }
};

TEST_F(program, TheStartupScreenAndItsExitButton) {
    child run("startup_exit", root);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.lines(), (std::vector<std::string>{"start-up screen", "exit button", "exit 0"}));

    platform::image::bitmap shot;
    ASSERT_EQ(platform::image::load_file((root / "startup.png").string(), shot),
              platform::image::status::ok);
    headless::image screen;
    screen.width = shot.width;
    screen.height = shot.height;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            screen.bgra.insert(screen.bgra.end(), shot.pixel(x, y), shot.pixel(x, y) + 4);
    screen_test::expect_screen(screen, fs::path(QUARLO_SOURCE_DIR) / "shell/tests/fixtures",
                               "startup_screen.png");
    EXPECT_NE(user_log().find("quarlo:vqm::central::final"), std::string::npos);
}

TEST_F(program, ARefusedDefaultSkinEndsInOneBox) {
    child run("refuse_skin", root);
    EXPECT_EQ(run.wait_exit(), 255);
    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{"box [quarlo] [unable to ope application skin definition]",
                                        "exit -1"}));
}

TEST_F(program, TheMainWindowShowsAndItsCloseEndsTheProgram) {
    child run("full", root);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.lines(), (std::vector<std::string>{"main window", "exit 0"}));
    const std::string log = user_log();
    for (const char* line : {"quarlo:vqm::central::enter_setup", "quarlo:vqm::central::exit: 0",
                             "quarlo:vqm::central::final", "quarlo:vqm::central_manager::on_final"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

} // namespace
