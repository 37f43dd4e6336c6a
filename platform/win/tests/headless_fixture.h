// A fresh headless desktop per test, with a window class whose procedure
// records every message.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"

namespace wintest {

using namespace platform::win;

struct recorded {
    hwnd window;
    unsigned number;
    wparam_t wparam;
    lparam_t lparam;
};

std::vector<recorded>& log();
lresult_t recording_proc(hwnd h, unsigned m, wparam_t w, lparam_t l);
// Registers the class "rec" (double clicks, recording_proc) on the active
// desktop and returns its description.
window_class register_recording_class();

class desktop_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    hwnd make(std::uint32_t style, std::uint32_t ex_style = 0, rect r = {10, 10, 110, 60},
              hwnd parent = nullptr, const char* cls = "rec");
    // Dispatches every queued message; returns how many there were.
    int pump();
    // Numbers of the recorded messages for one window.
    std::vector<unsigned> numbers(hwnd h, unsigned lo = 0, unsigned hi = 0xFFFF) const;
    headless::manual_clock clock;
};

// A w x h premultiplied BGRA buffer of one colour (0xAARRGGBB, premultiplied).
std::vector<std::uint8_t> solid(int w, int h, std::uint32_t argb);
inline pixel_view view_of(const std::vector<std::uint8_t>& px, int w, int h) {
    return pixel_view{w, h, w * 4, px.data(), nullptr};
}

} // namespace wintest
