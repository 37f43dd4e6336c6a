// Playing the user of the real program inside its own process: the
// program's entry runs on the main thread (the UI thread) on the headless
// desktop, and a script thread looks at what is shown and reaches the
// controller. Used by the end-to-end test and by the reading benchmark.
#pragma once

#include "data/manager/user_store.h"
#include "documents/library/library.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "shell/controller/central_manager.h"
#include "shell/workspace/workspace.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include "tests/fixtures/child_program.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

namespace program_script {

// The last box the main window shows once its five buttons are in.
inline const std::string main_buttons_ready = "/main_window/main/notes_button/label";

// Runs `f` on the UI thread and waits for it.
inline void on_ui(std::function<void()> f) {
    post_ui_call(true, std::move(f));
}

// True when the installed layout holds the box of `id`.
inline bool shows(const std::string& id) {
    bool found = false;
    on_ui([&found, id] {
        const auto& root = bat::ui_proxy.root;
        found = !pui::box_empty(root) && pui::find_element(pui::element_of(root), id);
    });
    return found;
}

// Waits up to 30 s for the box of `id`.
inline bool wait_for(const std::string& id) {
    for (int i = 0; i < 3000; ++i) {
        if (shows(id))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The screen point at (`fx`, `fy`) of the installed box `id` (0 the left or
// top edge, 1 the right or bottom one) once it and every box above it are
// shown (a popup is placed before it shows); {-1, -1} when that never
// happens within 30 s.
inline platform::win::point point_in(const std::string& id, float fx, float fy) {
    platform::win::point p{-1, -1};
    if (id.empty())
        return p;
    for (int i = 0; i < 3000 && p.x < 0; ++i) {
        on_ui([&p, id, fx, fy] {
            const auto& root = bat::ui_proxy.root;
            const pui::element* e = pui::find_element(pui::element_of(root), id);
            if (!e || !bat::ui_proxy.scale)
                return;
            for (const pui::element* up = e; up; up = up->parent)
                if (!up->attributes.visible)
                    return;
            const pui::world_params at = pui::get_world_params(root, e);
            const pui::pixel_point px =
                pui::to_pixel_point({at.x + at.width * fx, at.y + at.height * fy},
                                    pui::find_window_geometry(root, id), bat::ui_proxy.scale);
            p = {px.x, px.y};
        });
        if (p.x < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return p;
}

// On the UI thread: the main window, the top owner of the window at `p`.
inline platform::win::hwnd main_window(platform::win::point p) {
    namespace w = platform::win;
    w::hwnd window = w::window_from_point(p);
    while (w::hwnd owner = w::get_parent(window))
        window = owner;
    return window;
}

// Closes the main window whose client area holds `p`, as its close button
// does.
inline void close_main_window(platform::win::point p) {
    namespace w = platform::win;
    on_ui([p] { w::send_message(main_window(p), w::wm_syscommand, w::sc_close, 0); });
}

// Runs `f` with the main window on the controller's thread and waits for
// it; false when there is no main window.
inline bool on_main_window(const std::function<void(vqm::frame::workspace&)>& f) {
    tb::queue_thread* thread = nullptr;
    on_ui([&thread] {
        if (auto* manager = vqm::current_central_manager())
            thread = manager->thread.get();
    });
    if (!thread)
        return false;
    std::atomic<int> done{0};
    thread->post([&f, &done] {
        auto* manager = vqm::current_central_manager();
        auto* window = manager && manager->central
                           ? dynamic_cast<vqm::frame::workspace*>(manager->central->workspace.get())
                           : nullptr;
        if (window)
            f(*window);
        done = window ? 1 : 2;
    });
    while (done == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done == 1;
}

// Presses and releases the left button at `at` as a user's hand does: the
// pointer comes from `beside` (an offset from `at`), so that what lies at
// `at` sees it enter and is hot when pressed, and each step rests a moment.
inline void click(platform::win::point at, platform::win::point beside = {-30, 40}) {
    namespace headless = platform::win::headless;
    on_ui([at, beside] { headless::mouse_move({at.x + beside.x, at.y + beside.y}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    on_ui([at] { headless::mouse_move(at); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    on_ui([at] { headless::mouse_down(at); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    on_ui([at] { headless::mouse_up(at); });
}

// The headless screen, taken on the UI thread.
inline platform::win::headless::image screen() {
    platform::win::headless::image shot;
    on_ui([&shot] { shot = platform::win::headless::screen(); });
    return shot;
}

// Waits (bounded against a hang) until `done` holds on the main window; else
// reports "never: " and `what`.
inline bool wait_until(const std::function<bool(vqm::frame::workspace&)>& done,
                       const std::string& what) {
    for (int i = 0; i < 6000; ++i) {
        bool held = false;
        on_main_window([&](vqm::frame::workspace& window) { held = done(window); });
        if (held)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    test_fixtures::report("never: " + what);
    return false;
}

// Waits until the main window's buttons are shown and answer a click: they
// are shown with the main layout but take clicks only once the user's
// library has been read.
inline bool wait_for_main_buttons() {
    return wait_for(main_buttons_ready) &&
           wait_until([](vqm::frame::workspace& window) { return bool(window.open_file_button); },
                      "the main buttons");
}

// Makes the library the user's own, in which books without settings of
// their own are read one page at a time, at 80 % (the pages the expected
// pictures show); reports "defaults not stored" when that cannot be stored.
inline void read_new_books_one_page_at_80() {
    vqm::frame::library_registry::set([](tb::aqueue& parent, std::uint32_t recents,
                                         std::shared_ptr<vqm::user_store> data,
                                         bat::data_manager* broker,
                                         std::function<void()> on_loaded) {
        if (!data || !data->write_book_history("0", {{"single_page", "1"}, {"page_size", "80"}}))
            test_fixtures::report("defaults not stored");
        return std::make_shared<vqm::doc::library>(parent, recents, std::move(data), broker,
                                                   std::move(on_loaded));
    });
}

// Runs the program's entry on this thread, on a headless screen of `width`
// x `height` pixels, while `play` runs on a script thread; then closes the
// main window, reports "exit " and the entry's code and ends the process
// with it. `entry` is the program's WinMain.
template <class Entry>
[[noreturn]] void run_program(int width, int height, Entry entry, std::function<void()> play) {
    namespace headless = platform::win::headless;
    headless::options o;
    o.screen_width = width;
    o.screen_height = height;
    o.desktop_color = 0xFF000000;
    headless::activate(o);
    std::thread user([play = std::move(play), width, height] {
        play();
        close_main_window({width / 2, height / 2});
    });
    const int code = entry();
    user.join();
    test_fixtures::report("exit " + std::to_string(code));
    std::fflush(nullptr);
    _exit(code & 0xFF);
}

// A copy of the book `source` at a fixed place, /tmp/quarlo_test_books/
// under its own name, for the file dialog to answer with: the reading
// frame's title line shows the path, and the expected pictures must not
// depend on where the sources lie. Copied under a name of this process and
// renamed into place, so that tests running at once never read half a
// file. Empty when it cannot be made.
inline std::string book_at_fixed_path(const std::filesystem::path& source) {
    namespace fs = std::filesystem;
    const fs::path folder = "/tmp/quarlo_test_books";
    const fs::path book = folder / source.filename();
    const fs::path part = folder / (source.filename().string() + "." + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::copy_file(source, part, fs::copy_options::overwrite_existing, error))
        return std::string();
    fs::rename(part, book, error);
    return error ? std::string() : book.string();
}

// The single page and its controls, on a 1280 x 800 screen where the
// default skin shows one page at 80 %.
constexpr platform::win::rect page_area{470, 165, 810, 685};

// True when the two screens show the same page, compared as the expected
// pictures are (fewer than one pixel in 500 off by more than 40): the page
// number comes once the pages are counted.
inline bool same_page(const platform::win::headless::image& a,
                      const platform::win::headless::image& b) {
    if (a.width != b.width || a.height != b.height || a.width < page_area.right ||
        a.height < page_area.bottom)
        return false;
    long off = 0;
    for (int y = page_area.top; y < page_area.bottom; ++y)
        for (int x = page_area.left; x < page_area.right; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
            for (int c = 0; c < 3; ++c)
                if (std::abs(a.bgra[at + c] - b.bgra[at + c]) > 40) {
                    ++off;
                    break;
                }
        }
    return off < static_cast<long>(page_area.width()) * page_area.height() / 500;
}

} // namespace program_script
