// The program as a new user starts it (an empty data folder), each run in a
// child process of this test: the real entry, run function and controller
// on the headless desktop, the site and the back-end host pointing at a
// closed port. A script thread in the child watches the screen through the
// UI call queue and plays the user. The child reports to a file what it saw
// and its exit code.
#include "windowing/app/entry.h"

#include "core/log/log.h"
#include "data/manager/tests/manager_stage.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/image/image.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/controller/workspace_frame.h"
#include "shell/workspace/workspace.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;

using test_fixtures::env_or_empty;
using test_fixtures::report;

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
        const std::string role = env_or_empty("QUARLO_TEST_RUN");
        if (role == "refuse_skin")
            c->on_reply(id, reply(r.user_id, bat::data_manager::reply_type::nothing,
                                  bat::data_manager::reply_status::refused));
        if (role == "main_window")
            hold_skin([this, c, id, r] { appdata_manager::process(c, id, r); }, queue);
    }

    // The skin request of the main window's run, held until the start-up
    // screen has been seen; then served on the manager's queue.
    static void hold_skin(std::function<void()> serve, tb::aqueue& on) {
        std::lock_guard<std::mutex> lock(skin_hold().mutex);
        skin_hold().queue = on.get_reference();
        skin_hold().serve = std::move(serve);
    }
    struct held {
        std::mutex mutex;
        std::shared_ptr<tb::aqueue::safe_reference> queue;
        std::function<void()> serve;
    };
    static held& skin_hold() {
        static held hold;
        return hold;
    }
    static void release_skin() {
        std::lock_guard<std::mutex> lock(skin_hold().mutex);
        if (skin_hold().queue && skin_hold().serve)
            skin_hold().queue->post(skin_hold().serve);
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

// The main window of a 800 x 600 full-screen area: 760 x 570 pixels at
// (20, 15); its title bar's buttons 4 pixels in from its right end.
const std::string status_line = "/main_window/main/application_status/client_application_status";
const std::string main_buttons_ready = "/main_window/main/notes_button/label";
constexpr w::point close_button{740, 18};
constexpr w::point minimize_button{714, 18};
// The window after the first run's drag of its title bar, 40 pixels right
// and 30 down.
const std::string moved_window = "60,45 759x569";

// The library document the main window makes, held until the script lets
// its load report go.
struct held_library {
    std::mutex mutex;
    std::shared_ptr<tb::aqueue::safe_reference> queue;
    std::function<void()> loaded;
    bool released = false;
};
held_library& library_hold() {
    static held_library hold;
    return hold;
}
void release_library() {
    held_library& hold = library_hold();
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.released = true;
    if (hold.queue && hold.loaded)
        hold.queue->post(hold.loaded);
}

// On the UI thread: the main window, the owner of the windows its layout
// shows: the top owner of the window in the middle of the screen.
w::hwnd main_window() {
    w::hwnd window = w::window_from_point({400, 300});
    while (w::hwnd owner = w::get_parent(window))
        window = owner;
    return window;
}

// What the main window shows: the bounds of its shown windows.
w::rect window_rect() {
    w::rect out{0, 0, 0, 0};
    on_ui([&out] {
        bool first = true;
        const w::hwnd root = main_window();
        for (w::hwnd window : w::top_level_windows()) {
            w::hwnd top = window;
            while (w::hwnd owner = w::get_parent(top))
                top = owner;
            w::rect r;
            if (top != root || window == root || !w::is_window_visible(window) ||
                !w::get_window_rect(window, &r) || r.width() <= 0 || r.height() <= 0)
                continue;
            if (first) {
                out = r;
                first = false;
                continue;
            }
            out.left = std::min(out.left, r.left);
            out.top = std::min(out.top, r.top);
            out.right = std::max(out.right, r.right);
            out.bottom = std::max(out.bottom, r.bottom);
        }
    });
    return out;
}

std::string window_text() {
    const w::rect r = window_rect();
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// A point of the window, from its top-left corner.
w::point in_window(w::point p) {
    const w::rect r = window_rect();
    return {r.left + p.x, r.top + p.y};
}

// The screen with the size grip's corner of a window at (20, 15) blacked
// out: while the status line takes the height of its text it may be drawn a
// step apart.
headless::image grip_masked_screen() {
    headless::image shot;
    on_ui([&shot] { shot = headless::screen(); });
    for (int y = 560; y < 590; ++y)
        for (int x = 755; x < 785; ++x)
            for (int c = 0; c < 4; ++c)
                shot.bgra[(static_cast<std::size_t>(y) * shot.width + x) * 4 + c] =
                    c == 3 ? 255 : 0;
    return shot;
}

// How long a screen may take to come: a loaded machine is many times slower
// than an idle one.
constexpr auto screen_wait = std::chrono::seconds(120);

// Only while the expected pictures are made anew, when there is no picture
// to wait for: waits until two screens a little apart are the same.
void settle_screen() {
    headless::image last;
    for (int i = 0; i < 200; ++i) {
        headless::image now;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        on_ui([&now] { now = headless::screen(); });
        if (now.bgra == last.bgra)
            return;
        last = std::move(now);
    }
}

// Waits until the screen shows the expected picture `golden` (the one the
// parent compares it with: pages, pictures and the account text in), then
// saves it as `name`; the screen as it is when the wait gives up. While the
// pictures are made anew (QUARLO_UPDATE_GOLDEN), waits for the screen to
// settle instead.
void wait_and_save(const std::string& golden, const std::string& name) {
    headless::image shot = grip_masked_screen();
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        settle_screen();
        shot = grip_masked_screen();
    } else {
        platform::image::bitmap expected;
        if (platform::image::load_file(
                (fs::path(test_paths::source_dir()) / "shell/tests/fixtures" / golden).string(),
                expected) != platform::image::status::ok)
            report("no expected picture " + golden);
        const auto end = std::chrono::steady_clock::now() + screen_wait;
        while (!screen_test::screen_matches(shot, expected, screen_test::match::exact) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            shot = grip_masked_screen();
        }
    }
    headless::save_png(shot, (fs::path(env_or_empty("QUARLO_TEST_REPORT")) / name).string());
}

// Waits until the main window shows at `place` ("left,top widthxheight"),
// true when it does. The layout places the windows it shows: a window shows
// at its stored place once its layout is in, and at the place a drag took
// it once the layout has taken the drag's last step.
bool wait_for_window_at(const std::string& place) {
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    while (window_text() != place && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return window_text() == place;
}

// Waits until `window` is minimised (`iconic`) or shown again; true when it
// is.
bool wait_for_iconic(w::hwnd window, bool iconic) {
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    for (;;) {
        bool now = !iconic;
        on_ui([&now, window] { now = w::is_iconic(window); });
        if (now == iconic)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Closes the main window as its close button does, where a step of the
// script failed: the program ends at once instead of waiting for a click
// that will not come.
void close_main_window(w::hwnd window) {
    on_ui([window] {
        if (w::is_window(window))
            w::send_message(window, w::wm_syscommand, w::sc_close, 0);
    });
}

// A step that failed before there is a main window: ends the program's
// message loop.
void end_program() {
    on_ui([] { w::post_quit_message(0); });
}

// Drags the window by the point `from` to `to` in four steps, as a hand
// that follows the window does: each step waits until the window has come
// to its place. A move is told to the window in its own coordinates, which
// mean another screen point once the window has moved: a step sent while
// the window is still on its way would take it further than the pointer
// went. True when the window followed every step.
bool drag(w::point from, w::point to) {
    const w::rect start = window_rect();
    on_ui([from] {
        headless::mouse_move(from);
        headless::mouse_down(from);
    });
    bool followed = true;
    for (int i = 1; i <= 4 && followed; ++i) {
        const w::point p{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4};
        on_ui([p] { headless::mouse_move(p); });
        const w::point corner{start.left + p.x - from.x, start.top + p.y - from.y};
        const auto end = std::chrono::steady_clock::now() + screen_wait;
        for (;;) {
            const w::rect now = window_rect();
            followed = now.left == corner.x && now.top == corner.y;
            if (followed || std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    on_ui([to] { headless::mouse_up(to); });
    return followed;
}

void save_startup_screen() {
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
}

// The main window, the top owner of the window in the middle of the screen.
w::hwnd shown_main_window() {
    w::hwnd root = nullptr;
    on_ui([&root] { root = main_window(); });
    return root;
}

// Set once the program's entry has returned in the child.
struct ended_flag {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};
ended_flag& program_ended() {
    static ended_flag flag;
    return flag;
}

// What the user does in the child, by role. A step that fails reports what
// it missed and ends the program, so that the parent sees the report at once.
void play(const std::string& role) {
    if (role == "full_disk") {
        // Nothing to do but wait for the program to end by itself; one that
        // is still running long after is the fault this role looks for.
        ended_flag& flag = program_ended();
        std::unique_lock<std::mutex> lock(flag.mutex);
        if (!flag.changed.wait_for(lock, screen_wait, [&flag] { return flag.ended; })) {
            report("still running");
            end_program();
        }
        return;
    }
    if (role == "startup_exit") {
        if (!wait_for("/lane"))
            return end_program();
        save_startup_screen();
        report("start-up screen");
        click(splash);
        if (!wait_for("/button/up"))
            return end_program();
        report("exit button");
        click(exit_button);
        return;
    }
    if (role == "main_window") {
        if (!wait_for("/lane"))
            return end_program();
        save_startup_screen();
        report("start-up screen");
        skin_data::release_skin();
        // The library is held: the status line shows until it is let go.
        if (!wait_for(status_line))
            return end_program();
        // The account text comes half a second after the layout.
        wait_and_save("main_loading.png", "loading.png");
        report("loading the library");
        release_library();
        if (!wait_for(main_buttons_ready))
            return close_main_window(shown_main_window());
        wait_and_save("main_window.png", "main.png");
        report("main window");
        report("window at " + window_text());
        const w::hwnd window = shown_main_window();
        // The title bar, right of its text, 40 pixels right and 30 down; the
        // minimise button is pressed where the window went, once it is
        // there.
        const bool followed = drag({600, 30}, {640, 60});
        const bool moved = followed && wait_for_window_at(moved_window);
        report("dragged to " + window_text());
        if (!moved)
            return close_main_window(window);
        click(in_window(minimize_button));
        const bool minimised = wait_for_iconic(window, true);
        report(minimised ? "minimised" : "not minimised");
        if (!minimised)
            return close_main_window(window);
        on_ui([window] { w::show_window(window, w::sw_restore); });
        if (!wait_for_iconic(window, false)) {
            report("never restored");
            return close_main_window(window);
        }
        click(in_window(close_button));
        return;
    }
    if (role == "second_start") {
        if (!wait_for(main_buttons_ready))
            return close_main_window(shown_main_window());
        // Where the first run left it.
        const bool there = wait_for_window_at(moved_window);
        report("window at " + window_text());
        if (!there)
            return close_main_window(shown_main_window());
        click(in_window(close_button));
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
        // What the program registers at its start, where this test uses the
        // real thing: web boxes show their pages, and the real main window.
        pui::install_web_page_host();
        if (role == "full_disk") {
            // The real data manager on a disk where no file may grow past
            // 64 KiB: the user's files of an earlier run are there, what
            // this start must write out is not.
            vqm::data_manager_registry::set({});
            vqm::frame::workspace_registry::set([](vqm::central& c) {
                return std::unique_ptr<vqm::frame::workspace_frame>(new quiet_window(c));
            });
            static test_fixtures::file_size_limit full(64 * 1024);
        } else if (role == "main_window" || role == "second_start") {
            vqm::frame::workspace::register_factory();
            if (role == "main_window")
                vqm::data_manager_registry::set(
                    [](tb::aqueue& parent, const vqm::appdata_manager::user_mode& m, bool online,
                       const vqm::appdata_manager::callbacks& n)
                        -> std::shared_ptr<vqm::appdata_manager> {
                        return std::make_shared<skin_data>(parent, m, online, n);
                    });
            // The real data manager and main window; the library's load
            // report waits for the script, on the first start.
            vqm::frame::library_registry::set(
                [role](tb::aqueue& parent, std::uint32_t, std::shared_ptr<vqm::user_store>,
                       bat::data_manager*, std::function<void()> on_loaded) {
                    held_library& hold = library_hold();
                    std::lock_guard<std::mutex> lock(hold.mutex);
                    hold.queue = parent.get_reference();
                    hold.loaded = std::move(on_loaded);
                    if (hold.released || role == "second_start")
                        hold.queue->post(hold.loaded);
                    return std::shared_ptr<vqm::doc::library>();
                });
        } else {
            vqm::data_manager_registry::set(
                [](tb::aqueue& parent, const vqm::appdata_manager::user_mode& m, bool online,
                   const vqm::appdata_manager::callbacks& n)
                    -> std::shared_ptr<vqm::appdata_manager> {
                    return std::make_shared<skin_data>(parent, m, online, n);
                });
            vqm::frame::workspace_registry::set([](vqm::central& c) {
                return std::unique_ptr<vqm::frame::workspace_frame>(new quiet_window(c));
            });
        }
        std::thread user([role] { play(role); });
        const int code = WinMain(nullptr, nullptr, "", w::sw_shownormal);
        {
            std::lock_guard<std::mutex> lock(program_ended().mutex);
            program_ended().ended = true;
        }
        program_ended().changed.notify_all();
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
    // Reports into `folder`; the user's data in `data`, by default inside
    // `folder`.
    child(const std::string& role, const fs::path& folder, fs::path data = {})
        : report_folder(folder) {
        if (data.empty())
            data = folder / "data";
        fs::create_directories(folder);
        pid = test_fixtures::spawn_headless_role(role, folder, data);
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
    std::vector<std::string> lines() const { return test_fixtures::report_lines(report_folder); }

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
    screen_test::expect_screen(screen, fs::path(test_paths::source_dir()) / "shell/tests/fixtures",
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

// A start on a full disk that cannot write what it needs (here the main
// window's layout, with the user's files of an earlier run in place) tells
// the user in one box and ends: it never runs on with nothing shown.
TEST_F(program, AStartOnAFullDiskEndsInOneBox) {
    {
        child earlier("startup_exit", root / "earlier", root / "data");
        ASSERT_EQ(earlier.wait_exit(), 0);
    }
    child run("full_disk", root);
    EXPECT_EQ(run.wait_exit(), 255);
    const std::vector<std::string> lines = run.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    const std::string box = "box [quarlo] [Quarlo could not start: its files in " +
                            (root / "data" / "quarlo").string() +
                            " could not be written. The disk may be full: free some space, then "
                            "start Quarlo again.]";
    EXPECT_EQ(lines[0], box);
    EXPECT_EQ(lines[1], "exit -1");
}

// The screen saved as `name` in the child's report folder, against the
// expected picture.
void expect_saved_screen(const fs::path& saved, const std::string& golden) {
    platform::image::bitmap shot;
    ASSERT_EQ(platform::image::load_file(saved.string(), shot), platform::image::status::ok)
        << saved;
    headless::image screen;
    screen.width = shot.width;
    screen.height = shot.height;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            screen.bgra.insert(screen.bgra.end(), shot.pixel(x, y), shot.pixel(x, y) + 4);
    screen_test::expect_screen(screen, fs::path(test_paths::source_dir()) / "shell/tests/fixtures",
                               golden);
}

TEST_F(program, TheMainWindowAsANewUserSeesItMovedMinimisedAndClosed) {
    child run("main_window", root);
    EXPECT_EQ(run.wait_exit(), 0);
    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{"start-up screen", "loading the library", "main window",
                                        "window at 20,15 759x569", "dragged to 60,45 759x569",
                                        "minimised", "exit 0"}));
    expect_saved_screen(root / "startup.png", "startup_screen.png");
    expect_saved_screen(root / "loading.png", "main_loading.png");
    expect_saved_screen(root / "main.png", "main_window.png");
    const std::string log = user_log();
    for (const char* line :
         {"quarlo:vqm::frame::workspace::on_resolved: workspace",
          "quarlo:vqm::frame::workspace::on_load_library: workspace",
          "quarlo:vqm::frame::workspace::ready: workspace", "quarlo:vqm::central::exit: 0",
          "quarlo:vqm::central::final", "quarlo:vqm::central_manager::on_final"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The next start opens the window where it was left: where the first
    // run's drag took it, when it did.
    if (HasFailure())
        return;
    child again("second_start", root / "again", root / "data");
    EXPECT_EQ(again.wait_exit(), 0);
    EXPECT_EQ(again.lines(), (std::vector<std::string>{"window at 60,45 759x569", "exit 0"}));
}

} // namespace
