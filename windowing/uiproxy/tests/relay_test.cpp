/*
 * Checks that a callback wrapped in a relay is carried to its owner's queue and runs there, on the
 * owner's turn and thread. Calling a relay copies the arguments into a call posted through the
 * owner's queue reference; the callback sees them when that queue is processed. The first tests
 * share a fixture whose queue is drained by hand, which makes the moment between posting and
 * running visible. Others destroy the queue first and expect the call, with what it carries, to be
 * dropped. The last uses a real queue thread and compares thread ids.
 */
#include "core/tasks/post_callback.h"
#include "windowing/uiproxy/uiproxy.h"

#include "core/tasks/queue_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// An owner's queue that the test drains by hand: what a relay posts runs
// only when the owner's turn comes, never inside the relay call.
struct owner_queue : ::testing::Test {
    std::unique_ptr<tb::aqueue> queue = std::make_unique<tb::aqueue>("owner");
    // Its initializer uses queue, so it has to stay declared after it: members are initialized in
    // the order of their declaration.
    bat::uiproxy::owner_reference ref = queue->get_reference();
    std::vector<std::string> seen;

    void drain() { queue->process(nullptr); }
};

// The event is changed between the relay call and the drain. Had the relay kept a reference, the
// callback would report the new id and x = 0 instead of "button:3:40".
TEST_F(owner_queue, a_relayed_mouse_event_is_a_copy_run_on_the_owners_turn) {
    auto relay = bat::uiproxy::relay_mouse_event(ref, [this](const pui::mouse_event& e) {
        seen.push_back(e.id + ":" + std::to_string(e.action) + ":" + std::to_string(e.x));
    });
    pui::mouse_event e;
    e.id = "button";
    e.action = 3;
    e.x = 40;
    relay(e);
    e.id = "changed after the call";
    e.x = 0;
    EXPECT_TRUE(seen.empty()) << "the relay must not run the owner's callback itself";
    drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"button:3:40"}));
}

// Each callback writes a line with the values it received, so one comparison covers both the
// content of the calls and their order.
TEST_F(owner_queue, every_relay_of_the_family_carries_its_value) {
    auto state = bat::uiproxy::relay_state_change(ref, [this](const pui::state_change& s) {
        seen.push_back("state " + s.id + std::to_string(s.state));
    });
    auto selection = bat::uiproxy::relay_selection(ref, [this](const pui::selection& s) {
        seen.push_back("selection " + s.text + "/" + s.html + "/" + std::to_string(s.end_offset));
    });
    auto call = bat::uiproxy::relay_call(ref, [this] { seen.push_back("call"); });
    auto navigate = bat::uiproxy::relay_navigate(
        ref, [this](const std::string& url, const std::map<std::string, std::string>& fields) {
            // fields.at throws if "act_" did not survive the copy. With the two fields below the
            // line ends in "open 2".
            seen.push_back("navigate " + url + " " + fields.at("act_") + " " +
                           std::to_string(fields.size()));
        });
    auto extent = bat::uiproxy::relay_extent_info(ref, [this](const pui::extent_info& x) {
        seen.push_back("extent " + std::to_string(x.content_height) + " " +
                       std::to_string(x.scroll_top));
    });
    auto pages = bat::uiproxy::relay_pagination_count(ref, [this](const pui::pagination_count& p) {
        seen.push_back("pages " + std::to_string(p.pages));
    });
    auto text = bat::uiproxy::relay_string(
        ref, [this](const std::string& s) { seen.push_back("string " + s); });

    {
        // Every argument dies before the owner's turn: the posted calls
        // must hold copies.
        pui::state_change s{"$$root", 3};
        state(s);
        pui::selection sel;
        sel.text = "word";
        sel.html = "<b>word</b>";
        sel.end_offset = 17;
        selection(sel);
        call();
        std::map<std::string, std::string> fields{{"act_", "open"}, {"id_", "7"}};
        std::string url = "#event?act_=open&id_=7";
        navigate(url, fields);
        pui::extent_info x;
        x.content_height = 900;
        x.scroll_top = 120;
        extent(x);
        pui::pagination_count p;
        p.pages = 12;
        pages(p);
        std::string chosen = "/home/reader/book.epub";
        text(chosen);
    }
    // A single drain runs all seven posted calls, in the order in which they were made.
    drain();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"state $$root3", "selection word/<b>word</b>/17", "call",
                                        "navigate #event?act_=open&id_=7 open 2", "extent 900 120",
                                        "pages 12", "string /home/reader/book.epub"}));
}

// A relay may outlive its owner. It holds a reference through which it can tell that the queue has
// gone, and calling it then has to do nothing, because the callback's captures may have gone too.
TEST_F(owner_queue, calls_after_the_owners_queue_is_gone_are_dropped) {
    auto mouse = bat::uiproxy::relay_mouse_event(
        ref, [this](const pui::mouse_event&) { seen.push_back("mouse"); });
    auto call = bat::uiproxy::relay_call(ref, [this] { seen.push_back("call"); });
    auto text =
        bat::uiproxy::relay_string(ref, [this](const std::string&) { seen.push_back("string"); });
    queue.reset();
    ref.reset(); // the relays keep the reference alive, not the queue
    mouse(pui::mouse_event{});
    call();
    text("late");
    EXPECT_TRUE(seen.empty());
}

// post_callback is used directly here, with an argument whose lifetime can be watched.
TEST_F(owner_queue, a_dropped_call_releases_what_it_carried) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    bat::post_callback<void(std::shared_ptr<int>)> cb(ref, [](std::shared_ptr<int>) {});
    queue.reset();
    // The pointer is moved in, so the test keeps no share of it. Once the call returns, the
    // integer can survive only if the dropped call or the callback object still holds it.
    cb(std::move(held));
    EXPECT_TRUE(watch.expired());
}

// The queue is served by a thread of its own here, so nothing is drained by hand, and the relay is
// called from yet another thread.
TEST(relay_threads, the_owners_callback_runs_on_the_owners_thread) {
    tb::queue_thread_ptr owner = tb::make_queue_thread("frame", {});
    std::promise<std::thread::id> ran_on;
    auto relay =
        bat::uiproxy::relay_string(owner->get_reference(), [&ran_on](const std::string& s) {
            if (s == "go")
                ran_on.set_value(std::this_thread::get_id());
        });
    std::thread caller([&relay] { relay("go"); });
    // Joining shows that the relay has returned, not that the callback has run, so the answer is
    // awaited separately, for at most ten seconds.
    caller.join();
    auto answer = ran_on.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(answer.get(), std::this_thread::get_id());
    // The owner is released while ran_on, which the callback holds by reference, still exists.
    owner.reset();
}

} // namespace
