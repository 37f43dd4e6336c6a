// Screens compared with expected pictures: a headless screen must match the
// PNG file `name` in `folder`, channel by channel within 2 (or, for screens
// of book pages, as the HTML pages' pictures are compared). With the
// environment variable QUARLO_UPDATE_GOLDEN set, the screen is written there
// as the new expected picture instead; a screen that does not match is
// saved into the build folder for a look.
#pragma once

#include "platform/image/image.h"
#include "platform/win/headless/headless_desktop.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace screen_test {

// How closely a screen must match its expected picture.
enum class match {
    exact, // every channel of every pixel within 2
    // As the HTML pages' own pictures are compared: fewer than one pixel in
    // 500 off by more than 40 in a channel, so that text drawn with other
    // hinting or antialiasing (another font build) still matches.
    text,
};

// How `screen` differs from `expected` (of the same size): the largest
// difference of one channel, and the number of pixels off by more than 40.
struct difference {
    int worst = 0;
    long off = 0;
};

inline difference compare_screens(const platform::win::headless::image& screen,
                                  const platform::image::bitmap& expected) {
    difference d;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const std::uint8_t* a = expected.pixel(x, y);
            const std::uint8_t* b =
                &screen.bgra[(static_cast<std::size_t>(y) * screen.width + x) * 4];
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(a[c] - b[c]));
            d.worst = std::max(d.worst, most);
            d.off += most > 40 ? 1 : 0;
        }
    return d;
}

// True when `screen` matches `expected` as `how` asks.
inline bool screen_matches(const platform::win::headless::image& screen,
                           const platform::image::bitmap& expected, match how,
                           difference* found = nullptr) {
    if (expected.width != screen.width || expected.height != screen.height)
        return false;
    const difference d = compare_screens(screen, expected);
    if (found)
        *found = d;
    return how == match::exact ? d.worst <= 2
                               : d.off < static_cast<long>(screen.width) * screen.height / 500;
}

// A PNG file as a screen; an empty screen when it cannot be read.
inline platform::win::headless::image load_screen(const std::filesystem::path& file) {
    platform::win::headless::image screen;
    platform::image::bitmap picture;
    if (platform::image::load_file(file.string(), picture) != platform::image::status::ok)
        return screen;
    screen.width = picture.width;
    screen.height = picture.height;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            screen.bgra.insert(screen.bgra.end(), picture.pixel(x, y), picture.pixel(x, y) + 4);
    return screen;
}

inline void expect_screen(const platform::win::headless::image& screen,
                          const std::filesystem::path& folder, const std::string& name,
                          match how = match::exact) {
    namespace headless = platform::win::headless;
    const std::filesystem::path golden = folder / name;
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(headless::save_png(screen, golden.string()));
        return;
    }
    platform::image::bitmap expected;
    ASSERT_EQ(platform::image::load_file(golden.string(), expected), platform::image::status::ok)
        << golden;
    ASSERT_EQ(expected.width, screen.width);
    ASSERT_EQ(expected.height, screen.height);
    difference d;
    const bool matches = screen_matches(screen, expected, how, &d);
    EXPECT_TRUE(matches) << name << ": worst difference " << d.worst << ", " << d.off
                         << " pixels off by more than 40";
    if (!matches)
        headless::save_png(screen,
                           (std::filesystem::path(test_paths::binary_dir()) / name).string());
}

// Plays `round` (one round of the program's work: queued calls, messages)
// until the headless screen matches the picture `name`, then compares it as
// expect_screen does. Parts of a screen may come late (a page's pictures
// from a server, a busy machine): the test waits for the picture it expects,
// and `bound` only ends a wait that would never end. With
// QUARLO_UPDATE_GOLDEN set, the screen after one round is written.
template <class Round>
void expect_screen_after(const Round& round, const std::filesystem::path& folder,
                         const std::string& name, match how = match::exact,
                         std::chrono::seconds bound = std::chrono::seconds(60)) {
    namespace headless = platform::win::headless;
    platform::image::bitmap expected;
    const bool compare = !std::getenv("QUARLO_UPDATE_GOLDEN") &&
                         platform::image::load_file((folder / name).string(), expected) ==
                             platform::image::status::ok;
    const auto end = std::chrono::steady_clock::now() + bound;
    round();
    while (compare && !screen_matches(headless::screen(), expected, how) &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        round();
    }
    expect_screen(headless::screen(), folder, name, how);
}

} // namespace screen_test
