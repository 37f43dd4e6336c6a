/*
 * Checks how calls posted from any thread reach the UI thread, and that a waiting poster gets free
 * whether its call runs, throws or is dropped. The fixture registers a target whose post function
 * appends to a message list; dispatch_one takes one message off that list and lets run_one_ui_call
 * handle one entry of the tool_info queue. Messages and queued calls are thus counted apart and
 * can differ in number. Several tests end in a join, so a waiter that is not released shows as a
 * hang, not as a failed check.
 */
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"

#include "core/log/log.h"
#include "windowing/app/tests/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A UI thread in miniature: the test's own thread is the UI thread, the
// private messages go into a list it works through with run_one_ui_call.
struct ui_queue : ::testing::Test {
    // Held by pointer so that a test can destroy the queue early, while a caller still waits on
    // it.
    std::unique_ptr<tool_info> queue = std::make_unique<tool_info>();
    // Guards messages, which workers fill while the test's thread empties it.
    std::mutex messages_lock;
    std::condition_variable message_posted;
    std::deque<std::intptr_t> messages;
    // Runs before a post returns: lets a test act while the poster is
    // between its post and its wait.
    std::function<void()> after_post;
    fs::path log_path = fs::temp_directory_path() /
                        ("quarlo_uiq_" + std::to_string(getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");

    void SetUp() override {
        fatal_message_shown = false;
        ui_call_target target;
        target.queue = queue.get();
        target.ui_thread = std::this_thread::get_id();
        target.post = [this](std::intptr_t first) {
            {
                std::lock_guard<std::mutex> hold(messages_lock);
                messages.push_back(first);
            }
            message_posted.notify_all();
            // Called with messages_lock already released, so the hook may itself look at the
            // messages or post again without deadlock.
            if (after_post)
                after_post();
            return true;
        };
        set_ui_call_target(&target);
        init_logging(log_path.string());
    }
    void TearDown() override {
        // The target goes first, so that no later post is led to a queue that is already
        // destroyed.
        set_ui_call_target(nullptr);
        queue.reset();
        fatal_message_shown = false;
        shutdown_logging();
        fs::remove(log_path);
    }
    // Handles one private message, waiting for it when none is there yet.
    std::intptr_t dispatch_one() {
        std::intptr_t first;
        {
            std::unique_lock<std::mutex> hold(messages_lock);
            message_posted.wait(hold, [this] { return !messages.empty(); });
            first = messages.front();
            messages.pop_front();
        }
        // Runs outside the block that holds messages_lock, because a call that posts another one
        // takes that lock again.
        run_one_ui_call(*queue);
        return first;
    }
    size_t pending_messages() {
        std::lock_guard<std::mutex> hold(messages_lock);
        return messages.size();
    }
};

TEST_F(ui_queue, of_1100_calls_posted_while_busy_the_first_1024_run_in_order) {
    std::vector<int> ran;
    std::thread worker([&] {
        for (int i = 0; i < 1100; ++i)
            post_ui_call(false, [&ran, i] { ran.push_back(i); });
    });
    worker.join();
    // Each post sends a message, also the 76 (1100 - 1024) whose calls found the queue full.
    ASSERT_EQ(pending_messages(), 1100u);
    // The last 76 rounds have a message but no call left; they must return, although
    // tool_info::pop would block on an empty queue.
    for (int i = 0; i < 1100; ++i)
        EXPECT_EQ(dispatch_one(), ui_call_no_wait);
    ASSERT_EQ(ran.size(), 1024u);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(ran[static_cast<size_t>(i)], i);
    EXPECT_TRUE(queue->empty());
}

TEST_F(ui_queue, waited_call_that_throws_still_returns_to_its_waiter) {
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        post_ui_call(true, [] { throw std::runtime_error("boom"); });
        returned = true;
    });
    EXPECT_EQ(dispatch_one(), ui_call_waiting);
    worker.join();
    EXPECT_TRUE(returned);
}

TEST_F(ui_queue, waited_call_run_before_its_caller_waits_still_lets_it_return) {
    // The UI side runs the call inside the post, before the caller waits.
    std::atomic<int> runs{0};
    // Here the hook runs on the worker itself, so the call is over before the wait begins and the
    // wake-up finds nobody waiting; the end of the call has to be remembered.
    after_post = [&] { run_one_ui_call(*queue); };
    std::thread worker([&] { post_ui_call(true, [&] { ++runs; }); });
    worker.join();
    EXPECT_EQ(runs, 1);
}

TEST_F(ui_queue, waited_call_on_the_ui_thread_runs_in_place) {
    int runs = 0;
    // Nobody else dispatches messages, so waiting here for a queued call would block for good; it
    // has to run at once.
    post_ui_call(true, [&] { ++runs; });
    post_ui_call(true, [] { throw std::logic_error("dropped"); });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pending_messages(), 0u);
}

TEST_F(ui_queue, waiters_are_released_when_their_call_will_never_run) {
    // Queue full: the waiting caller returns at once, its call unrun.
    for (unsigned i = 0; i < queue->capacity; ++i)
        post_ui_call(false, [] {});
    bool ran = false;
    // No message is dispatched before the join, so the caller must get free without any help from
    // the UI side.
    std::thread full([&] { post_ui_call(true, [&] { ran = true; }); });
    full.join();
    EXPECT_FALSE(ran);
    while (pending_messages() > 0)
        dispatch_one(); // the last message finds nothing to run
    EXPECT_TRUE(queue->empty());

    // After the fatal box: calls are removed, not run, and waiters go on.
    fatal_message_shown = true;
    std::thread after_fatal([&] { post_ui_call(true, [&] { ran = true; }); });
    // The message shows that the post has got through while the fatal flag was set; the dispatch
    // then has to remove the call and free its waiter.
    while (pending_messages() == 0)
        std::this_thread::yield();
    dispatch_one();
    after_fatal.join();
    EXPECT_FALSE(ran);
    fatal_message_shown = false;

    // Tear-down: the queue is destroyed with a waited call still in it.
    std::thread at_exit([&] { post_ui_call(true, [&] { ran = true; }); });
    // Without this wait the target could be cleared before the post, which would then be dropped
    // at once, and no waited call would be in the queue when it is destroyed.
    while (pending_messages() == 0)
        std::this_thread::yield();
    set_ui_call_target(nullptr);
    // Destroying the queue is what has to free the waiter, since nothing dispatches its message
    // any more.
    queue.reset();
    at_exit.join();
    EXPECT_FALSE(ran);
}

TEST_F(ui_queue, posts_without_a_tool_window_do_nothing_and_never_block) {
    set_ui_call_target(nullptr);
    bool ran = false;
    std::thread worker([&] {
        post_ui_call(false, [&] { ran = true; });
        post_ui_call(true, [&] { ran = true; });
    });
    worker.join();
    // The thread that runs waited calls in place while it is the UI thread drops them once there
    // is no target.
    post_ui_call(true, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(pending_messages(), 0u);
    EXPECT_TRUE(queue->empty());
}

TEST_F(ui_queue, exception_of_an_unwaited_call_is_logged_and_the_queue_goes_on) {
    std::vector<int> ran;
    post_ui_call(false, [] { throw std::runtime_error("disk full"); });
    // An int is no std::exception and has no what(), hence the "unknown exception" text looked for
    // below.
    post_ui_call(false, [] { throw 42; });
    post_ui_call(false, [&] { ran.push_back(3); });
    // An empty function still sends a message, which is why four are dispatched for three real
    // calls.
    post_ui_call(false, nullptr);
    for (int i = 0; i < 4; ++i)
        dispatch_one();
    EXPECT_EQ(ran, std::vector<int>{3});
    shutdown_logging();
    const std::string text = app_test::read_file(log_path);
    EXPECT_NE(text.find("ERROR  : pui:tool_action::run_one: disk full"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR  : pui:tool_action::run_one: unknown exception"), std::string::npos);
}

TEST_F(ui_queue, exception_of_a_waited_call_is_logged_as_a_queued_one_is) {
    // In place on the UI thread, and from another thread through the queue.
    post_ui_call(true, [] { throw std::runtime_error("in place"); });
    std::thread worker([] { post_ui_call(true, [] { throw std::runtime_error("waited"); }); });
    EXPECT_EQ(dispatch_one(), ui_call_waiting);
    worker.join();
    shutdown_logging();
    const std::string text = app_test::read_file(log_path);
    EXPECT_NE(text.find("ERROR  : pui:tool_action::run_one: in place"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR  : pui:tool_action::run_one: waited"), std::string::npos) << text;
}

TEST_F(ui_queue, ui_thread_only_work_on_another_thread_stops_in_debug_builds) {
    auto on_ui_elsewhere = [] {
        bool on = false;
        // Joined before on is read, so the plain bool needs no lock.
        std::thread([&on] { on = on_ui_thread(); }).join();
        return on;
    };
    EXPECT_TRUE(on_ui_thread());
    EXPECT_FALSE(on_ui_elsewhere());
#ifdef NDEBUG
    // Skipping returns from the test, so the checks after the #endif run in debug builds only.
    GTEST_SKIP() << "the check is made in debug builds only";
#else
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The statement runs in a child process, so the stop ends that process and the test goes on.
    EXPECT_DEATH(std::thread([] { assert_ui_thread("pui::update_layout"); }).join(),
                 "pui::update_layout: not on the UI thread");
    assert_ui_thread("pui::update_layout"); // on the UI thread itself
#endif
    // With the target gone, the same question asked from another thread gets the opposite answer.
    set_ui_call_target(nullptr);
    EXPECT_TRUE(on_ui_elsewhere()) << "no UI thread is known without a tool window";
}

TEST(tool_info, push_stops_at_capacity_and_pop_gives_the_oldest) {
    tool_info queue;
    queue.capacity = 3;
    std::vector<int> order;
    // With capacity 3, pushes 0, 1 and 2 are taken, while 3 and 4 return false and leave the queue
    // as it was.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(queue.push([&order, i] { order.push_back(i); }), i < 3);
    std::function<void()> call;
    // Tests for empty before each pop, because pop would block here with no other thread to push.
    while (!queue.empty()) {
        queue.pop(call);
        call();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

} // namespace
