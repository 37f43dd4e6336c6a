// A fresh headless desktop for each notus test.
#pragma once

#include <gtest/gtest.h>

#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"

class notus_test : public ::testing::Test {
protected:
    void SetUp() override {
        platform::win::headless::activate();
        clock.install();
    }
    void TearDown() override { platform::win::headless::activate(); }
    // Dispatches everything queued through the notus message loop, ended by a
    // quit message posted behind it.
    platform::win::headless::manual_clock clock;
};
