// Waiting in a program test's child for the screen it expects: the child
// polls the headless screen until it matches the expected picture (or, while
// the pictures are made anew, until it changed and settled), then saves it
// for the parent to compare. A test may compare the screen from a row down
// only, leaving out what above it may differ from run to run.
#pragma once

#include "layout/tests/expect_screen.h"
#include "platform/image/image.h"
#include "platform/win/headless/headless_desktop.h"
#include "reading/tests/program_script.h"

#include "tests/fixtures/child_program.h"

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

namespace program_script {

// Only while the expected pictures are made anew, when there is no picture
// to wait for: waits until the screen has stayed the same for a while.
inline void settle_screen() {
    platform::win::headless::image last = screen();
    for (int same = 0, i = 0; same < 4 && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        platform::win::headless::image now = screen();
        same = now.bgra == last.bgra ? same + 1 : 0;
        last = std::move(now);
    }
}

// How long a screen may take to come: on a loaded machine the book's files
// load, and its pages are measured and drawn, many times slower than alone.
constexpr auto screen_wait = std::chrono::seconds(120);

// Polls the screen until `shows` holds for it, or the wait is over.
template <class C> bool wait_for_screen(C shows) {
    const auto end = std::chrono::steady_clock::now() + screen_wait;
    while (!shows(screen())) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The rows of `shot` from row `top` down.
inline platform::win::headless::image rows_from(const platform::win::headless::image& shot,
                                                int top) {
    platform::win::headless::image part;
    if (top <= 0 || top >= shot.height)
        return shot;
    part.width = shot.width;
    part.height = shot.height - top;
    const auto from = shot.bgra.begin() + static_cast<std::ptrdiff_t>(top) * shot.width * 4;
    part.bgra.assign(from, shot.bgra.end());
    return part;
}

// Waits until the screen from row `top` down shows the expected picture
// `golden` (the one the parent compares the saved screen with), then saves
// those rows as `saved` (the screen that matched; the last one seen when
// the wait gives up). While
// the pictures are made anew (QUARLO_UPDATE_GOLDEN), waits for a change
// from `before` that settles.
inline bool wait_and_save(const std::filesystem::path& golden,
                          const platform::win::headless::image& before,
                          const std::filesystem::path& saved, int top = 0) {
    namespace headless = platform::win::headless;
    bool shown = false;
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        shown = wait_for_screen([&](const headless::image& s) { return s.bgra != before.bgra; });
        if (shown)
            settle_screen();
        headless::save_png(rows_from(screen(), top), saved.string());
        return shown;
    }
    platform::image::bitmap expected;
    if (platform::image::load_file(golden.string(), expected) != platform::image::status::ok) {
        test_fixtures::report("no expected picture " + golden.filename().string());
        return false;
    }
    // The screen that matched is the one saved: on a loaded machine a late
    // part of the program (the library loading after the home page) may
    // change the screen again between the match and a second screenshot.
    headless::image matched;
    shown = wait_for_screen([&](const headless::image& s) {
        matched = rows_from(s, top);
        return screen_test::screen_matches(matched, expected, screen_test::match::text);
    });
    headless::save_png(matched, saved.string());
    return shown;
}

} // namespace program_script
