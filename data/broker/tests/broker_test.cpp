#include "data/broker/connection.h"

#include "core/tasks/queue_thread.h"
#include "core/tasks/tests/task_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using bat::data_manager;
using connection = data_manager::connection;
using task_test::eventually;
using task_test::journal;
using task_test::run_on;

// A manager that records what reaches it and answers only when told to.
struct recording_manager : data_manager {
    struct call {
        connection* c;
        std::int32_t id;
        data_manager::request r;
    };

    using data_manager::data_manager;

    void process(connection* c, std::int32_t id, const request& r) override {
        calls.push_back({c, id, r});
    }
    void cancel(connection* c) override {
        ++cancels;
        delete c;
    }

    std::vector<call> calls;
    std::atomic<int> cancels{0}; // also watched from the test's thread
};

// Stands for the controller's thread, which services the broker's queues.
struct broker : ::testing::Test {
    void SetUp() override {
        run_on(*central, [this] { manager = std::make_unique<recording_manager>(*central); });
    }
    void TearDown() override {
        run_on(*central, [this] { manager.reset(); });
    }

    // A request whose callback notes "<label>:<user_id of the reply>".
    data_manager::request request_(const std::string& user_id, const std::string& label) {
        return data_manager::request(
            {data_manager::request_path::server, "/doc/1/"}, user_id, "read_file",
            [this, label](const data_manager::reply& r) { answers.add(label + ":" + r.user_id); });
    }
    // Returns once everything queued on `c` so far has run: sends and callbacks.
    static void settle_(connection* c) {
        run_on(c->queue, [] {});
    }
    data_manager::reply reply_(const std::string& user_id) {
        return data_manager::reply(user_id, data_manager::reply_type::nothing,
                                   data_manager::reply_status::ok);
    }

    tb::queue_thread_ptr central =
        tb::make_queue_thread("central_manager", [](const std::exception&) { return true; });
    std::unique_ptr<recording_manager> manager;
    journal answers;
};

TEST_F(broker, requests_are_numbered_from_11_on_each_connection) {
    connection* a = nullptr;
    connection* b = nullptr;
    run_on(*central, [&] {
        a = connection::create(manager.get(), "a");
        b = connection::create(manager.get(), "b");
    });
    EXPECT_EQ(a->queue.name, "central_manager/data_manager/connection/a");
    // Sent from this thread, numbered on the broker's.
    a->send(request_("first", "a"));
    a->send(request_("second", "a"));
    b->send(data_manager::request("no path", "cfg", nullptr));
    settle_(a);
    settle_(b);
    run_on(*central, [&] {
        ASSERT_EQ(manager->calls.size(), 3u);
        EXPECT_EQ(manager->calls[0].id, 11);
        EXPECT_EQ(manager->calls[1].id, 12);
        EXPECT_EQ(manager->calls[2].id, 11);
        EXPECT_EQ(manager->calls[1].r.user_id, "second");
        EXPECT_EQ(manager->calls[2].c, b);
        EXPECT_EQ(manager->calls[2].r.path.kind, 0);
        EXPECT_EQ(manager->calls[2].r.path.path, "");
        EXPECT_EQ(a->pending.size(), 2u);
        a->close();
        b->close();
    });
}

TEST_F(broker, replies_reach_their_own_callbacks_and_clear_the_pending_entries) {
    connection* c = nullptr;
    run_on(*central, [&] { c = connection::create(manager.get(), "client"); });
    c->send(request_("one", "first"));
    c->send(request_("two", "second"));
    c->send(data_manager::request("three", "write_file", nullptr));
    settle_(c);
    run_on(*central, [&] {
        // Answered in reverse order; the one without callback only clears.
        c->on_reply(13, reply_("three"));
        c->on_reply(12, reply_("two"));
        c->on_reply(11, reply_("one"));
        c->on_reply(11, reply_("again"));
        EXPECT_TRUE(c->pending.empty());
    });
    settle_(c);
    EXPECT_EQ(answers.get(), (std::vector<std::string>{"second:two", "first:one"}));
    run_on(*central, [&] { c->close(); });
}

TEST_F(broker, no_callback_runs_after_close_even_one_queued_before_it) {
    connection* waiting = nullptr;
    connection* queued = nullptr;
    connection* closer = nullptr;
    run_on(*central, [&] {
        // The closer's queue is serviced before the one it closes.
        closer = connection::create(manager.get(), "closer");
        queued = connection::create(manager.get(), "queued");
        waiting = connection::create(manager.get(), "waiting");
    });
    waiting->send(request_("w", "waiting"));
    queued->send(request_("q", "queued"));
    closer->send(data_manager::request("c", "cfg", [&](const data_manager::reply&) {
        answers.add("closer");
        queued->close();
    }));
    for (connection* c : {waiting, queued, closer})
        settle_(c);
    run_on(*central, [&] {
        waiting->close();
        // Answered after its close: dropped.
        waiting->on_reply(11, reply_("w"));
        // Queued now, closed by the closer's callback before it comes up.
        queued->on_reply(11, reply_("q"));
        closer->on_reply(11, reply_("c"));
    });
    // The cancel posted by the closer's callback runs after the queued
    // callback's turn has passed.
    ASSERT_TRUE(eventually([&] { return manager->cancels.load() == 2; }));
    EXPECT_EQ(answers.get(), (std::vector<std::string>{"closer"}));
    run_on(*central, [&] { closer->close(); });
    EXPECT_TRUE(eventually([&] { return manager->cancels.load() == 3; }));
}

TEST_F(broker, a_second_close_posts_no_second_cancel_and_a_closed_connection_takes_nothing) {
    connection* c = nullptr;
    run_on(*central, [&] {
        c = connection::create(manager.get(), "client");
        c->close();
        c->close();
        c->send(request_("late", "late"));
        c->send_(request_("late", "late"));
    });
    // Behind the cancel on the manager's queue.
    run_on(manager->queue, [&] {
        EXPECT_EQ(manager->cancels, 1);
        EXPECT_TRUE(manager->calls.empty());
    });
}

// The connection's queue reference shows whether it was destroyed; a leak
// would also fail the leak checker.
TEST_F(broker, a_close_after_the_manager_is_gone_frees_the_connection) {
    struct row {
        const char* name;
        bool close_before_manager_dies; // the cancel is queued, then dropped unrun
    } rows[] = {{"manager gone first", false}, {"cancel dropped with the manager", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        run_on(*central, [&] {
            if (!manager)
                manager = std::make_unique<recording_manager>(*central);
            connection* c = connection::create(manager.get(), "client");
            c->send_(request_("x", "x"));
            auto alive = c->queue.get_reference();
            if (r.close_before_manager_dies)
                c->close();
            manager.reset();
            if (!r.close_before_manager_dies)
                c->close();
            EXPECT_FALSE(alive->is_valid());
        });
    }
}

} // namespace
