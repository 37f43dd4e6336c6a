// A stage for the UI proxy's tests: the headless desktop, a UI call queue
// that the test thread runs as the UI thread, a proxy of the test's own, an
// owner queue that the test drains by hand, and scene renderer doubles.
#pragma once

#include "platform/html/document/page_preparer.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/scene/mapper.h"
#include "windowing/scene/scene_loader.h"
#include "windowing/uiproxy/uiproxy.h"

#include "tests/fixtures/drain_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace uiproxy_test {

using namespace pui;
namespace w = platform::win;

inline box_attributes place(float left, float bottom, float width, float height) {
    corner bl, tr;
    bl.x = left;
    bl.y = bottom;
    tr.x = left + width;
    tr.y = bottom + height;
    return box_attributes(bl, tr, 1.0f);
}

inline std::shared_ptr<image> picture(unsigned width, unsigned height, image::color c) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = c.red;
        rgba[i + 1] = c.green;
        rgba[i + 2] = c.blue;
        rgba[i + 3] = 255;
    }
    return make_pixel_image(rgba, width, height);
}

inline image_source fixed(std::shared_ptr<image> p) {
    return [p](unsigned, unsigned) { return p; };
}

inline scale_function unit_scale() {
    return [](float v) { return v; };
}

constexpr image::color backdrop{20, 30, 90};
constexpr image::color red{220, 20, 20};

// A base layer at screen (50, 40), 300 x 200, holding boxes with the given
// ids, each a 40 x 40 red square side by side from its bottom-left corner.
inline ref<base_layer> screen_tree(const std::vector<std::string>& ids) {
    auto root = make_box<base_layer>(place(0, 0, 300, 200), fixed(picture(300, 200, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    root->window_x = 50;
    root->window_y = 40;
    float left = 0;
    for (const std::string& id : ids) {
        root->add_child(id, make_box<color_box>(place(left, 0, 40, 40), red));
        left += 50;
    }
    return root;
}

// What the doubles of the 3D module were asked to do.
struct render_log {
    int loaders_made = 0;
    int loads = 0;
    int mappers_made = 0;
    int renders = 0;
    bool fail_mapper = false;
    std::vector<std::shared_ptr<grap::scene>> loaded; // every description a loader got
};

struct fake_loader : grap::scene_loader {
    fake_loader(render_log& l, const std::shared_ptr<grap::scene>& s) : log(l), current(s) {
        ++log.loaders_made;
        log.loaded.push_back(s);
    }
    void load(const std::shared_ptr<grap::scene>& s) override {
        ++log.loads;
        log.loaded.push_back(s);
        current = s;
    }
    render_log& log;
    std::shared_ptr<grap::scene> current;
};

// Renders a picture of its size whose red byte counts the renders; after
// its first render only scenes named "book_cover" are rendered again.
struct fake_mapper : grap::mapper {
    fake_mapper(render_log& l, unsigned w, unsigned h) : log(l), width(w), height(h) {
        ++log.mappers_made;
    }
    void map(grap::scene_loader& loader, const completion& done) override {
        auto& fake = static_cast<fake_loader&>(loader);
        if (used && fake.current->name != "book_cover")
            return;
        used = true;
        ++log.renders;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4, 255);
        done(pixels, width, height);
    }
    render_log& log;
    unsigned width;
    unsigned height;
    bool used = false;
};

class stage : public ::testing::Test {
protected:
    void SetUp() override {
        w::headless::activate();
        clock.install();
        target.queue = &calls;
        target.post = [](std::intptr_t) { return true; };
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
        grap::scene_loader_registry::set([this](const std::shared_ptr<grap::scene>& s) {
            return std::unique_ptr<grap::scene_loader>(new fake_loader(renders, s));
        });
        grap::mapper_registry::set(
            [this](unsigned width, unsigned height) -> std::shared_ptr<grap::mapper> {
                if (renders.fail_mapper)
                    throw std::runtime_error("OpenGL support for FBO is required");
                return std::make_shared<fake_mapper>(renders, width, height);
            });
    }
    void TearDown() override {
        run_ui();
        proxy.delete_layout_();
        run_ui();
        set_ui_call_target(nullptr);
        grap::scene_loader_registry::set({});
        grap::mapper_registry::set({});
        w::headless::activate();
        // Pages the test had prepared ahead may still be laid out on the
        // page workers with the fonts of its books, whose files go with the
        // test's folder: the workers end here, and start again when the next
        // test asks for a page.
        const int threads = platform::html::preparing_threads();
        platform::html::set_preparing_threads(0);
        platform::html::set_preparing_threads(threads);
    }

    // The UI thread's turn: runs every queued UI call.
    void run_ui() {
        while (!calls.empty())
            run_one_ui_call(calls);
    }
    // The owner's turn: runs everything posted to its queue.
    void run_owner() { owner_queue->process(nullptr); }

    static void pump() {
        w::msg m;
        while (w::peek_message(&m, nullptr, 0, 0, w::pm_remove)) {
            w::translate_message(&m);
            w::dispatch_message(&m);
        }
    }
    void click(w::point p) {
        clock.advance(1000);
        w::headless::mouse_down(p);
        pump();
        w::headless::mouse_up(p);
        pump();
    }

    element* installed(const std::string& id) const {
        return proxy.layout ? find_element(element_of(proxy.layout->root), id) : nullptr;
    }

    // Plays the owner's queue, the UI thread and the desktop's messages
    // until `done` holds; false after `rounds` rounds, which only work that
    // hangs reaches.
    template <class C> bool serve_until(C done, int rounds = 20000) {
        for (int i = 0; i < rounds && !done(); ++i) {
            run_ui();
            run_owner();
            pump();
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Plays them until nothing is left to do.
    void settle() {
        for (int quiet = 0, round = 0; quiet < 3 && round < 500; ++round) {
            const bool work = !calls.empty() || !test_fixtures::queue_tree_idle(*owner_queue);
            run_ui();
            run_owner();
            pump();
            quiet = work ? 0 : quiet + 1;
        }
    }

    w::headless::manual_clock clock;
    tool_info calls;
    ui_call_target target;
    render_log renders;
    std::unique_ptr<tb::aqueue> owner_queue = std::make_unique<tb::aqueue>("frame");
    bat::uiproxy::owner_reference owner = owner_queue->get_reference();
    bat::uiproxy proxy;
};

} // namespace uiproxy_test
