// Screens compared with expected pictures: a headless screen must match the
// PNG file `name` in `folder`, channel by channel within 2 (or, for screens
// of book pages, as the HTML pages' pictures are compared). With the
// environment variable QUARLO_UPDATE_GOLDEN set, the screen is written there
// as the new expected picture instead; a screen that does not match is
// saved into the build folder for a look.
#pragma once

#include "platform/image/image.h"
#include "platform/win/headless/headless_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace screen_test {

// How closely a screen must match its expected picture.
enum class match {
    exact, // every channel of every pixel within 2
    // As the HTML pages' own pictures are compared: fewer than one pixel in
    // 500 off by more than 40 in a channel, so that text drawn with other
    // hinting or antialiasing (another font build) still matches.
    text,
};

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
    int worst = 0;
    long off = 0;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const std::uint8_t* a = expected.pixel(x, y);
            const std::uint8_t* b =
                &screen.bgra[(static_cast<std::size_t>(y) * screen.width + x) * 4];
            int d = 0;
            for (int c = 0; c < 4; ++c)
                d = std::max(d, std::abs(a[c] - b[c]));
            worst = std::max(worst, d);
            off += d > 40 ? 1 : 0;
        }
    const bool matches = how == match::exact
                             ? worst <= 2
                             : off < static_cast<long>(screen.width) * screen.height / 500;
    EXPECT_TRUE(matches) << name << ": worst difference " << worst << ", " << off
                         << " pixels off by more than 40";
    if (!matches)
        headless::save_png(screen, (std::filesystem::path(QUARLO_BINARY_DIR) / name).string());
}

} // namespace screen_test
