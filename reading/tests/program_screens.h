// Screens of the real program in program tests (see program_script.h): the
// script waits until the headless screen shows an expected picture and
// saves what it showed for the parent to compare; while the expected
// pictures are made anew (QUARLO_UPDATE_GOLDEN) it waits for the screen to
// settle instead.
#pragma once

#include "layout/tests/expect_screen.h"
#include "platform/win/headless/headless_desktop.h"
#include "reading/tests/program_script.h"

#include "tests/fixtures/child_program.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace program_script {

// How long a screen may take to come on a loaded machine.
constexpr auto screen_wait = std::chrono::seconds(120);

// Waits (bounded against a hang) until `shows` holds for the screen.
template <class C> bool wait_for_screen(C shows) {
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    while (!shows(screen())) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Only while the expected pictures are made anew: waits until the screen
// has stayed the same for a while.
inline void settle_screen() {
    platform::win::headless::image last = screen();
    for (int same = 0, i = 0; same < 4 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        platform::win::headless::image now = screen();
        same = now.bgra == last.bgra ? same + 1 : 0;
        last = std::move(now);
    }
}

// Waits until the screen shows the expected picture `golden` (from
// `folder`), then saves it as `name` in the report folder; while the
// pictures are made anew, waits for the screen to settle instead.
inline bool wait_and_save(const std::filesystem::path& folder, const std::string& golden,
                          const std::string& name) {
    namespace headless = platform::win::headless;
    bool shown = false;
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        settle_screen();
        shown = true;
    } else {
        platform::image::bitmap expected;
        if (platform::image::load_file((folder / golden).string(), expected) !=
            platform::image::status::ok)
            test_fixtures::report("no expected picture " + golden);
        else
            shown = wait_for_screen([&](const headless::image& s) {
                return screen_test::screen_matches(s, expected, screen_test::match::text);
            });
    }
    headless::save_png(screen(), (test_fixtures::report_folder() / name).string());
    return shown;
}

} // namespace program_script
