// The online session against quarlo-server: sign-in, stored sessions
// verified or renewed, reconnection, sign-out and shutdown.
#include "data/manager/tests/session_fixture.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using namespace session_test;
using st = bat::data_manager::reply_status;
using ty = bat::data_manager::reply_type;

// Runs one user's online session from sign-in to sign-out and shutdown, and checks it from three
// sides: the calls the server logged, the notifications in events, and the session rows and files
// left on disk. A test usually arranges server rules, a stored session or the time of day first,
// then starts the manager and pumps its queue until a condition holds. Long waits are reached by
// moving the queue clock instead of sleeping. Resetting the server's log or clearing events midway
// narrows the later checks to what happened since, so those calls must stay where they are.
const std::string jane = "jane";

struct session : session_fixture {
    void SetUp() override { server.add_user(jane, "pw-jane"); }

    // The milliseconds until each delayed call of the manager's queue is due.
    std::vector<std::int64_t> pending_delays() {
        // Work already queued runs first, because it may still add or drop delayed calls.
        drain();
        std::vector<std::int64_t> out;
        const std::int64_t now = tb::aqueue::now_ns();
        // Other parts of the manager may have delayed calls on the same queue, so only those owned
        // by the current reconnection count. Due times are in nanoseconds: a call due in
        // 499,700,000 ns is reported as 499 ms.
        for (const auto& [due, call] : manager->queue.delayed)
            if (call.owner == manager->session().reconnect_owner())
                out.push_back((due - now) / 1000000);
        return out;
    }
    // True when the pending reconnection waits `ms` (the queue clock runs on
    // while the test looks).
    ::testing::AssertionResult reconnects_after(std::int64_t ms) {
        const auto delays = pending_delays();
        // A scheduled reconnection is expected to put exactly two delayed calls under its owner,
        // and both must fit the window. Changing how many calls a reconnection arms breaks every
        // test that uses this helper.
        if (delays.size() != 2)
            return ::testing::AssertionFailure() << delays.size() << " delayed calls";
        // The tolerance is one-sided: for 500 ms, 300 to 500 passes and 501 fails, since time
        // passing can only shorten what is left.
        for (std::int64_t d : delays)
            if (d > ms || d < ms - 200)
                return ::testing::AssertionFailure() << "waits " << d << " ms";
        return ::testing::AssertionSuccess();
    }

    moved_clock clock;
};

// Signs in twice with the same manager. The order of the logged calls shows that the old token is
// given up before a new one is asked for, and the row count shows that the new session replaces
// the stored one.
TEST_F(session, a_sign_in_stores_one_session_and_a_new_one_first_deletes_the_old_token) {
    fs::create_directories(home / "quarlo");
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    EXPECT_EQ(methods(), (names{"quarlo.gettoken", "quarlo.isvalid_token"}));
    const auto asked = calls("quarlo.gettoken");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(field_value(asked[0], "username"), jane);
    // The server's request log never shows a password.
    EXPECT_EQ(field_value(asked[0], "password"), "(hidden)");
    EXPECT_EQ(asked[0].signature, "ok");
    EXPECT_EQ(events, (names{"started", "signed_in"}));
    const std::string first = manager->session().auth_token();
    // The whole table is compared, so a leftover row would fail too. The columns are the token,
    // the start and the expiry, here one hour apart.
    EXPECT_EQ(session_rows(),
              (std::vector<names>{{first, "2026-05-01T10:00:00", "2026-05-01T11:00:00"}}));
    EXPECT_NE(test_fixtures::read_file(home / "quarlo" / "app.cfg").find("<key>jane</key>"),
              std::string::npos);
    ASSERT_EQ(accesses.size(), 2u); // emptied by the sign-out before the token call
    EXPECT_EQ(accesses[0].user, "");
    EXPECT_EQ(accesses[1].site_root, server.url());
    // The access carries the site's basic credentials, not jane's own name and password; only the
    // cookie file is hers, in her own folder.
    EXPECT_EQ(accesses[1].user, tb::ft::default_basic_credentials().user);
    EXPECT_EQ(accesses[1].password, tb::ft::default_basic_credentials().password);
    EXPECT_EQ(accesses[1].cookie_file, (user(jane) / "net" / "cookie.txt").string());

    // Signing in again: the held token is deleted on the server first.
    server.reset();
    manager->signin_();
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    EXPECT_EQ(methods(), (names{"quarlo.deltoken", "quarlo.gettoken", "quarlo.isvalid_token"}));
    EXPECT_EQ(field_value(calls("quarlo.deltoken").at(0), "auth_token"), first);
    EXPECT_NE(manager->session().auth_token(), first);
    const auto rows = session_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], manager->session().auth_token());
}

// Each refusal ends in the same notification, but an empty password is turned down before any call
// is made, hence its empty method list.
TEST_F(session, a_refused_sign_in_posts_token_expired_and_leaves_nothing_behind) {
    struct row {
        const char* name;
        const char* user;
        const char* password;
        names methods;
    } rows[] = {
        {"wrong password", "jane", "nope", {"quarlo.gettoken"}},
        {"unknown name", "jnae", "pw-jane", {"quarlo.gettoken"}},
        {"empty password", "jane", "", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row begins with an empty product folder, so that the emptiness check at the end of
        // the row speaks for this attempt alone.
        fs::remove_all(home / "quarlo");
        fs::create_directories(home / "quarlo");
        server.reset();
        events.clear();
        start_mode(order(mode::signing_in, r.user, r.password), true);
        ASSERT_TRUE(pump([&] { return !events.empty(); }));
        drain();
        EXPECT_EQ(events, names{"token_expired"});
        EXPECT_EQ(methods(), r.methods);
        EXPECT_EQ(manager->store().user_db(), nullptr);
        // The manager goes before the folder is looked at, so anything written while it is torn
        // down would be noticed as well.
        finish();
        // No folder, and not the user the next start resumes.
        EXPECT_TRUE(fs::is_empty(home / "quarlo"));
    }
}

// The first two sessions live from 10:00 to 12:00, so half their life ends at 11:00:00. At that
// very second the token is only verified; one second later it is exchanged, and the new token is
// then verified. A session without an expiry is not renewed, even thirteen hours after its start.
TEST_F(session, a_stored_session_is_verified_in_the_first_half_of_its_life_and_renewed_after) {
    struct row {
        const char* name;
        const char* expires;
        const char* now;
        names methods;
    } rows[] = {
        {"half its life", "2026-05-01T12:00:00", "11:00:00", {"quarlo.isvalid_token"}},
        {"past half",
         "2026-05-01T12:00:00",
         "11:00:01",
         {"quarlo.new_token", "quarlo.isvalid_token"}},
        {"no expiry", "", "23:00:00", {"quarlo.isvalid_token"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(home / "quarlo");
        server.reset();
        const std::string token = server.new_token(jane);
        store_session(jane, token, "2026-05-01T10:00:00", r.expires);
        // Both the stored row and the time must be in place before the start, which is when the
        // choice between verifying and renewing is made.
        utc_now = may_first(r.now);
        start_mode(order(mode::stored_user, jane), true);
        ASSERT_TRUE(
            pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
        EXPECT_EQ(methods(), r.methods);
        const auto rows_now = session_rows();
        ASSERT_EQ(rows_now.size(), 1u);
        EXPECT_EQ(rows_now[0][0], manager->session().auth_token());
        // Two calls mean a renewal, so the token must have changed exactly in that row and stayed
        // the same in the others.
        EXPECT_EQ(manager->session().auth_token() != token, r.methods.size() == 2);
        finish();
    }
}

TEST_F(session, no_renewal_while_a_verification_is_in_flight_and_none_while_signed_in) {
    store_session(jane, server.new_token(jane), "2026-05-01T10:00:00", "2026-05-01T12:00:00");
    rule slow;
    slow.path = "/services/api/rest/xml/";
    slow.call_method = "quarlo.isvalid_token";
    slow.stall_ms = 300;
    slow.times = 1;
    server.add_rule(slow);
    utc_now = may_first("11:00:00");
    start_mode(order(mode::stored_user, jane), true);
    // The start has sent the verification, and the 300 ms stall keeps it out while the time is
    // moved on.
    ASSERT_EQ(manager->session().calls().size(), 1u);
    // Due for renewal now, but the verification is still out.
    utc_now = may_first("11:00:01");
    manager->restore_session();
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    EXPECT_EQ(methods(), names{"quarlo.isvalid_token"});
    // Signed in and in the first half: nothing to do.
    utc_now = may_first("10:30:00");
    manager->restore_session();
    drain();
    EXPECT_TRUE(manager->session().calls().empty());
    EXPECT_EQ(methods(), names{"quarlo.isvalid_token"});
}

// Reconnecting and restoring are asked for directly, and neither may leave a call, a delayed item
// or a counted attempt. The whole delayed queue is checked here, not just the reconnection's
// share.
TEST_F(session, the_anonymous_account_makes_no_token_call_and_never_reconnects) {
    start_mode(order(mode::anonymous, ""), true);
    EXPECT_EQ(events, names{"started"});
    manager->schedule_reconnect();
    manager->restore_session();
    drain();
    EXPECT_TRUE(manager->session().calls().empty());
    EXPECT_TRUE(manager->queue.delayed.empty());
    EXPECT_EQ(methods(), names{});
    EXPECT_EQ(manager->session().reconnect_attempts(), 0);
}

TEST_F(session, reconnections_wait_longer_each_time_and_start_again_after_a_success) {
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    server.reset();
    // The wait doubles with every attempt although none of the earlier ones has run, and
    // scheduling one takes the session out of its verified state.
    for (std::int64_t ms : {500, 1000, 2000}) {
        manager->schedule_reconnect();
        EXPECT_TRUE(reconnects_after(ms)) << ms;
        EXPECT_EQ(manager->session().signed_in(), vqm::session_state::none);
    }
    // The retry resumes the stored session.
    clock.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    // Moving the clock by 2000 ms also passes the due times of the 500 and 1000 ms waits, yet the
    // three schedulings end in a single verification.
    EXPECT_EQ(methods(), names{"quarlo.isvalid_token"});
    EXPECT_FALSE(manager->session().reconnect_owner());
    manager->schedule_reconnect();
    // Had the success not cleared the count, this fourth wait would be 4000 ms.
    EXPECT_TRUE(reconnects_after(500));

    // Bounded, without overflow however many attempts failed.
    manager->session().set_reconnect_attempts(30);
    // This is attempt 31. Plain doubling would give 500 times 2 to the 30th ms, far beyond 32
    // bits; the wait stops at 300000 ms, five minutes.
    manager->schedule_reconnect();
    EXPECT_TRUE(reconnects_after(300000));
    manager->session().set_reconnect_attempts(std::numeric_limits<std::int32_t>::max());
    manager->schedule_reconnect();
    EXPECT_TRUE(reconnects_after(300000));
    // The counter stays at its largest value, where one more increment would overflow a signed
    // integer.
    EXPECT_EQ(manager->session().reconnect_attempts(), std::numeric_limits<std::int32_t>::max());
}

TEST_F(session, the_longest_wait_is_a_setting) {
    // The setting is in place before the manager is made and stays until the test ends.
    test_fixtures::scoped_env limit("QUARLO_RECONNECT_MAX_MS", "1500");
    start_mode(order(mode::anonymous, ""), false);
    std::vector<std::int64_t> delays;
    for (std::int32_t attempt : {1, 2, 3, 4, 64, std::numeric_limits<std::int32_t>::max()})
        delays.push_back(manager->session().reconnect_delay_ms(attempt));
    // Attempt 3 would wait 2000 ms and is cut to 1500. Attempts 64 and above check that the
    // doubling cannot overflow into a short or negative wait.
    EXPECT_EQ(delays, (std::vector<std::int64_t>{500, 1000, 1500, 1500, 1500, 1500}));
}

TEST_F(session, a_sign_out_drops_the_calls_in_flight_and_answers_a_waiting_client) {
    // The string table the sign-in asks the cache for is still downloading
    // when the user signs out.
    rule strings;
    strings.path = "/res/str/*";
    strings.stall_ms = 30000;
    server.add_rule(strings);
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    const std::string token = manager->session().auth_token();
    client& c = open("client");
    // Both calls are held for 400 ms so that they are still unanswered when the sign-out begins.
    for (const char* method : {"quarlo.slow", "quarlo.isvalid_token"}) {
        rule slow;
        slow.path = "/services/api/rest/xml/";
        slow.call_method = method;
        slow.stall_ms = 400;
        server.add_rule(slow);
    }
    request api("api", "netapi", nullptr);
    api.params["method"] = "quarlo.slow";
    c.send(api);
    manager->session().verify_token(token);
    // The sign-out must meet all three transfers: the client's call, the verification and the
    // string download that the server has already logged.
    ASSERT_TRUE(pump([&] { return manager->session().calls().size() == 2 && !gets().empty(); }));
    events.clear();
    bool done = false;
    manager->session().signout([&] { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
    drain();
    // The client's call is not dropped silently: it gets one failed reply under its own id, so the
    // client does not wait forever.
    ASSERT_EQ(c.replies.size(), 1u);
    EXPECT_EQ(c.replies[0].user_id, "api");
    EXPECT_EQ(c.replies[0].type, ty::data);
    EXPECT_EQ(c.replies[0].status, st::failed);
    // The late ends of the dropped calls change nothing.
    EXPECT_EQ(events, names{});
    EXPECT_EQ(manager->session().signed_in(), vqm::session_state::none);
    EXPECT_EQ(manager->session().auth_token(), "");
    EXPECT_TRUE(session_rows().empty());
    // No transfer of the session writes its cookies back after the sign-out.
    EXPECT_FALSE(fs::exists(user(jane) / "net" / "cookie.txt"));
    // The session forgets its token, but the delete call still has to carry it.
    EXPECT_EQ(field_value(calls("quarlo.deltoken").at(0), "auth_token"), token);
    EXPECT_EQ(accesses.back().cookie_file, "");
}

TEST_F(session, a_sign_out_without_an_answer_ends_after_three_seconds) {
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    rule silent;
    silent.path = "/services/api/rest/xml/";
    silent.call_method = "quarlo.deltoken";
    silent.stall_ms = 30000;
    server.add_rule(silent);
    bool done = false;
    manager->session().signout([&] { done = true; });
    // The clock is moved only once the delete call has reached the server; the check after it
    // shows that the sign-out is still waiting for the answer.
    ASSERT_TRUE(pump([&] { return !calls("quarlo.deltoken").empty(); }));
    drain();
    EXPECT_FALSE(done);
    // The server holds its answer for 30 seconds, so only the three-second limit can end the
    // sign-out here.
    clock.advance(std::chrono::milliseconds(3000));
    ASSERT_TRUE(pump([&] { return done; }));
    EXPECT_TRUE(manager->session().calls().empty());
    EXPECT_TRUE(logged("ERROR", "vqm::appdata_manager::on_signout_timeout"));
}

// Shutdown first waits for open transactions, then signs out if asked. The rows cross three states
// of the queue of transactions with both choices, so that a sign-out is made even after the wait
// for a transaction has run out.
TEST_F(session, shutdown_drains_the_transactions_and_signs_out_when_asked) {
    enum { empty, draining, timed_out };
    struct row {
        const char* name;
        int state;
        bool sign_out;
    } rows[] = {
        {"empty", empty, false},         {"empty, sign-out", empty, true},
        {"draining", draining, false},   {"draining, sign-out", draining, true},
        {"timed out", timed_out, false}, {"timed out, sign-out", timed_out, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(home / "quarlo");
        ASSERT_TRUE(sign_in(jane, "pw-jane"));
        // The log is cleared after the sign-in, which leaves only the calls of the shutdown to
        // compare.
        server.reset();
        storage_double& d = use_double();
        client& c = open("client");
        if (r.state != empty) {
            c.send(tagged("cfg"));
            drain();
            // The settings request now sits unanswered in the storage double, and this open
            // transaction is what holds the shutdown back.
            ASSERT_EQ(d.gets.size(), 1u);
        }
        bool done = false;
        manager->shutdown([&] { done = true; }, r.sign_out);
        drain();
        if (r.state == draining) {
            EXPECT_FALSE(done);
            d.answer_path(0, (home / "user.cfg").string());
        } else if (r.state == timed_out) {
            EXPECT_FALSE(done);
            // The request is never answered in this state; shutdown gives up on it after five
            // seconds.
            clock.advance(std::chrono::milliseconds(5000));
        }
        ASSERT_TRUE(pump([&] { return done; }));
        EXPECT_EQ(methods(), r.sign_out ? names{"quarlo.deltoken"} : names{});
        // Without a sign-out the row and the cookies stay, which is what lets a later start resume
        // the session.
        EXPECT_EQ(session_rows().size(), r.sign_out ? 0u : 1u);
        EXPECT_EQ(fs::exists(user(jane) / "net" / "cookie.txt"), !r.sign_out);
        finish();
    }
}

// A server error counts as a lost connection and is retried, while a 401 means the token was
// refused: it ends in token_expired, and no retry is scheduled.
TEST_F(session, transport_failures_and_rejections_of_the_session_calls) {
    struct row {
        const char* name;
        const char* method; // the call that goes wrong
        int http;
        names events;
        bool reconnects;
    } rows[] = {
        {"token call fails", "quarlo.gettoken", 500, {"connection_lost"}, true},
        {"verification fails", "quarlo.isvalid_token", 500, {"connection_lost"}, true},
        {"verification refused", "quarlo.isvalid_token", 401, {"token_expired"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(home / "quarlo");
        server.reset();
        rule bad;
        bad.path = "/services/api/rest/xml/";
        bad.call_method = r.method;
        bad.status = r.http;
        // The fault applies once, so that the retry further down gets a proper answer.
        bad.times = 1;
        server.add_rule(bad);
        events.clear();
        start_mode(order(mode::signing_in, jane, "pw-jane"), true);
        // The notice that the manager has started may come before the outcome, depending on which
        // call fails. The wait therefore looks past it, and it is taken out before the comparison.
        ASSERT_TRUE(pump([&] { return !events.empty() && events.back() != "started"; }));
        drain();
        names got = events;
        got.erase(std::remove(got.begin(), got.end(), "started"), got.end());
        EXPECT_EQ(got, r.events);
        EXPECT_EQ(static_cast<bool>(manager->session().reconnect_owner()), r.reconnects);
        if (r.reconnects) {
            // The next attempt succeeds.
            clock.advance(std::chrono::milliseconds(500));
            EXPECT_TRUE(pump(
                [&] { return manager->session().signed_in() == vqm::session_state::verified; }));
        }
        finish();
    }
}

struct session_over_tls : session_fixture {
    session_over_tls() : session_fixture(true) {}
    void SetUp() override { server.add_user(jane, "pw-jane"); }
};

TEST_F(session_over_tls, signs_in_when_the_server_is_trusted) {
    // Guards against the fixture quietly running over plain HTTP, where the rest of the test would
    // prove nothing about certificates.
    ASSERT_EQ(server.url().rfind("https://", 0), 0u);
    EXPECT_TRUE(sign_in(jane, "pw-jane"));
    EXPECT_EQ(methods(), (names{"quarlo.gettoken", "quarlo.isvalid_token"}));
    finish();
    // Without its authority the certificate is not trusted: nothing is sent.
    fs::remove_all(home / "quarlo");
    server.reset();
    test_fixtures::scoped_env untrusted("QUARLO_CA_FILE", nullptr);
    events.clear();
    start_mode(order(mode::signing_in, jane, "pw-jane"), true);
    ASSERT_TRUE(pump([&] { return !events.empty(); }));
    // A failed handshake is reported as a lost connection and not as a refused sign-in. The empty
    // call log below shows that the password never left the client.
    EXPECT_EQ(events, names{"connection_lost"});
    EXPECT_EQ(methods(), names{});
}

} // namespace
