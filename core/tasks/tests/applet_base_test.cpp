/*
 * Checks the life of an applet on its own queue thread: what still runs before it is deleted, how
 * its blocking calls to another queue or to the cache end, and that cache jobs are aborted by
 * tokens of their own. Gates park a thread at a chosen point so that a race always plays out in
 * one order. The threads write to a shared journal, and comparing it whole checks the order of
 * events as well as their presence.
 */
#include "core/tasks/applet_base.h"
#include "core/tasks/tests/storage_double.h"
#include "core/tasks/tests/task_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using task_test::gate;
using task_test::journal;
using task_test::run_on;
using task_test::storage_double;

// An applet that records its end in the journal, which it holds by reference and which therefore
// has to outlive it. "destroy_" is written on every call, before the base decides whether there is
// anything left to do.
struct probe_applet : bat::applet::base {
    probe_applet(journal& events, tb::queue_thread::exception_handler_t handler = {})
        : base("probe", std::move(handler)), j(events) {}
    ~probe_applet() override { j.add("deleted"); }
    void destroy_() override {
        j.add("destroy_");
        base::destroy_();
    }
    journal& j;
};

// The order of the members matters: they are destroyed last to first, so the target thread is
// stopped before the gate and the journal that its items use.
struct applets : ::testing::Test {
    journal j;
    gate hold_target;
    tb::queue_thread_ptr target = tb::make_queue_thread("target", {});
    std::shared_ptr<storage_double> cache = std::make_shared<storage_double>();
    std::shared_ptr<probe_applet> applet = bat::applet::make<probe_applet>(j);
    // Lets a test reach the applet without owning it, even after `applet` has been moved away. It
    // dangles once the applet is deleted.
    probe_applet* a = applet.get();

    // Parks the target's thread, so whatever is posted to it afterwards waits until hold_target
    // opens.
    void block_target() {
        target->post([this] { hold_target.wait(); });
    }
    void TearDown() override {
        // Opened first: a target still parked here could not reach its exit item, and stopping it
        // would run into the stop bound.
        hold_target.open();
        applet.reset();
    }
};

TEST_F(applets, an_applet_without_handler_keeps_serving_after_an_exception) {
    // A queue_thread with an empty handler lets the exception leave its loop, so the next item
    // runs only if the applet supplies a handler of its own.
    a->thread->post([] { throw std::runtime_error("applet failure"); });
    a->thread->post([this] { j.add("next item"); });
    run_on(*a->thread, [] {});
    EXPECT_EQ(j.get(), (std::vector<std::string>{"next item"}));
}

TEST_F(applets, items_queued_before_the_release_run_before_destroy_) {
    for (const char* item : {"one", "two", "three"})
        a->thread->post([this, item] { j.add(item); });
    // The journal is read straight after this, so the release must not return before the applet is
    // deleted.
    applet.reset();
    EXPECT_EQ(j.get(), (std::vector<std::string>{"one", "two", "three", "destroy_", "deleted"}));
}

TEST_F(applets, call_sync_runs_the_function_on_the_target_thread) {
    gate done;
    a->thread->post([this, &done] {
        // Written on the target's thread and read here only after call_sync has returned.
        std::thread::id ran_on;
        bool answered = bat::applet::call_sync(*a->thread, *target,
                                               [&] { ran_on = std::this_thread::get_id(); });
        j.add(answered ? "answered" : "stopped");
        j.add(ran_on != std::this_thread::get_id() ? "ran elsewhere" : "ran here");
        done.open();
    });
    ASSERT_TRUE(done.wait_long());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"answered", "ran elsewhere"}));
}

TEST_F(applets, releasing_an_applet_inside_call_sync_returns_false_and_the_function_never_runs) {
    gate in_wait;
    block_target();
    a->thread->post([this, &in_wait] {
        // Opening the gate before the wait begins is early enough: this item occupies the applet's
        // thread, so an exit queued by the release is first met by the nested loop inside
        // call_sync.
        in_wait.open();
        bool answered = bat::applet::call_sync(*a->thread, *target, [this] { j.add("f"); });
        j.add(answered ? "answered" : "stopped");
    });
    ASSERT_TRUE(in_wait.wait_long());
    // The target is still parked, so no answer can end the wait; only the release can.
    applet.reset();
    hold_target.open();
    run_on(*target, [] {}); // the relay has found its wait gone
    // "destroy_" precedes "stopped" because it runs while call_sync is still on the stack; the
    // wait returns false after that.
    EXPECT_EQ(j.get(), (std::vector<std::string>{"destroy_", "stopped", "deleted"}));
}

// A stop issued on the worker itself cannot wait for the worker. The running item therefore
// finishes first, and the applet is deleted only when the loop has ended.
TEST_F(applets, releasing_the_last_owner_on_the_applets_own_thread_deletes_it_after_the_item) {
    std::weak_ptr<tb::aqueue::safe_reference> alive = a->thread->get_reference();
    a->thread->post([this, owner = std::move(applet)]() mutable {
        owner.reset();
        j.add("item finished");
    });
    // Nobody joins the thread in this case, so the test polls until the queue's reference has
    // gone.
    EXPECT_TRUE(task_test::eventually([&] { return alive.expired(); }));
    EXPECT_EQ(j.get(), (std::vector<std::string>{"item finished", "destroy_", "deleted"}));
}

TEST(applet_life, is_logged_and_a_second_destroy_changes_nothing) {
    task_test::captured_log log;
    journal j;
    auto applet = bat::applet::make<probe_applet>(j);
    probe_applet* a = applet.get();
    run_on(*a->thread, [a] { a->destroy_(); });
    EXPECT_TRUE(a->destroyed);
    applet.reset();
    // Both calls reach the override, so the journal shows two; that the second found the applet
    // already destroyed is visible only in the log's ERROR line.
    EXPECT_EQ(j.get(), (std::vector<std::string>{"destroy_", "destroy_", "deleted"}));
    struct {
        const char* level;
        const char* message;
    } expected[] = {{"INFO", "bat::applet::base::base: probe"},
                    {"INFO", "bat::applet::base::destroy_: exit, probe"},
                    {"INFO", "bat::applet::base::destroy: probe"},
                    {"ERROR", "bat::applet::base::destroy_: ***** destroyed: probe"},
                    {"INFO", "bat::applet::base::~base: probe"}};
    for (const auto& line : expected)
        EXPECT_TRUE(log.has(line.level, "quarlo", line.message)) << line.message << "\n"
                                                                 << log.text();
}

TEST_F(applets, get_path_sync_passes_the_request_on_and_returns_the_answer) {
    struct answer_case {
        const char* name;
        bool path; // answer with a path, else with a failure
        const char* expected_out;
    };
    for (const answer_case& c : {answer_case{"path", true, "/cache/book.epub"},
                                 answer_case{"failure", false, "unchanged"}}) {
        SCOPED_TRACE(c.name);
        // A fresh cache for each case, so that no request or cancel is left over from the one
        // before.
        auto cache_now = std::make_shared<storage_double>();
        gate done;
        bool answered = false;
        std::string out = "unchanged";
        bat::item_path key("http://127.0.0.1/book.epub", 1);
        a->thread->post([&] {
            answered = a->get_path_sync(out, key, true, cache_now);
            done.open();
        });
        // From here the test plays the cache: it takes the request and answers it from its own
        // thread while the applet waits.
        storage_double::request r = cache_now->wait_request();
        EXPECT_EQ(r.key.path, key.path);
        EXPECT_EQ(r.key.kind, 1);
        EXPECT_TRUE(r.use_cached);
        // Without a reply reference the callbacks are called directly on the answering thread.
        EXPECT_FALSE(r.reply_to);
        EXPECT_TRUE(r.cookie);
        EXPECT_FALSE(r.answer.extra);
        if (c.path)
            r.answer.on_path("/cache/book.epub");
        else
            r.answer.on_status(bat::storage::status::failed);
        ASSERT_TRUE(done.wait_long());
        // True for the failure too: the result says only that an answer came, and the untouched
        // `out` tells that there is no path.
        EXPECT_TRUE(answered);
        EXPECT_EQ(out, c.expected_out);
        EXPECT_TRUE(cache_now->cancelled().empty());
    }
}

TEST_F(applets, get_path_sync_ended_by_a_release_aborts_its_cache_job) {
    a->thread->post([this] {
        std::string out = "unchanged";
        bool answered =
            a->get_path_sync(out, bat::item_path("layout.bcf", "skin.zip", 0, 1), false, cache);
        j.add(answered ? "answered" : "stopped");
        j.add(out);
    });
    // Once the request is here the job exists, so the release that follows has something to abort.
    storage_double::request r = cache->wait_request();
    applet.reset();
    EXPECT_EQ(j.get(), (std::vector<std::string>{"destroy_", "stopped", "unchanged", "deleted"}));
    // Exactly one cancel, carrying the cookie that was handed over with the request.
    EXPECT_EQ(cache->cancelled(), (std::vector<tb::owner_token>{r.cookie}));
    // A late answer finds nobody waiting.
    r.answer.on_path("/too/late");
}

// A nested wait is ended by its id. If the first wait had id 1 and the second id 2, an ending left
// over for 1 matches no running frame and is ignored.
TEST_F(applets, a_second_answer_of_get_path_sync_does_not_end_the_next_wait) {
    gate in_second_wait, done, hold_applet, applet_blocked;
    // Keeps the second wait open until the journal has been checked, since its function cannot run
    // yet.
    block_target();
    a->thread->post([&] {
        std::string out;
        bool answered =
            a->get_path_sync(out, bat::item_path("http://127.0.0.1/x", 1), false, cache);
        j.add("path " + out + (answered ? " answered" : " stopped"));
        in_second_wait.open();
        answered = bat::applet::call_sync(*a->thread, *target, [this] { j.add("f"); });
        j.add(answered ? "answered" : "stopped");
        done.open();
    });
    storage_double::request r = cache->wait_request();
    // Hold the waiting loop so that both answers are queued before it looks.
    a->thread->post([&] {
        applet_blocked.open();
        hold_applet.wait();
    });
    ASSERT_TRUE(applet_blocked.wait_long());
    r.answer.on_path("/cache/x");
    r.answer.on_status(bat::storage::status::failed);
    hold_applet.open();
    ASSERT_TRUE(in_second_wait.wait_long());
    run_on(*a->thread, [] {}); // the second answer has been met by the next wait
    // An "answered" or "stopped" here would mean that the leftover answer had ended the second
    // wait.
    EXPECT_EQ(j.get(), (std::vector<std::string>{"path /cache/x answered"}));
    hold_target.open();
    ASSERT_TRUE(done.wait_long());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"path /cache/x answered", "f", "answered"}));
}

// A cache whose aborts arrive late: each takes effect only when the test
// delivers it, and then ends the running job that carries its cookie.
struct late_abort_cache : bat::storage {
    // Only notes the job as running; no answer is ever given.
    void get(const std::shared_ptr<tb::aqueue::safe_reference>&, const bat::item_path&,
             const callbacks&, tb::owner_token cookie, bool) override {
        running.push_back(cookie);
    }
    void cancel(tb::owner_token cookie, std::function<void()> done) override {
        on_the_way.push_back(cookie);
        if (done)
            done();
    }
    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}
    void deliver() {
        // Erases every running job with the cookie, so a reused token would take a later job down
        // with the old one.
        for (tb::owner_token cookie : on_the_way)
            running.erase(std::remove(running.begin(), running.end(), cookie), running.end());
        on_the_way.clear();
    }
    std::vector<tb::owner_token> running;
    std::vector<tb::owner_token> on_the_way;
};

// Three jobs get tokens t1, t2 and t3, and the aborts of t1 and t2 arrive after t3 has started. If
// each list counted from 1 instead, the late abort of the first job would also end the third.
TEST(job_owners, tokens_are_never_reused_so_a_stale_abort_misses_a_later_job) {
    auto cache = std::make_shared<late_abort_cache>();
    auto start = [&cache](bat::storage::job_owners& list) {
        tb::owner_token cookie = list.add();
        cache->get(nullptr, bat::item_path{}, {}, cookie, false);
        return cookie;
    };
    // The same list after an abort, and a new list after the old one went:
    // the aborts of the first jobs are still on their way to the cache.
    auto list = std::make_unique<bat::storage::job_owners>(cache);
    start(*list);
    list->abort_each();
    start(*list);
    bat::storage::job_owners::reset_ptr(list);
    list = std::make_unique<bat::storage::job_owners>(cache);
    tb::owner_token later = start(*list);
    cache->deliver();
    EXPECT_EQ(cache->running, (std::vector<tb::owner_token>{later}));
}

TEST(job_owners, aborting_the_list_cancels_every_job_it_started) {
    auto cache = std::make_shared<storage_double>();
    auto list = std::make_unique<bat::storage::job_owners>(cache);
    tb::owner_token a = list->add();
    tb::owner_token b = list->add();
    tb::owner_token c = list->add();
    // A released token is no longer the list's concern, so the abort below reaches a and c, in the
    // order they were added.
    list->release(b);
    bat::storage::job_owners::reset_ptr(list);
    EXPECT_FALSE(list);
    EXPECT_EQ(cache->cancelled(), (std::vector<tb::owner_token>{a, c}));

    auto* raw = new bat::storage::job_owners(cache);
    tb::owner_token d = raw->add();
    raw = bat::storage::job_owners::delete_list(raw);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(cache->cancelled().back(), d);

    // A list whose cache is gone forgets its tokens quietly.
    bat::storage::job_owners orphan(std::make_shared<storage_double>());
    // The cache was a temporary that the list holds only weakly, so it is already gone at this
    // point.
    orphan.add();
    orphan.abort_each();
    EXPECT_TRUE(orphan.tokens.empty());
}

} // namespace
