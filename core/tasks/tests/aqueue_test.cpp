/*
 * Drives a task queue by hand on the test's own thread: calls are posted, a servicing pass runs
 * them, and the recorded order is compared with the expected one. Time comes from a fake clock, so
 * a delayed call with a positive delay falls due only when a test moves that clock. The tests
 * cover the bounded FIFO, delayed calls and their cancelling by owner token, trees of queues
 * served through their root, and queues destroyed with work still pending.
 */
#include "core/tasks/aqueue.h"
#include "core/tasks/tests/task_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tb::aqueue;
using tb::owner_token;

// A clock the tests move by hand.
std::int64_t fake_now = 1'000'000'000'000;
std::int64_t fake_clock() {
    return fake_now;
}

// The fake clock is installed before the test body creates its queues. Its value is not reset
// between tests, so expectations rest on time differences only. A delay of 10 corresponds to
// 10'000'000 on the clock.
struct manual_queue : ::testing::Test {
    void SetUp() override { aqueue::set_clock(&fake_clock); }
    void TearDown() override { aqueue::set_clock(nullptr); }

    // One servicing pass of a root, as its thread would run it.
    static int pass(aqueue& root) { return root.process(nullptr); }

    std::vector<std::string> ran;
    // The returned function keeps its own copy of the text but points at the fixture, so it must
    // not run after the fixture is gone. Queues local to a test body meet this.
    std::function<void()> record(std::string what) {
        return [this, what] { ran.push_back(what); };
    }
};

TEST_F(manual_queue, fifo_drops_items_beyond_2048_and_accepts_again_once_drained) {
    aqueue q("q");
    int count = 0;
    // One post more than fits: the call with i = 2048 finds the FIFO full and is dropped.
    for (int i = 0; i < 2049; ++i)
        q.post([&count] { ++count; });
    EXPECT_EQ(q.items.size(), 2048u);
    // Wake-ups and cancel requests obey the same limit as posts, and push reports the refusal by
    // returning false.
    EXPECT_FALSE(q.items.push(aqueue::wake_up{}));
    EXPECT_FALSE(q.items.push(aqueue::cancel_request{owner_token::next()}));

    // Exit items still get in: a stop or the end of a nested wait is never lost.
    EXPECT_TRUE(q.items.push(aqueue::exit_queue{{}, true, 7}));
    EXPECT_TRUE(q.items.push(aqueue::exit_queue{}));

    pass(q);
    EXPECT_EQ(count, 2048);
    EXPECT_EQ(q.items.size(), 0u);

    // The count goes from 2048 to 2049, not 2050: the refused post was discarded for good rather
    // than held back until there was room.
    q.post([&count] { ++count; });
    pass(q);
    EXPECT_EQ(count, 2049);
}

TEST_F(manual_queue, a_full_fifo_logs_one_warning_for_each_burst_of_discarded_posts) {
    task_test::captured_log log;
    aqueue q("flooded");
    // Rereads the whole log on every call, so the result is a running total. A line adds 1 only if
    // it holds both the level and the message for this queue.
    auto warnings = [&log] {
        std::istringstream lines(log.text());
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find(" WARN ") != std::string::npos &&
                 line.find(" : tb:tb::aqueue::post: queue full, posts discarded, id=flooded") !=
                     std::string::npos;
        return n;
    };
    for (int i = 0; i < 2048; ++i)
        q.post([] {});
    q.wake(); // a lost wake-up is no lost post
    EXPECT_EQ(warnings(), 0);
    for (int i = 0; i < 5; ++i)
        q.post([] {});
    // This cancel meets a full FIFO as well, but the total stays at 1: the five lost posts share
    // one warning and the cancel adds none.
    q.cancel_delayed(owner_token::next());
    EXPECT_EQ(warnings(), 1);

    pass(q); // room again: the next overflow is a new burst
    // The FIFO was drained, so 2048 of these posts fit and two are lost. They form one new burst,
    // which raises the total from 1 to 2.
    for (int i = 0; i < 2050; ++i)
        q.post([] {});
    EXPECT_EQ(warnings(), 2);
    EXPECT_EQ(q.items.size(), 2048u);
}

TEST_F(manual_queue, delay_zero_runs_in_fifo_order_and_any_other_delay_after_the_fifo) {
    aqueue q("q");
    q.post(record("a"));
    q.post_delayed({-5, record("negative"), {}});
    q.post_delayed({0, record("zero"), {}});
    q.post_delayed({-50, record("more negative"), {}});
    q.post(record("b"));
    pass(q);
    // Zero keeps its place between "a" and "b" as an ordinary item. The negative delays wait for
    // the FIFO and then run by due time, so -50 precedes -5 although it was posted later.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "zero", "b", "more negative", "negative"}));
}

TEST_F(manual_queue, delayed_calls_run_when_due_and_equal_due_times_keep_their_order) {
    aqueue q("q");
    q.post_delayed({20, record("first at 20"), {}});
    q.post_delayed({10, record("at 10"), {}});
    q.post_delayed({20, record("second at 20"), {}});
    pass(q);
    EXPECT_TRUE(ran.empty());
    // Nothing is due yet, so the timeout is the distance to the earliest call, 10.
    EXPECT_EQ(q.next_timeout(), 10);

    fake_now += 10'000'000;
    pass(q);
    EXPECT_EQ(ran, (std::vector<std::string>{"at 10"}));
    // The clock has moved by 10, which leaves the two calls posted with 20 another 10 away.
    EXPECT_EQ(q.next_timeout(), 10);

    fake_now += 10'000'000;
    pass(q);
    EXPECT_EQ(ran, (std::vector<std::string>{"at 10", "first at 20", "second at 20"}));
    // With no delayed call left, the timeout is -1.
    EXPECT_EQ(q.next_timeout(), -1);
}

TEST_F(manual_queue, cancel_removes_calls_of_its_owner_that_are_due_but_not_yet_run) {
    aqueue q("q");
    owner_token mine = owner_token::next();
    owner_token other = owner_token::next();
    q.post_delayed({-1, record("mine, due"), mine});
    q.post_delayed({5, record("mine, later"), mine});
    q.post_delayed({-1, record("other"), other});
    q.cancel_delayed(mine);
    pass(q);
    // Moves past the delay of 5, so the second pass shows that the later call was cancelled and
    // not merely waiting.
    fake_now += 10'000'000;
    pass(q);
    EXPECT_EQ(ran, (std::vector<std::string>{"other"}));
}

TEST_F(manual_queue, owner_tokens_are_never_reused_so_a_stale_cancel_misses_new_calls) {
    aqueue q("q");
    aqueue::delayed_owners owners(&q);
    // Holds every id handed out so far; insert reports false in its second member if an id comes
    // back.
    std::set<std::uint64_t> seen;
    for (int round = 0; round < 200; ++round) {
        owner_token t = owners.add();
        EXPECT_TRUE(seen.insert(t.id).second) << "token handed out twice";
        // Odd rounds forget a single token and even rounds clear the list, so both ways of giving
        // up a token are checked for reuse.
        if (round % 2)
            owners.release(t);
        else
            owners.clear();
    }
    EXPECT_TRUE(owners.tokens.empty());

    // A cancel for a forgotten token that is still on its way must not hit a
    // call made afterwards with a fresh token.
    owner_token old_token = owners.add();
    owners.clear(); // queues the cancel of old_token
    owner_token fresh = owners.add();
    EXPECT_NE(fresh, old_token);
    q.post_delayed({-1, record("fresh"), fresh});
    q.cancel_delayed(old_token);
    pass(q);
    EXPECT_EQ(ran, (std::vector<std::string>{"fresh"}));
}

TEST_F(manual_queue, clearing_the_owner_list_cancels_every_pending_call_of_the_object) {
    aqueue q("q");
    aqueue::delayed_owners owners(&q);
    owner_token a = owners.add();
    owner_token b = owners.add();
    // Taken directly from the token source, so the owner list does not know it and clearing the
    // list leaves its call alone.
    owner_token kept = owner_token::next();
    q.post_delayed({5, record("a"), a});
    q.post_delayed({5, record("b"), b});
    q.post_delayed({5, record("kept"), kept});
    pass(q);
    owners.release(b); // b is forgotten by the list: its call stays
    owners.clear();
    fake_now += 10'000'000;
    pass(q);
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "kept"}));
}

TEST_F(manual_queue, grandchild_is_named_by_its_ancestors_and_a_post_to_it_wakes_the_root) {
    aqueue a("a");
    aqueue b("b", a);
    aqueue c("c", b);
    EXPECT_EQ(c.name, "a/b/c");
    EXPECT_EQ(c.parent.load(), &b);

    c.post(record("in c"));
    // The wake-up goes straight to the root: the queue in between receives nothing, yet a pass of
    // the root reaches the grandchild.
    EXPECT_EQ(a.items.size(), 1u); // the wake-up
    EXPECT_EQ(b.items.size(), 0u);
    EXPECT_TRUE(std::holds_alternative<aqueue::wake_up>(a.items.items.front()));
    pass(a);
    EXPECT_EQ(ran, (std::vector<std::string>{"in c"}));

    // The child is already registered from its construction; registering it again must not add a
    // second entry, or it would be listed twice.
    b.register_child(c);
    EXPECT_EQ(b.children.size(), 1u);
}

TEST_F(manual_queue, a_queue_runs_its_own_items_before_its_delayed_calls_and_children) {
    aqueue root("root");
    aqueue first("first", root);
    aqueue second("second", root);
    // Posted in the reverse of creation order on purpose: the result shows that children are
    // served in the order they were created, not the order of their posts.
    second.post(record("second"));
    first.post(record("first"));
    root.post_delayed({-1, record("root delayed"), {}});
    root.post(record("root"));
    pass(root);
    EXPECT_EQ(ran, (std::vector<std::string>{"root", "root delayed", "first", "second"}));
}

TEST_F(manual_queue, subtree_timeout_is_the_earliest_delayed_call_of_any_active_child) {
    aqueue root("root");
    auto child = std::make_unique<aqueue>("child", root);
    root.post_delayed({50, record("root"), {}});
    child->post_delayed({20, record("child"), {}});
    pass(root);
    EXPECT_EQ(root.next_timeout(), 20);
    // Destroying the child takes its call out of the calculation, so the timeout rises from 20 to
    // the root's own 50.
    child.reset();
    EXPECT_EQ(root.next_timeout(), 50);
}

TEST_F(manual_queue, child_destroyed_by_its_own_item_is_left_at_once_and_purged_after_the_pass) {
    aqueue root("root");
    auto doomed = std::make_unique<aqueue>("doomed", root);
    aqueue sibling("sibling", root);
    // The item destroys the queue that is running it. The pass must then touch neither that queue
    // nor its remaining calls, and still go on to the sibling.
    doomed->post([&] {
        ran.push_back("doomed");
        doomed.reset();
    });
    doomed->post(record("after destruction"));
    doomed->post_delayed({-1, record("delayed after destruction"), {}});
    sibling.post(record("sibling"));
    pass(root);
    EXPECT_EQ(ran, (std::vector<std::string>{"doomed", "sibling"}));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children.front()->queue, &sibling);
}

TEST_F(manual_queue, posts_through_a_dead_safe_reference_are_dropped) {
    std::shared_ptr<aqueue::safe_reference> ref;
    // The value counts runs, while the use count tells whether the closures holding a copy have
    // been destroyed.
    auto witness = std::make_shared<int>(0);
    {
        aqueue q("q");
        ref = q.get_reference();
        ref->post(record("while alive"));
        q.post([witness] { ++*witness; });
        q.post_delayed({5, [witness] { ++*witness; }, {}});
        // Destroyed with a pending item: neither runs, both are released.
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(*witness, 0);
    // Back to the test's own copy: both closures, the queued and the delayed one, were freed along
    // with the queue.
    EXPECT_EQ(witness.use_count(), 1);
    EXPECT_FALSE(ref->is_valid());
    ref->post(record("after"));
    EXPECT_TRUE(ran.empty());
}

TEST_F(manual_queue, children_left_behind_by_a_destroyed_parent_are_detached) {
    task_test::captured_log log;
    auto parent = std::make_unique<aqueue>("parent");
    aqueue orphan("orphan", *parent);
    // Destroys the parent while its child still exists, the reverse of the usual order, so the
    // child's parent pointer has to be cleared.
    parent.reset();
    EXPECT_EQ(orphan.parent.load(), nullptr);
    EXPECT_TRUE(
        log.has("ERROR", "tb", "tb::aqueue::~aqueue: unregistered, id=parent, id=parent/orphan"))
        << log.text();
    // The orphan now wakes nobody but itself and unregisters from nothing.
    orphan.post(record("orphan"));
    EXPECT_EQ(orphan.process(nullptr), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"orphan"}));
}

TEST_F(manual_queue, plain_queues_ignore_exit_items_and_empty_posts_are_harmless) {
    aqueue q("q");
    // A plain queue discards the exit item without calling its function, and the pass still
    // returns 0 and continues with the items behind it.
    ASSERT_TRUE(q.items.push(aqueue::exit_queue{record("exit function"), false, 0}));
    // Calling an empty std::function would throw, so the pass has to get past this item for
    // "after" to run.
    q.post(std::function<void()>());
    q.post(record("after"));
    EXPECT_EQ(pass(q), 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
}

} // namespace
