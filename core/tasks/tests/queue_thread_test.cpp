#include "core/tasks/loopback.h"
#include "core/tasks/queue_thread.h"
#include "core/tasks/tests/task_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using task_test::gate;
using task_test::journal;
using task_test::run_on;
using tb::aqueue;
using tb::queue_thread;

struct threads : ::testing::Test {
    void SetUp() override { queue_thread::set_stop_bound(std::chrono::milliseconds(3000)); }
    void TearDown() override { queue_thread::set_stop_bound(std::chrono::milliseconds(3000)); }

    static queue_thread::exception_handler_t keep_going() {
        return [](const std::exception&) { return true; };
    }
};

// Waits on `waiting` (inside one of its items) until `answer` has been
// called on `answering`'s thread; the answer itself is a no-op call.
// `posted`, when given, opens once the call is on its way.
bool wait_for_call_on(queue_thread& waiting, aqueue& answering, std::function<void()> f,
                      gate* posted = nullptr) {
    auto lb =
        std::make_shared<loopback<void()>>(&waiting, queue_thread::new_wait_id(), std::move(f));
    answering.post(loopback_relay(lb));
    if (posted)
        posted->open();
    bool answered = waiting.run_nested(lb->wait_id);
    lb->detach();
    return answered;
}

TEST_F(threads, items_before_an_exit_run_and_items_after_it_are_destroyed_unrun) {
    journal j;
    gate hold;
    auto q = tb::make_queue_thread("q", keep_going());
    auto witness = std::make_shared<int>(0);
    q->post([&] { hold.wait(); });
    q->post([&] { j.add("before"); });
    q->post_exit({[&] { j.add("exit function"); }, false, 0});
    q->post([&j, witness] { j.add("after"); });
    witness.reset();
    hold.open();
    EXPECT_TRUE(q->stop());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"before", "exit function"}));
}

TEST_F(threads, an_exception_goes_to_the_handler_and_the_thread_keeps_serving) {
    std::atomic<int> handled{0};
    journal j;
    auto q = tb::make_queue_thread("q", [&](const std::exception& e) {
        EXPECT_STREQ(e.what(), "boom");
        ++handled;
        return true;
    });
    q->post([] { throw std::runtime_error("boom"); });
    q->post([&] { j.add("next item"); });
    q->post_delayed({-1, [] { throw std::runtime_error("boom"); }, {}});
    gate served;
    // Due after the throwing call, so it runs in the pass after the throw.
    q->post_delayed({-1,
                     [&] {
                         j.add("still serving");
                         served.open();
                     },
                     {}});
    ASSERT_TRUE(served.wait_long());
    EXPECT_EQ(handled.load(), 2);
    EXPECT_EQ(j.get(), (std::vector<std::string>{"next item", "still serving"}));
}

TEST_F(threads, a_declined_exception_ends_the_worker_without_taking_the_process_down) {
    auto q = tb::make_queue_thread("q", [](const std::exception&) { return false; });
    q->post([] { throw std::runtime_error("declined"); });
    EXPECT_TRUE(q->stop());
}

TEST_F(threads, child_queues_are_served_by_the_root_thread_including_their_delayed_calls) {
    journal j;
    gate delayed_ran;
    auto root = tb::make_queue_thread("root", keep_going());
    std::unique_ptr<aqueue> child, grandchild;
    run_on(*root, [&] {
        child = std::make_unique<aqueue>("child", *root);
        grandchild = std::make_unique<aqueue>("grandchild", *child);
    });
    EXPECT_EQ(grandchild->name, "root/child/grandchild");
    // Posted from this thread: the wake-up reaches the root's waiting worker,
    // and the subtree's next timeout makes it come back for the delayed call.
    grandchild->post_delayed({5,
                              [&] {
                                  j.add(root->on_worker_thread() ? "delayed on root"
                                                                 : "delayed elsewhere");
                                  delayed_ran.open();
                              },
                              {}});
    grandchild->post(
        [&] { j.add(root->on_worker_thread() ? "posted on root" : "posted elsewhere"); });
    ASSERT_TRUE(delayed_ran.wait_long());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"posted on root", "delayed on root"}));
    run_on(*root, [&] {
        grandchild.reset();
        child.reset();
    });
}

TEST_F(threads, a_nested_exit_with_no_wait_running_changes_nothing) {
    journal j;
    auto q = tb::make_queue_thread("q", keep_going());
    q->end_nested_loop(queue_thread::new_wait_id());
    run_on(*q, [&] { j.add("served"); });
    EXPECT_EQ(j.get(), (std::vector<std::string>{"served"}));
}

TEST_F(threads, nested_waits_answered_out_of_order_end_only_their_own_wait) {
    journal j;
    gate hold1, hold2, inner_waiting, outer_done;
    auto waiting = tb::make_queue_thread("waiting", keep_going());
    auto t1 = tb::make_queue_thread("t1", keep_going());
    auto t2 = tb::make_queue_thread("t2", keep_going());
    t1->post([&] { hold1.wait(); });
    t2->post([&] { hold2.wait(); });

    waiting->post([&] {
        bool outer = wait_for_call_on(*waiting, *t1, [&] { j.add("f1"); });
        j.add(std::string("outer ") + (outer ? "answered" : "stopped"));
        outer_done.open();
    });
    waiting->post([&] {
        // Runs inside the outer wait.
        inner_waiting.open();
        bool inner = wait_for_call_on(*waiting, *t2, [&] { j.add("f2"); });
        j.add(std::string("inner ") + (inner ? "answered" : "stopped"));
    });

    ASSERT_TRUE(inner_waiting.wait_long());
    // Answer the outer wait first and make sure its nested exit has been
    // processed by the inner wait's loop.
    hold1.open();
    run_on(*t1, [] {});
    run_on(*waiting, [] {});
    EXPECT_EQ(j.get(), (std::vector<std::string>{"f1"}));

    hold2.open();
    ASSERT_TRUE(outer_done.wait_long());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"f1", "f2", "inner answered", "outer answered"}));
}

TEST_F(threads, a_late_answer_of_a_finished_wait_does_not_end_the_next_one) {
    journal j;
    gate hold, done;
    auto waiting = tb::make_queue_thread("waiting", keep_going());
    auto target = tb::make_queue_thread("target", keep_going());
    target->post([&] { hold.wait(); });
    waiting->post([&] {
        // Two answers for one wait, both queued before the wait looks at them.
        std::uint64_t first_wait = queue_thread::new_wait_id();
        waiting->end_nested_loop(first_wait);
        waiting->end_nested_loop(first_wait);
        EXPECT_TRUE(waiting->run_nested(first_wait));
        // The second one is still queued when the next wait starts.
        bool second = wait_for_call_on(*waiting, *target, [&] { j.add("f"); });
        j.add(second ? "answered" : "stopped");
        done.open();
    });
    run_on(*waiting, [] {}); // the stale exit has been met by then
    hold.open();
    ASSERT_TRUE(done.wait_long());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"f", "answered"}));
}

TEST_F(threads, a_detached_loopback_neither_stores_nor_ends_a_wait) {
    int stored = 0;
    gate hold, started;
    auto waiting = tb::make_queue_thread("waiting", keep_going());
    auto lb = std::make_shared<loopback<void(int)>>(waiting.get(), queue_thread::new_wait_id(),
                                                    [&](int v) { stored = v; });
    auto relay = loopback_relay(lb);
    lb->detach();
    relay(5);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(waiting->items.size(), 0u);

    // One-shot: the second answer of a live loopback is dropped too.
    auto once = std::make_shared<loopback<void(int)>>(waiting.get(), queue_thread::new_wait_id(),
                                                      [&](int v) { stored = v; });
    waiting->post([&] {
        started.open();
        hold.wait();
    });
    ASSERT_TRUE(started.wait_long());
    loopback_relay(once)(1);
    loopback_relay(once)(2);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(waiting->items.size(), 1u); // one nested exit
    hold.open();
}

TEST_F(threads, a_stop_during_a_nested_wait_ends_the_wait_unanswered_and_then_the_thread) {
    journal j;
    gate hold, in_wait;
    auto waiting = tb::make_queue_thread("waiting", keep_going());
    auto target = tb::make_queue_thread("target", keep_going());
    target->post([&] { hold.wait(); });
    waiting->post([&] {
        in_wait.open();
        bool answered = wait_for_call_on(*waiting, *target, [&] { j.add("f"); });
        j.add(answered ? "answered" : "stopped");
    });
    waiting->post([&] { j.add("queued before the stop"); });
    ASSERT_TRUE(in_wait.wait_long());
    EXPECT_TRUE(waiting->stop());
    hold.open();
    EXPECT_TRUE(target->stop());
    // The function was never run: its relay found the loopback detached.
    EXPECT_EQ(j.get(), (std::vector<std::string>{"queued before the stop", "stopped"}));
}

TEST_F(threads, exit_items_get_through_a_full_fifo) {
    gate hold, started;
    std::atomic<int> count{0};
    auto q = tb::make_queue_thread("q", keep_going());
    q->post([&] {
        started.open();
        hold.wait();
    });
    ASSERT_TRUE(started.wait_long());
    for (int i = 0; i < 3000; ++i)
        q->post([&] { ++count; });
    std::thread stopper([&] { EXPECT_TRUE(q->stop()); });
    // The stop's exit is queued behind the 2048 accepted items.
    EXPECT_TRUE(task_test::eventually([&] { return q->items.size() == 2049u; }));
    hold.open();
    stopper.join();
    EXPECT_EQ(count.load(), 2048);
}

TEST_F(threads, a_nested_exit_gets_through_a_full_fifo) {
    journal j;
    gate hold_target, relay_posted, nested_blocked, hold_waiting, done;
    auto waiting = tb::make_queue_thread("waiting", keep_going());
    auto target = tb::make_queue_thread("target", keep_going());
    target->post([&] { hold_target.wait(); });
    waiting->post([&] {
        bool answered = wait_for_call_on(
            *waiting, *target, [] {}, &relay_posted);
        j.add(answered ? "answered" : "stopped");
        done.open();
    });
    // Every step waits for the one before, so the FIFO is full, and stays
    // full, when the nested exit arrives.
    ASSERT_TRUE(relay_posted.wait_long()); // the relay waits behind target's first item
    waiting->post([&] {
        nested_blocked.open();
        hold_waiting.wait();
    });
    ASSERT_TRUE(nested_blocked.wait_long()); // the nested loop runs it: the FIFO is empty
    for (std::size_t i = 0; i < aqueue::item_queue::capacity + 100; ++i)
        waiting->post([] {});
    EXPECT_EQ(waiting->items.size(), aqueue::item_queue::capacity);
    hold_target.open();
    run_on(*target, [] {}); // the relay has run and pushed the nested exit
    EXPECT_EQ(waiting->items.size(), aqueue::item_queue::capacity + 1);
    hold_waiting.open();
    if (!done.wait_long())
        waiting->stop();
    EXPECT_EQ(j.get(), (std::vector<std::string>{"answered"}));
}

TEST_F(threads, stop_on_the_worker_itself_does_not_join_and_the_thread_ends_after_the_item) {
    journal j;
    gate done;
    auto q = tb::make_queue_thread("q", keep_going());
    q->post([&] {
        q->post([&] { j.add("queued before the stop"); });
        bool ended = q->stop();
        q->post([&] { j.add("queued after the stop"); });
        j.add(ended ? "ended" : "still running");
        done.open();
    });
    ASSERT_TRUE(done.wait_long());
    EXPECT_TRUE(q->stop());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"still running", "queued before the stop"}));
}

TEST_F(threads, the_last_owner_letting_go_on_the_worker_deletes_it_after_its_loop) {
    journal j;
    auto q = tb::make_queue_thread("self", keep_going());
    std::weak_ptr<aqueue::safe_reference> alive = q->get_reference();
    aqueue* raw = q.get();
    raw->post([&j, owner = std::move(q)]() mutable {
        owner.reset(); // stop_and_delete on the worker itself
        j.add("item finished");
    });
    EXPECT_TRUE(task_test::eventually([&] { return alive.expired(); }));
    EXPECT_EQ(j.get(), (std::vector<std::string>{"item finished"}));
}

TEST_F(threads, a_worker_overrunning_the_stop_bound_keeps_its_queue_until_it_ends) {
    gate hold, started;
    std::atomic<bool> touched_after{false};
    task_test::captured_log log;
    queue_thread::set_stop_bound(std::chrono::milliseconds(20));
    auto q = tb::make_queue_thread("slow", keep_going());
    std::weak_ptr<aqueue::safe_reference> alive = q->get_reference();
    q->post([&] {
        started.open();
        hold.wait();
    });
    q->post([&] { touched_after = true; }); // queued before the stop: still runs
    ASSERT_TRUE(started.wait_long());
    EXPECT_FALSE(q->stop());
    EXPECT_TRUE(log.has("ERROR", "tb", "tb::queue_thread::stop: time-out, slow")) << log.text();
    q.reset(); // times out again, leaves the deletion to the worker
    EXPECT_FALSE(alive.expired());
    auto ref = alive.lock();
    ASSERT_TRUE(ref);
    EXPECT_FALSE(ref->is_valid()); // its owner let go: results are dropped
    ref.reset();
    hold.open();
    EXPECT_TRUE(task_test::eventually([&] { return alive.expired(); }));
    EXPECT_TRUE(touched_after.load());
}

} // namespace
