/*
 * Checks how a fragment handles named events and what becomes of its work when it goes.
 * raise_event() only posts the handler to the fragment's own queue, and drain() or advance() runs
 * it later. Both tests count runs, one for events raised within a handler, the other for work
 * still pending at destruction.
 */
#include "shell/frames/fragment.h"
#include "shell/frames/tests/frames_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

struct idle_controller : vqm::bc::fragment {
    using fragment::fragment;
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return {}; }
};

using fragment_events = frames_test::stage;

TEST_F(fragment_events, AnEventRunsItsHandlerLaterOncePerRaiseAndNeverWithin) {
    idle_controller controller(central, nullptr, "/skin");
    EXPECT_EQ(controller.folder, "/skin");
    int runs = 0;
    int depth = 0;
    int deepest = 0;
    controller.events["updated"] = [&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        // Raises again in runs 1 and 2, which makes three runs in all. If the handler were called
        // directly, depth would reach 3 instead of 1.
        if (runs < 3)
            controller.raise_event("updated");
        --depth;
    };

    controller.raise_event("exit"); // nobody listens
    EXPECT_EQ(controller.queue.items.size(), 0u);
    controller.raise_event("updated");
    EXPECT_EQ(runs, 0);
    drain();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(deepest, 1);

    // A later registration replaces the handler.
    int replaced = 0;
    controller.events["updated"] = [&] { ++replaced; };
    controller.raise_event("updated");
    drain();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(replaced, 1);
}

TEST_F(fragment_events, AControllerThatGoesTakesItsPendingWorkAlong) {
    auto controller = std::make_unique<idle_controller>(central, nullptr, "");
    int ran = 0;
    controller->events["updated"] = [&] { ++ran; };
    controller->queue.post_delayed({100, [&] { ++ran; }, controller->delayed.add()});
    drain();
    // Raised after the drain, so the handler is still queued when the controller goes, along with
    // the delayed call. The reference outlives the queue, and a post through it is then dropped.
    controller->raise_event("updated");
    const auto reference = controller->queue_reference();
    controller.reset();
    reference->post([&] { ++ran; });
    advance(200);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(frames_test::child_queues(central), 0);
}

} // namespace
