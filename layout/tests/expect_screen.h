// Screens compared with expected pictures: a headless screen must match the
// PNG file `name` in `folder`, channel by channel within 2. With the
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

inline void expect_screen(const platform::win::headless::image& screen,
                          const std::filesystem::path& folder, const std::string& name) {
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
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const std::uint8_t* a = expected.pixel(x, y);
            const std::uint8_t* b =
                &screen.bgra[(static_cast<std::size_t>(y) * screen.width + x) * 4];
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(a[c] - b[c]));
        }
    EXPECT_LE(worst, 2) << name;
    if (worst > 2)
        headless::save_png(screen, (std::filesystem::path(QUARLO_BINARY_DIR) / name).string());
}

} // namespace screen_test
