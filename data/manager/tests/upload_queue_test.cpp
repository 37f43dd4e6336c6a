// The upload queue against quarlo-server: which queued writes are uploaded
// and which are dropped, what a failure does to a job, when the queue may
// start, and the order of several writes of one file.
#include "data/manager/tests/session_fixture.h"

#include "core/itemtree/item_file.h"
#include "core/itemtree/item_merge.h"
#include "core/net/http_date.h"
#include "tests/fixtures/note_entries.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>

namespace {

using namespace session_test;
using namespace std::chrono_literals;
using st = bat::data_manager::reply_status;

const std::string jane = "jane";

struct upload_queue : session_fixture {
    void SetUp() override { server.add_user(jane, "pw-jane"); }

    client& signed_in() {
        EXPECT_TRUE(sign_in(jane, "pw-jane"));
        return open("client");
    }

    // A snapshot in the user's net folder, dated `when`.
    std::string snapshot(const std::string& name, const std::string& content,
                         fs::file_time_type when) {
        const fs::path p = fs::path(manager->store().net_folder()) / name;
        std::ofstream(p, std::ios::binary) << content;
        fs::last_write_time(p, when);
        return p.string();
    }
    void queue(const std::string& item, const std::string& temp_file) {
        manager->uploads().upload_job(manager->settings().file_api_url(), item, temp_file);
    }

    // Services the queues until no job is left, letting each delayed start
    // come due while no job is in progress (so that no transfer in flight
    // sees the clock jump).
    bool settle() {
        return pump([&] {
            if (!manager->uploads().upload_running())
                clock.advance(1000ms);
            return !manager->uploads().upload_running() && upload_rows().empty();
        });
    }
    // Services the queues until the job in progress has ended.
    bool attempt_ended() {
        return pump([&] { return !manager->uploads().upload_running(); });
    }

    // Dates the written copy `path` and the snapshot of the one job queued
    // for it an hour ago, so that a copy the server stores now is newer, and
    // gives the snapshot's path; "" when not exactly one job is queued.
    std::string date_the_queued_write_an_hour_ago(const std::string& path) {
        const auto jobs = upload_rows();
        EXPECT_EQ(jobs.size(), 1u);
        if (jobs.size() != 1)
            return "";
        const fs::file_time_type hour_ago = fs::file_time_type::clock::now() - 3600s;
        fs::last_write_time(path, hour_ago);
        fs::last_write_time(jobs[0][2], hour_ago);
        return jobs[0][2];
    }

    std::size_t count(const std::string& method) { return calls(method).size(); }
    std::string stored(const std::string& item) {
        const auto f = server.stored_file(item);
        return f ? f->content : std::string("(none)");
    }

    // A write of notes here holding `entries`, telling the data manager
    // that the items `changed` were added or changed.
    void write_notes(client& c, const std::string& item, const std::vector<std::string>& entries,
                     const std::vector<std::string>& changed) {
        hicl::changes made;
        for (const std::string& id : changed)
            made.change(id);
        std::ostringstream text;
        hicl::write(test_fixtures::note_items(entries), text);
        request w = server_request("write_file", item);
        w.params["local_text"] = text.str();
        w.params[bat::data_manager::item_changes_param] = hicl::to_text(made);
        ASSERT_EQ(call(c, w).status, st::ok);
    }

    moved_clock clock;
};

// A whole second well in the past: the date given to the cache's copy.
fs::file_time_type copy_time() {
    return std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - 100s;
}

TEST_F(upload_queue, snapshots_older_than_the_copy_read_back_are_dropped_and_others_uploaded) {
    struct row {
        const char* name;
        // Each job's snapshot time in milliseconds after the copy's time;
        // none: its snapshot does not exist.
        std::vector<std::optional<int>> snapshots;
        const char* on_server; // what the server holds at the end
        std::size_t reads;     // of the server copy, by the queue
    };
    const row rows[] = {
        {"older", {-5000}, "server", 1},
        {"same second", {300}, "job 0", 1},
        {"two older, both closed at the first start", {-5000, -3000}, "server", 1},
        {"an older and a newer", {-5000, 5000}, "job 1", 2},
        {"missing snapshot", {std::nullopt}, "server", 0},
    };
    client& c = signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/row" + std::to_string(n++) + ".hcl";
        server.put_file(item, "server");
        const reply read = call(c, server_request("read_file", item));
        ASSERT_EQ(read.status, st::ok);
        const fs::file_time_type copy = copy_time();
        fs::last_write_time(read.path, copy);
        server.reset();
        std::vector<std::string> files;
        for (std::size_t i = 0; i < r.snapshots.size(); ++i) {
            const std::string content = "job " + std::to_string(i);
            const std::string name = "row" + std::to_string(n) + "_" + std::to_string(i) + ".hcl";
            files.push_back(
                r.snapshots[i]
                    ? snapshot(name, content, copy + std::chrono::milliseconds(*r.snapshots[i]))
                    : (fs::path(manager->store().net_folder()) / name).string());
        }
        for (const std::string& f : files)
            queue(item, f);
        ASSERT_TRUE(settle());
        EXPECT_EQ(stored(item), r.on_server);
        EXPECT_EQ(count("quarlo.read_file"), r.reads);
        EXPECT_EQ(count("quarlo.write_file"), std::string(r.on_server) == "server" ? 0u : 1u);
        for (const std::string& f : files)
            EXPECT_FALSE(fs::exists(f)) << f;
    }
}

TEST_F(upload_queue, refusals_close_the_job_and_every_other_failure_keeps_it) {
    struct row {
        const char* name;
        const char* item;
        const char* server_copy; // nullptr: the server has none
        const char* fail_method; // the call answered `fail_status` once
        int fail_status;
        bool kept;           // after the first attempt
        names notifications; // of the first attempt
        bool reconnects;
        const char* on_server; // at the end
    };
    const std::string bob_item = "/user/private/bob/stolen.hcl";
    const row rows[] = {
        {"upload not authorized",
         "/user/private/jane/a.hcl",
         "old",
         "quarlo.write_file",
         401,
         true,
         {"token_expired"},
         false,
         "new"},
        {"read not authorized",
         "/user/private/jane/b.hcl",
         "old",
         "quarlo.read_file",
         401,
         true,
         {"token_expired", "connection_lost"},
         true,
         "new"},
        {"server error",
         "/user/private/jane/c.hcl",
         "old",
         "quarlo.write_file",
         500,
         true,
         {"connection_lost"},
         true,
         "new"},
        {"no copy anywhere",
         "/user/private/jane/d.hcl",
         nullptr,
         nullptr,
         0,
         false,
         {},
         false,
         "new"},
        {"refused",
         bob_item.c_str(),
         nullptr,
         nullptr,
         0,
         false,
         {"upload_error " + bob_item},
         false,
         "(none)"},
    };
    signed_in();
    server.add_user("bob", "pw-bob");
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.server_copy)
            server.put_file(r.item, r.server_copy);
        server.reset();
        if (r.fail_method) {
            rule fail;
            fail.path = "/api/";
            fail.status = r.fail_status;
            fail.call_method = r.fail_method;
            fail.times = 1;
            server.add_rule(fail);
        }
        // Newer than any copy the read can bring.
        const std::string file =
            snapshot("fail" + std::to_string(n++) + ".hcl", "new",
                     fs::file_time_type::clock::now() + std::chrono::seconds(30));
        events.clear();
        manager->steps.clear();
        queue(r.item, file);
        ASSERT_TRUE(attempt_ended());
        drain();
        const auto jobs = upload_rows();
        EXPECT_EQ(jobs.size(), r.kept ? 1u : 0u);
        if (!jobs.empty()) {
            EXPECT_EQ(jobs[0][3], "0");
        }
        EXPECT_EQ(fs::exists(file), r.kept);
        names seen = events;
        // A reconnection the failure scheduled may already have signed in
        // again when a loaded machine gets here; that it was scheduled is
        // checked below.
        if (r.reconnects)
            seen.erase(std::remove(seen.begin(), seen.end(), "signed_in"), seen.end());
        std::sort(seen.begin(), seen.end());
        names expected = r.notifications;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(std::count(manager->steps.begin(), manager->steps.end(), "schedule_reconnect"),
                  r.reconnects ? 1 : 0);
        if (r.kept && !r.reconnects) {
            // Nothing starts the queue again before the next verified
            // session.
            clock.advance(5000ms);
            drain();
            EXPECT_EQ(upload_rows().size(), 1u);
            manager->session().verify_token(manager->session().auth_token());
        }
        ASSERT_TRUE(settle());
        EXPECT_EQ(stored(r.item), r.on_server);
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(upload_queue, nothing_starts_offline_unsigned_or_before_the_database_is_open) {
    // Before "db.bin" is open, and before the session is verified.
    start_mode(order(mode::signing_in, jane, "pw-jane"), true);
    ASSERT_FALSE(manager->store().user_db());
    manager->start_upload();
    // The token has come and the databases are open; its verification is
    // on its way.
    ASSERT_TRUE(pump([&] { return manager->store().user_db() != nullptr; }));
    ASSERT_EQ(manager->session().signed_in(), vqm::session_state::none);
    const std::string item = "/user/private/jane/early.hcl";
    queue(item, snapshot("early.hcl", "early", fs::file_time_type::clock::now()));
    EXPECT_EQ(upload_rows()[0][3], "0");
    EXPECT_FALSE(manager->uploads().upload_running());
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    EXPECT_EQ(count("quarlo.read_file"), 0u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored(item), "early");
    finish();

    // Offline: the write is queued and stays.
    server.reset();
    start_mode(order(mode::stored_user, jane), false);
    client& c = open("client");
    const reply wrote = call(c, [] {
        request w = server_request("write_file", "/user/private/jane/offline.hcl");
        w.params["local_text"] = "offline";
        return w;
    }());
    ASSERT_EQ(wrote.status, st::ok);
    clock.advance(5000ms);
    manager->start_upload();
    drain();
    const auto jobs = upload_rows();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0][3], "0");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(upload_queue, after_a_restart_the_oldest_job_starts_a_second_after_the_verified_session) {
    signed_in();
    manager->queue_held = true;
    const fs::file_time_type later = fs::file_time_type::clock::now() + std::chrono::seconds(30);
    const std::string first = snapshot("first.hcl", "first", later);
    const std::string second = snapshot("second.hcl", "second", later);
    queue("/user/private/jane/order.hcl", first);
    queue("/user/private/jane/order.hcl", second);
    // The first was in progress when the program ended.
    tb::db::stm(*manager->store().user_db(),
                "UPDATE upload_jobs SET retry_cnt=1 WHERE temp_file='" + first + "'")
        .commit();
    finish();
    server.reset();

    start_mode(order(mode::stored_user, jane), true);
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    drain();
    auto retries = [&] {
        names out;
        for (const auto& job : upload_rows())
            out.push_back(job[3]);
        return out;
    };
    EXPECT_EQ(retries(), (names{"0", "0"}));
    clock.advance(900ms);
    drain();
    EXPECT_EQ(retries(), (names{"0", "0"}));
    clock.advance(100ms);
    drain();
    EXPECT_EQ(retries(), (names{"1", "0"}));
    ASSERT_TRUE(settle());
    const auto writes = calls("quarlo.write_file");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].files.at(0).second, "first");
    EXPECT_EQ(writes[1].files.at(0).second, "second");
    EXPECT_EQ(stored("/user/private/jane/order.hcl"), "second");
}

TEST_F(upload_queue, a_write_made_while_the_server_is_unreachable_yields_only_to_a_newer_copy) {
    struct row {
        const char* name;
        std::time_t server_age; // of the server's copy, in seconds; the write is an hour old
        bool earlier_run;       // the write was queued by a run that left its copy unmarked
        const char* wins;       // what reads give and the server holds at the end
    };
    const std::time_t day = 24 * 3600;
    const row rows[] = {
        {"the server's copy older than the write", day, false, "mine"},
        {"queued by an earlier run", day, true, "mine"},
        {"the server's copy written after the write", 60, false, "theirs"},
    };
    signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/offline" + std::to_string(n++) + ".hcl";
        // A file this cache never held, written while the server cannot be
        // reached.
        server.put_file(item, "theirs", std::time(nullptr) - r.server_age);
        rule down;
        down.path = "/api/";
        down.close = true;
        server.add_rule(down);
        manager->queue_held = true;
        request w = server_request("write_file", item);
        w.params["local_text"] = "mine";
        const reply wrote = call(open("writer " + std::to_string(n)), w);
        ASSERT_EQ(wrote.status, st::ok);
        const std::string snapshot_path = date_the_queued_write_an_hour_ago(wrote.path);
        ASSERT_NE(snapshot_path, "");
        if (r.earlier_run) {
            finish();
            tb::db cache_db((user(jane) / "cache" / "cache.db").string());
            tb::db::stm(cache_db, "UPDATE items SET pending_action=NULL").commit();
            start_mode(order(mode::stored_user, jane), true);
            manager->queue_held = true;
        }

        // The server is back, and the session with it: reads fetch its copy
        // and keep whichever is newer.
        server.reset();
        ASSERT_TRUE(pump([&] {
            clock.advance(1000ms);
            return manager->session().signed_in() == vqm::session_state::verified;
        }));
        client& c = open("reader " + std::to_string(n));
        auto read = [&] {
            const reply got = call(c, server_request("read_file", item));
            EXPECT_EQ(got.status, st::ok);
            return test_fixtures::read_file(got.path);
        };
        EXPECT_EQ(read(), r.wins);
        // Dropping the copy must not drop a write not sent yet.
        c.c->send(server_request("clear_file_cache", item));
        drain();
        EXPECT_EQ(read(), r.wins);
        EXPECT_EQ(stored(item), "theirs");

        // The queue sends the write, or drops it as superseded.
        manager->queue_held = false;
        manager->start_upload();
        ASSERT_TRUE(settle());
        EXPECT_EQ(stored(item), r.wins);
        EXPECT_EQ(count("quarlo.write_file"), std::string(r.wins) == "mine" ? 1u : 0u);
        EXPECT_FALSE(fs::exists(snapshot_path));

        // Then the copy follows the server again.
        server.put_file(item, "from elsewhere");
        EXPECT_EQ(read(), "from elsewhere");
    }
}

// Items "id:text" as an item list, and back.
std::string items_text(const std::vector<std::string>& entries) {
    std::ostringstream out;
    hicl::write(test_fixtures::note_items(entries), out);
    return out.str();
}
std::vector<std::string> entries_of(const std::string& text) {
    hicl::collection items;
    std::istringstream in(text);
    if (!hicl::read(items, in))
        return {"(not an item list) " + text};
    return test_fixtures::note_entries(items);
}

// Notes and bookmarks (and a fan page's likes) changed here while another
// computer of the same user changed them too: the queued write is merged by
// item id with the server's copy, whether that copy is newer than the write
// (it used to supersede the write, which was dropped) or older (the write
// used to go whole over it). Any other file still goes to the newest.
TEST_F(upload_queue, a_queued_list_of_notes_or_bookmarks_is_merged_with_the_servers_copy) {
    using entries = std::vector<std::string>;
    struct row {
        const char* name;
        const char* file;
        std::time_t server_age; // of the server's copy, in seconds; the write is an hour old
        entries read_here;      // the copy this computer read before its write
        entries theirs;         // the server's copy, written elsewhere meanwhile
        entries mine;           // the write made here
        const char* changes;    // what the write says it changed; null: nothing said
        entries on_server;      // at the end
    };
    const std::time_t day = 24 * 3600;
    hicl::changes added_here;
    added_here.change("here");
    hicl::changes removed_a;
    removed_a.remove("a");
    hicl::changes changed_a;
    changed_a.change("a");
    const std::string added = hicl::to_text(added_here);
    const std::string removed = hicl::to_text(removed_a);
    const std::string changed = hicl::to_text(changed_a);
    const row rows[] = {
        {"a newer copy on the server",
         "notes.hcl",
         60,
         {"a:1"},
         {"a:1", "elsewhere:2"},
         {"a:1", "here:3"},
         added.c_str(),
         {"a:1", "elsewhere:2", "here:3"}},
        {"an older copy on the server",
         "notes.hcl",
         day,
         {"a:1"},
         {"a:1", "elsewhere:2"},
         {"a:1", "here:3"},
         added.c_str(),
         {"a:1", "elsewhere:2", "here:3"}},
        {"removed here, added elsewhere",
         "bookmarks.hcl",
         60,
         {"a:1", "b:1"},
         {"a:1", "b:1", "elsewhere:2"},
         {"b:1"},
         removed.c_str(),
         {"b:1", "elsewhere:2"}},
        {"removed elsewhere, changed here",
         "notes.hcl",
         60,
         {"a:1", "b:1"},
         {"a:1"},
         {"a:changed", "b:1"},
         changed.c_str(),
         {"a:changed"}},
        {"a writer that says nothing keeps both sides",
         "notes.hcl",
         60,
         {"a:1"},
         {"elsewhere:2"},
         {"a:1", "here:3"},
         nullptr,
         {"elsewhere:2", "a:1", "here:3"}},
        {"likes given on both computers are all kept",
         "likes.hcl",
         60,
         {"a:1"},
         {"a:1", "elsewhere:2"},
         {"a:1", "here:3"},
         nullptr,
         {"a:1", "elsewhere:2", "here:3"}},
        {"another file goes to the newest",
         "history.hcl",
         60,
         {"a:1"},
         {"elsewhere:2"},
         {"here:3"},
         nullptr,
         {"elsewhere:2"}},
    };
    client& c = signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item =
            "/doc/0123/private/users/jane/merged" + std::to_string(n++) + "/" + r.file;
        // Read here, then changed elsewhere and here while this computer's
        // queue waits.
        server.put_file(item, items_text(r.read_here), std::time(nullptr) - 2 * day);
        ASSERT_EQ(call(c, server_request("read_file", item)).status, st::ok);
        server.put_file(item, items_text(r.theirs), std::time(nullptr) - r.server_age);
        manager->queue_held = true;
        request w = server_request("write_file", item);
        w.params["local_text"] = items_text(r.mine);
        if (r.changes)
            w.params[bat::data_manager::item_changes_param] = r.changes;
        const reply wrote = call(c, w);
        ASSERT_EQ(wrote.status, st::ok);
        const std::string snapshot_path = date_the_queued_write_an_hour_ago(wrote.path);
        ASSERT_NE(snapshot_path, "");
        server.reset();

        manager->queue_held = false;
        manager->start_upload();
        ASSERT_TRUE(settle());
        EXPECT_EQ(entries_of(stored(item)), r.on_server);
        EXPECT_FALSE(fs::exists(snapshot_path));
        EXPECT_FALSE(fs::exists(snapshot_path + ".ids"));
    }
}

// The server's copy is this client's own last upload (its answer lost, or
// the copy fetched anew): a write queued after it is never dropped, whatever
// the dates of the copy and of the write say, with the server's clock ahead
// or behind; a version another client wrote still supersedes older writes.
TEST_F(upload_queue, a_write_queued_after_this_clients_own_upload_is_never_superseded) {
    struct row {
        const char* name;
        std::time_t server_skew;  // of the server's stamps, in seconds
        const char* other_client; // written by someone else after the upload; none: nothing
        const char* on_server;    // at the end
    };
    const row rows[] = {
        {"server clock ahead", 3600, nullptr, "queued"},
        {"server clock behind", -3600, nullptr, "queued"},
        {"another client wrote since", 0, "theirs", "theirs"},
    };
    client& c = signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/skew" + std::to_string(n++) + ".hcl";
        server.put_file(item, "seed", std::time(nullptr) + r.server_skew);
        request w = server_request("write_file", item);
        w.params["local_text"] = "uploaded";
        ASSERT_EQ(call(c, w).status, st::ok);
        ASSERT_TRUE(settle());
        ASSERT_EQ(stored(item), "uploaded");
        if (r.other_client)
            server.put_file(item, r.other_client);
        // The copy is fetched anew: dated after the write queued next.
        c.c->send(server_request("clear_file_cache", item));
        drain();
        server.reset();
        queue(item, snapshot("skew" + std::to_string(n) + ".hcl", "queued",
                             fs::file_time_type::clock::now() - 5s));
        ASSERT_TRUE(settle());
        EXPECT_EQ(stored(item), r.on_server);
        EXPECT_EQ(count("quarlo.write_file"), std::string(r.on_server) == "queued" ? 1u : 0u);
    }
}

// A file written twice, the first write uploaded after the second was made
// (so the server dates its copy after the second write) while the second's
// upload still waits: the server holds this client's own older version, and
// a read must neither answer with it nor let it replace the newer copy,
// whether the first upload's answer came back or was lost, and after a
// restart too.
TEST_F(upload_queue, a_read_while_a_later_write_waits_keeps_that_write) {
    struct row {
        const char* name;
        bool answer_lost; // the server stores the first upload, its answer never comes
        bool restart;     // then the program ends and starts again
    };
    const row rows[] = {
        {"first upload answered", false, false},
        {"first upload's answer lost", true, false},
        {"first upload's answer lost, then a restart", true, true},
    };
    client* c = &signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/book" + std::to_string(n++) + "/edition.hcl";
        server.put_file(item, "seed", std::time(nullptr) - 24 * 3600);
        manager->queue_held = true;
        std::string local;
        for (const char* text : {"without cover", "with cover"}) {
            request w = server_request("write_file", item);
            w.params["local_text"] = text;
            const reply wrote = call(*c, w);
            ASSERT_EQ(wrote.status, st::ok);
            local = wrote.path;
        }
        // Both writes and their snapshots dated in one whole second, before
        // the first upload: the first is not superseded by the second's copy.
        const fs::file_time_type written =
            std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        fs::last_write_time(local, written);
        const auto jobs = upload_rows();
        ASSERT_EQ(jobs.size(), 2u);
        for (const auto& job : jobs)
            fs::last_write_time(job[2], written);

        // Only the first upload goes out; the second stays queued.
        if (r.answer_lost) {
            rule cut;
            cut.path = "/api/";
            cut.call_method = "quarlo.write_file";
            cut.cut_after = 0;
            cut.times = 1;
            server.add_rule(cut);
        }
        manager->queue_held = false;
        manager->start_upload();
        manager->queue_held = true;
        ASSERT_TRUE(pump([&] { return !manager->uploads().upload_running(); }));
        drain();
        ASSERT_EQ(stored(item), "without cover");
        ASSERT_EQ(upload_rows().size(), r.answer_lost ? 2u : 1u);

        if (r.restart) {
            finish();
            start_mode(order(mode::stored_user, jane), true);
            manager->queue_held = true;
            c = &open("client after a restart");
        }
        if (r.answer_lost) {
            // The lost answer ended the session; it comes back before the
            // read, the queue still held.
            ASSERT_TRUE(pump([&] {
                clock.advance(1000ms);
                return manager->session().signed_in() == vqm::session_state::verified;
            }));
            drain();
        }

        // The read asks the server, which gives its copy of the first write
        // (anew when its upload's answer was lost).
        const std::size_t reads = count("quarlo.read_file");
        const reply read = call(*c, server_request("read_file", item));
        ASSERT_EQ(read.status, st::ok);
        EXPECT_EQ(count("quarlo.read_file"), reads + 1);
        EXPECT_EQ(test_fixtures::read_file(read.path), "with cover");
        EXPECT_EQ(test_fixtures::read_file(local), "with cover");

        manager->queue_held = false;
        manager->start_upload();
        ASSERT_TRUE(settle());
        EXPECT_EQ(stored(item), "with cover");
        EXPECT_EQ(test_fixtures::read_file(call(*c, server_request("read_file", item)).path),
                  "with cover");
    }
}

TEST_F(upload_queue, quick_writes_of_one_file_reach_the_server_in_order_one_at_a_time) {
    client& c = signed_in();
    const std::string item = "/user/private/jane/notes.hcl";
    for (const char* text : {"one", "two", "three"}) {
        request w = server_request("write_file", item);
        w.params["local_text"] = text;
        c.send(w);
    }
    std::size_t most_in_progress = 0;
    std::size_t most_uploads = 0;
    ASSERT_TRUE(pump([&] {
        std::size_t in_progress = 0;
        for (const auto& job : upload_rows())
            in_progress += job[3] != "0";
        most_in_progress = std::max(most_in_progress, in_progress);
        most_uploads = std::max<std::size_t>(
            most_uploads, std::count_if(manager->router().transactions().begin(),
                                        manager->router().transactions().end(),
                                        [](const auto& t) { return t->request.tag == "upload"; }));
        if (!manager->uploads().upload_running())
            clock.advance(1000ms);
        return c.replies.size() == 3 && !manager->uploads().upload_running() &&
               upload_rows().empty();
    }));
    EXPECT_EQ(most_in_progress, 1u);
    EXPECT_EQ(most_uploads, 1u);
    EXPECT_EQ(stored(item), "three");
    for (const auto& entry : fs::directory_iterator(manager->store().net_folder()))
        EXPECT_EQ(entry.path().filename(), "cookie.txt");
}

TEST_F(upload_queue, a_removal_drops_the_files_queued_writes_and_follows_one_on_its_way) {
    struct row {
        const char* name;
        // The removal is sent once an upload of the file is on its way;
        // otherwise at once, while the writes still wait.
        bool upload_on_its_way;
    };
    const row rows[] = {{"writes waiting", false}, {"an upload on its way", true}};
    client& c = signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/gone" + std::to_string(n++) + ".hcl";
        const std::size_t before = c.replies.size();
        for (const char* text : {"one", "two", "three"}) {
            request w = server_request("write_file", item);
            w.params["local_text"] = text;
            c.send(w);
        }
        if (r.upload_on_its_way) {
            ASSERT_TRUE(pump([&] {
                const auto& all = manager->router().transactions();
                return std::any_of(all.begin(), all.end(), [](const auto& t) {
                    return t->request.tag == "upload" && t->started;
                });
            }));
        }
        c.send(server_request("remove_file", item));
        ASSERT_TRUE(pump([&] {
            if (!manager->uploads().upload_running())
                clock.advance(1000ms);
            return c.replies.size() == before + 4 && !manager->uploads().upload_running() &&
                   upload_rows().empty();
        }));
        EXPECT_EQ(c.replies.back().status, st::ok);
        // Nothing queued before the removal reaches the server after it.
        for (int i = 0; i < 3; ++i) {
            clock.advance(1000ms);
            drain();
        }
        EXPECT_EQ(stored(item), "(none)");
        EXPECT_TRUE(upload_rows().empty());
    }
    for (const auto& entry : fs::directory_iterator(manager->store().net_folder()))
        EXPECT_EQ(entry.path().filename(), "cookie.txt");
}

// A removal that cannot reach the server waits in the queue, across a
// restart, and runs once the server is back: the file is gone there, and a
// write of it queued after the removal lands after it. A removal sent with
// no answer expected (as a deleted book's files go) waits too.
TEST_F(upload_queue, a_removal_the_server_could_not_take_waits_in_the_queue_in_order) {
    const std::string gone = "/user/private/jane/book/notes.hcl";
    const std::string again = "/user/private/jane/book/history.hcl";
    const std::string unheard = "/user/private/jane/book/bookmarks.hcl";
    for (const std::string& item : {gone, again, unheard})
        server.put_file(item, "old", std::time(nullptr) - 3600);
    client& c = signed_in();
    manager->queue_held = true;
    rule down;
    down.path = "/api/";
    down.call_method = "quarlo.remove_file";
    down.close = true;
    server.add_rule(down);
    auto write = [&](client& to, const std::string& item, const char* text) {
        request w = server_request("write_file", item);
        w.params["local_text"] = text;
        ASSERT_EQ(call(to, w).status, st::ok);
    };
    // A write queued before the removal is dropped with it.
    write(c, gone, "dropped");
    for (const std::string& item : {gone, again})
        EXPECT_EQ(call(c, server_request("remove_file", item)).status, st::ok);
    c.c->send(server_request("remove_file", unheard));
    ASSERT_TRUE(pump([&] { return upload_rows().size() == 3u; }));
    EXPECT_EQ(stored(gone), "old");
    finish();

    server.reset();
    start_mode(order(mode::stored_user, jane), true);
    manager->queue_held = true;
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    write(open("reimport"), again, "new");
    manager->queue_held = false;
    manager->start_upload();
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored(gone), "(none)");
    EXPECT_EQ(stored(unheard), "(none)");
    EXPECT_EQ(stored(again), "new");
    // The removals go first, each once, then the write queued after them.
    names sent;
    for (const logged_request& r : server.requests()) {
        const std::string m = field_value(r, "method");
        if (r.method == "POST" && (m == "quarlo.remove_file" || m == "quarlo.write_file"))
            sent.push_back(m + " " + field_value(r, "path"));
    }
    EXPECT_EQ(sent, (names{"quarlo.remove_file " + gone, "quarlo.remove_file " + again,
                           "quarlo.remove_file " + unheard, "quarlo.write_file " + again}));
}

// Only a removal that got no answer from the server waits in the queue: one
// the server answered with an error fails, and the file stays there.
TEST_F(upload_queue, a_removal_the_server_answers_with_an_error_fails_and_is_not_queued) {
    struct row {
        const char* name;
        int http;         // the server's answer; 0: it closes without one
        const char* body; // the answer's body
        std::int32_t status;
        std::size_t queued;
    };
    const row rows[] = {
        {"closed without an answer", 0, "", st::ok, 1},
        {"server error", 500, "", st::failed, 0},
        {"service unavailable", 503, "<html>busy</html>", st::failed, 0},
        {"no reply document", 200, "<html>busy</html>", st::failed, 0},
    };
    client& c = signed_in();
    manager->queue_held = true;
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item = "/user/private/jane/kept" + std::to_string(n++) + ".hcl";
        server.put_file(item, "kept");
        server.reset();
        rule answer;
        answer.path = "/api/";
        answer.call_method = "quarlo.remove_file";
        answer.status = r.http;
        answer.body = r.body;
        answer.close = r.http == 0;
        server.add_rule(answer);
        const std::size_t before = upload_rows().size();
        EXPECT_EQ(call(c, server_request("remove_file", item)).status, r.status);
        EXPECT_EQ(upload_rows().size(), before + r.queued);
        EXPECT_EQ(stored(item), "kept");
    }
}

namespace library_list {

// An item of `type` whose "documents" list holds the entries "key:docid".
hicl::item_pointer list_item(const char* type, const std::vector<std::string>& documents) {
    auto holder = std::make_shared<hicl::item>(type, type);
    auto list = std::make_shared<hicl::collection>();
    for (const auto& e : documents) {
        const auto colon = e.find(':');
        auto entry = std::make_shared<hicl::item>("document", e.substr(0, colon));
        entry->values["docid"] = hicl::item::value(e.substr(colon + 1));
        list->push_back(entry);
    }
    holder->values["documents"].content = list;
    return holder;
}

std::string text_of(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

// A library file whose root folder lists the documents "key:docid".
std::string text(const std::vector<std::string>& documents) {
    return text_of({list_item("root_folder", documents)});
}

// A library file whose root folder and desk list the documents
// "key:docid", and whose log of removals holds `records` ("removed:<key>"
// or "deleted:<docid>"), each removed at `when`.
std::string tree_text(const std::vector<std::string>& documents,
                      const std::vector<std::string>& on_desk,
                      const std::vector<std::string>& records = {},
                      const char* when = "2026-05-01 11:00:00") {
    hicl::collection items{list_item("root_folder", documents), list_item("desk", on_desk)};
    if (!records.empty()) {
        auto log = std::make_shared<hicl::item>("removals", "log");
        for (const auto& r : records) {
            hicl::item::value v{std::string()};
            v.modified = boost::posix_time::time_from_string(when);
            log->values.emplace(r, v);
        }
        items.push_back(log);
    }
    return text_of(items);
}

// The desk's documents of a library file, as "key:docid".
std::vector<std::string> desk_documents(const std::string& file) {
    hicl::collection items;
    std::istringstream in(file);
    if (!hicl::read(items, in))
        return {"(not a library) " + file};
    std::vector<std::string> out;
    for (const auto& i : items)
        if (i->type == "desk")
            for (const auto& entry : *i->values.at("documents").nested())
                out.push_back(entry->id + ":" + hicl::item::value::text(entry->values.at("docid")));
    return out;
}

// The root folder's documents of a library file, as "key:docid".
std::vector<std::string> documents(const std::string& file) {
    hicl::collection items;
    std::istringstream in(file);
    if (!hicl::read(items, in) || items.empty())
        return {"(not a library) " + file};
    std::vector<std::string> out;
    for (const auto& entry : *items[0]->values.at("documents").nested())
        out.push_back(entry->id + ":" + hicl::item::value::text(entry->values.at("docid")));
    return out;
}

} // namespace library_list

// One user's library changed on two computers: this one, offline, removed a
// book while the other imported one. Its queued write is merged item by item
// with the server's copy, newer or older than the write, so that both
// changes stand.
TEST_F(upload_queue, a_library_changed_on_two_computers_keeps_the_changes_of_both) {
    using entries = std::vector<std::string>;
    struct row {
        const char* name;
        std::time_t server_age; // of the other computer's copy; the write is an hour old
        entries theirs;
        entries mine;
        hicl::changes made;
        entries on_server;
    };
    const std::time_t day = 24 * 3600;
    const entries read_here{"m:moby", "w:waste"};
    hicl::changes removed_w;
    removed_w.remove("w");
    hicl::changes added_d;
    added_d.change("d");
    const row rows[] = {
        {"imported there after the removal here",
         60,
         {"m:moby", "w:waste", "c:children"},
         {"m:moby"},
         removed_w,
         {"m:moby", "c:children"}},
        {"imported there before the removal here",
         day,
         {"m:moby", "w:waste", "c:children"},
         {"m:moby"},
         removed_w,
         {"m:moby", "c:children"}},
        {"removed there, imported here",
         60,
         {"m:moby"},
         {"m:moby", "w:waste", "d:dune"},
         added_d,
         {"m:moby", "d:dune"}},
    };
    client& c = signed_in();
    const std::string item = "/user/private/jane/library.hcl";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server.put_file(item, library_list::text(read_here), std::time(nullptr) - 2 * day);
        c.c->send(server_request("clear_file_cache", item));
        drain();
        ASSERT_EQ(call(c, server_request("read_file", item)).status, st::ok);
        server.put_file(item, library_list::text(r.theirs), std::time(nullptr) - r.server_age);
        manager->queue_held = true;
        request w = server_request("write_file", item);
        w.params["local_text"] = library_list::text(r.mine);
        w.params[bat::data_manager::item_changes_param] = hicl::to_text(r.made);
        const reply wrote = call(c, w);
        ASSERT_EQ(wrote.status, st::ok);
        ASSERT_NE(date_the_queued_write_an_hour_ago(wrote.path), "");
        server.reset();

        manager->queue_held = false;
        manager->start_upload();
        ASSERT_TRUE(settle());
        EXPECT_EQ(library_list::documents(stored(item)), r.on_server);
    }
}

// A book deleted from the library on another computer while this one,
// offline, had put it on the quick desk: the merge takes the book off every
// list, the desk entry made here too, and once the merged library is
// stored the data manager tells, once, which of this computer's entries of
// it the library lost and when the book was deleted.
TEST_F(upload_queue, a_book_deleted_elsewhere_leaves_the_desk_it_was_put_on_here_and_is_told) {
    using entries = std::vector<std::string>;
    client& c = signed_in();
    const std::string item = "/user/private/jane/library.hcl";
    const std::time_t day = 24 * 3600;
    server.put_file(item, library_list::tree_text({"m:moby", "c:children"}, {}),
                    std::time(nullptr) - 2 * day);
    ASSERT_EQ(call(c, server_request("read_file", item)).status, st::ok);
    // Deleted there, with the record of its deletion.
    server.put_file(item,
                    library_list::tree_text({"m:moby"}, {}, {"deleted:children", "removed:c"}),
                    std::time(nullptr) - 60);
    manager->queue_held = true;
    hicl::changes put_on_desk;
    put_on_desk.change("k");
    request w = server_request("write_file", item);
    w.params["local_text"] = library_list::tree_text({"m:moby", "c:children"}, {"k:children"});
    w.params[bat::data_manager::item_changes_param] = hicl::to_text(put_on_desk);
    const reply wrote = call(c, w);
    ASSERT_EQ(wrote.status, st::ok);
    ASSERT_NE(date_the_queued_write_an_hour_ago(wrote.path), "");
    events.clear();
    manager->queue_held = false;
    manager->start_upload();
    ASSERT_TRUE(settle());
    drain();
    EXPECT_EQ(library_list::documents(stored(item)), (entries{"m:moby"}));
    EXPECT_EQ(library_list::desk_documents(stored(item)), entries{});
    EXPECT_EQ(events, (names{"deleted_elsewhere c 2026-05-01T11:00:00"}));
}

// The queue merges into the server's copy as the server answers it now. A
// read that times out (the server answering only after 7 s) or fails sends
// nothing and leaves the job waiting; tried again, it merges into what the
// server holds then: nothing another computer stored meanwhile is lost to
// an earlier copy of the file.
TEST_F(upload_queue, a_read_of_the_servers_copy_that_times_out_or_fails_sends_nothing_and_waits) {
    using entries = std::vector<std::string>;
    struct row {
        const char* name;
        rule trouble; // of the queue's next read
    };
    auto read_rule = [](int status, bool close, bool hold) {
        rule r;
        r.path = "/api/";
        r.call_method = "quarlo.read_file";
        r.status = status;
        r.close = close;
        r.hold = hold;
        r.times = 1;
        return r;
    };
    const row rows[] = {
        {"answered after 7 s", read_rule(0, false, true)},
        {"server error", read_rule(500, false, false)},
        {"closed without an answer", read_rule(0, true, false)},
    };
    client& c = signed_in();
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string item =
            "/doc/0123/private/users/jane/late" + std::to_string(n++) + "/notes.hcl";
        server.put_file(item, items_text({"a:1"}), std::time(nullptr) - 2 * 24 * 3600);
        // A first write, merged into the server's copy (which the cache
        // keeps) and uploaded.
        write_notes(c, item, {"a:1", "first:1"}, {"first"});
        ASSERT_TRUE(settle());
        ASSERT_EQ(entries_of(stored(item)), (entries{"a:1", "first:1"}));
        // Another computer adds a note, and so does this one.
        server.put_file(item, items_text({"a:1", "first:1", "elsewhere:2"}));
        server.reset();
        server.add_rule(r.trouble);
        write_notes(c, item, {"a:1", "first:1", "here:3"}, {"here"});
        if (r.trouble.hold) {
            ASSERT_TRUE(pump([&] { return count("quarlo.read_file") == 1; }));
            clock.advance(7000ms);
            // The cache's thread sleeps by the time it computed before the
            // move: a step posted to it (a cancel of nothing) wakes it.
            manager->session().download_cache()->cancel(tb::owner_token::next(), nullptr);
        }
        ASSERT_TRUE(attempt_ended());
        drain();
        EXPECT_EQ(count("quarlo.write_file"), 0u);
        EXPECT_EQ(entries_of(stored(item)), (entries{"a:1", "first:1", "elsewhere:2"}));
        const auto jobs = upload_rows();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0][3], "0");
        EXPECT_TRUE(fs::exists(jobs[0][2]));
        if (r.trouble.hold)
            server.release();
        // Tried again once the session is back: merged into the copy the
        // server holds now.
        ASSERT_TRUE(settle());
        EXPECT_EQ(entries_of(stored(item)), (entries{"a:1", "first:1", "elsewhere:2", "here:3"}));
        EXPECT_EQ(count("quarlo.write_file"), 1u);
    }
}

// Three writes of one notes file within one second, against a server that
// dates its copies in whole seconds and answers "not modified" when the
// date text is the one asked about: this computer's two quick writes, each
// uploaded before the next is made, and another computer's note stored in
// the second of the first upload, as a server whose clock has not turned a
// second dates it. The queue asks for the server's copy whatever the dates
// say, so each write is merged into what the server holds: every note is
// on the server.
TEST_F(upload_queue, writes_within_one_second_are_each_merged_into_the_servers_copy_as_it_is) {
    using entries = std::vector<std::string>;
    client& c = signed_in();
    const std::string item = "/doc/0123/private/users/jane/quick/notes.hcl";
    write_notes(c, item, {"one:1"}, {"one"});
    ASSERT_TRUE(settle());
    const auto first = server.stored_file(item);
    ASSERT_TRUE(first);
    const std::optional<std::time_t> second = tb::ft::parse_http_date(first->last_modified);
    ASSERT_TRUE(second);
    write_notes(c, item, {"one:1", "two:2"}, {"two"});
    ASSERT_TRUE(settle());
    server.put_file(item, items_text({"one:1", "two:2", "elsewhere:3"}), *second);
    write_notes(c, item, {"one:1", "two:2", "three:4"}, {"three"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(entries_of(stored(item)), (entries{"one:1", "two:2", "elsewhere:3", "three:4"}));
    for (const auto& read : calls("quarlo.read_file"))
        EXPECT_EQ(quarlo_server::testing::header_value(read, "If-Modified-Since"), "");
}

// A file removed (a book deleted from the library) takes the server's copy
// the cache kept for the queue's merges with it: the book imported again
// and one note added, the server holds that note alone, and no note of the
// removed file comes back.
TEST_F(upload_queue, notes_of_a_removed_file_never_come_back_through_a_merge) {
    using entries = std::vector<std::string>;
    client& c = signed_in();
    const std::string item = "/doc/0123/private/users/jane/removed/notes.hcl";
    write_notes(c, item, {"a:1"}, {"a"});
    ASSERT_TRUE(settle());
    write_notes(c, item, {"a:1", "b:2"}, {"b"});
    ASSERT_TRUE(settle());
    ASSERT_EQ(entries_of(stored(item)), (entries{"a:1", "b:2"}));
    // The server's copies the cache keeps for the merges.
    auto server_copies = [&] {
        std::size_t found = 0;
        for (const auto& f : fs::recursive_directory_iterator(user(jane) / "cache"))
            found += f.path().filename() == "notes.hcl.server";
        return found;
    };
    ASSERT_EQ(server_copies(), 1u);

    ASSERT_EQ(call(c, server_request("remove_file", item)).status, st::ok);
    EXPECT_EQ(stored(item), "(none)");
    // A read the cache answers after the removal (it finds nothing).
    EXPECT_NE(call(c, server_request("read_file", item)).status, st::ok);
    EXPECT_EQ(server_copies(), 0u);

    write_notes(c, item, {"c:3"}, {"c"});
    ASSERT_TRUE(settle());
    EXPECT_EQ(entries_of(stored(item)), (entries{"c:3"}));
}

} // namespace
