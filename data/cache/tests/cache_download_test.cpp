#include "cache_fixture.h"

#include "core/net/request.h"
#include "server/testing/server_process.h"
#include "tests/fixtures/read_file.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <thread>

using namespace cache_test;
using bat::item_path;
using quarlo_server::rule;
using quarlo_server::testing::header_value;
using quarlo_server::testing::server_process;
using quarlo_server::testing::server_settings;
using test_fixtures::read_file;

namespace {

struct downloads : cache_on_folder {
    void SetUp() override {
        cache_on_folder::SetUp();
        served = work / "served";
        fs::create_directories(served);
        server_settings s;
        s.root = served.string();
        server = std::make_unique<server_process>(s);
        engine = tb::ft::make_engine("", "", "", {});
        start(engine);
    }
    void TearDown() override {
        cache.reset();
        engine.reset();
        server.reset();
        cache_on_folder::TearDown();
    }

    item_path serve(const std::string& name, const std::string& content, int age = -100) {
        std::ofstream(served / name, std::ios::binary) << content;
        touch_file(served / name, age);
        return item_path(server->url(name), 1);
    }

    // The requests the server received for `name`.
    std::vector<quarlo_server::logged_request> requests_for(const std::string& name) {
        std::vector<quarlo_server::logged_request> out;
        for (const auto& r : server->requests())
            if (r.target.rfind("/" + name, 0) == 0)
                out.push_back(r);
        return out;
    }

    // Waits until the server has received `n` requests for `name`.
    void wait_requests(const std::string& name, std::size_t n) {
        for (int i = 0; i < 2000 && requests_for(name).size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(requests_for(name).size(), n);
    }

    // Two passes of the cache's thread: whatever the moved clock made due has
    // run (the thread sleeps by the time it computed before the move).
    void settle() {
        run_on(*cache, [] {});
        run_on(*cache, [] {});
    }

    fs::path served;
    std::unique_ptr<server_process> server;
    std::shared_ptr<tb::ft::engine> engine;
};

TEST_F(downloads, an_unchanged_file_keeps_its_copy_and_a_changed_one_replaces_it) {
    const item_path key = serve("a.txt", "version 1");
    const auto first = get(key);
    ASSERT_TRUE(first.is_path);
    EXPECT_EQ(read_file(first.path), "version 1");
    EXPECT_EQ(fs::path(first.path).extension(), ".unk");
    cache->release(key);

    const auto unchanged = get(key);
    EXPECT_EQ(unchanged.path, first.path);
    const auto sent = requests_for("a.txt");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(header_value(sent[1], "If-Modified-Since").empty());
    cache->release(key);

    std::ofstream(served / "a.txt", std::ios::binary) << "version 2";
    touch_file(served / "a.txt", 100);
    const auto changed = get(key);
    ASSERT_TRUE(changed.is_path);
    EXPECT_NE(changed.path, first.path);
    EXPECT_EQ(read_file(changed.path), "version 2");
    EXPECT_FALSE(fs::exists(first.path));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(downloads, a_touched_item_revalidates_with_the_time_it_was_given) {
    const item_path key = serve("uploaded.txt", "uploaded");
    const std::string copy = get(key).path;
    cache->release(key);
    // Changed on the server, but the upload's own time is later still.
    std::ofstream(served / "uploaded.txt", std::ios::binary) << "changed";
    touch_file(served / "uploaded.txt", 100);
    const std::string upload_time = "Fri, 01 Jan 2100 00:00:00 GMT";
    cache->touch(key, upload_time);
    cache->touch(item_path("http://127.0.0.1:1/unknown", 1), upload_time); // changes nothing
    EXPECT_EQ(get(key).path, copy);
    const auto sent = requests_for("uploaded.txt");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(header_value(sent[1], "If-Modified-Since"), upload_time);
    EXPECT_FALSE(known(*cache, item_path("http://127.0.0.1:1/unknown", 1)));
}

TEST_F(downloads, a_copy_changed_here_gives_way_only_to_a_source_copy_as_new_as_the_change) {
    const int hour = 3600;
    const item_path key = serve("notes.txt", "first", -24 * hour);
    const std::string copy = get(key).path;
    cache->release(key);
    // Changed here `age` seconds from now, and not sent yet.
    auto change_here = [&](const std::string& path, const std::string& text, int age) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        touch_file(path, age);
        cache->set_local_change(key, true);
    };
    auto change_source = [&](const std::string& text, int age) {
        std::ofstream(served / "notes.txt", std::ios::binary | std::ios::trunc) << text;
        touch_file(served / "notes.txt", age);
    };
    change_here(copy, "mine", -hour);
    // The mark is kept in the index, over a restart.
    cache.reset();
    start(engine);

    // The source changed two hours ago, before the change here: fetched,
    // and the change stays; nor does a remove drop it.
    change_source("older", -2 * hour);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get(key).path, copy);
        cache->release(key);
    }
    EXPECT_EQ(requests_for("notes.txt").size(), 3u);
    cache->remove(key);
    EXPECT_TRUE(known(*cache, key));
    EXPECT_EQ(read_file(copy), "mine");

    // Sent (or given up), the copy follows the source again, older or not.
    cache->set_local_change(key, false);
    EXPECT_EQ(read_file(get(key).path), "older");
    cache->release(key);

    // A source copy made after the change here, or in its second, replaces
    // it, and the mark goes with it.
    struct row {
        const char* name;
        int change_age, source_age;
    };
    const row rows[] = {{"after", -hour, -120}, {"in the same second", -60, -60}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        change_here(get(key).path, "mine again", r.change_age);
        cache->release(key);
        change_source(r.name, r.source_age);
        EXPECT_EQ(read_file(get(key).path), r.name);
        cache->release(key);
        cache->remove(key);
        EXPECT_FALSE(known(*cache, key));
    }
}

TEST_F(downloads, a_silent_or_stalling_revalidation_gives_the_earlier_copy) {
    moved_clock clock;
    const item_path silent = serve("silent.txt", "earlier silent");
    const item_path stalling = serve("stalling.txt", "earlier stalling");
    const std::string silent_copy = get(silent).path;
    const std::string stalling_copy = get(stalling).path;
    cache->release(silent);
    cache->release(stalling);

    // No data at all: 6 seconds.
    rule quiet;
    quiet.path = "/silent.txt";
    quiet.stall_ms = 60000;
    server->add_rule(quiet);
    answers a;
    cache->get(nullptr, silent, a.callbacks(), tb::owner_token::next(), false);
    wait_requests("silent.txt", 2);
    // The moved clock also runs on: well short of the bound, nothing happens.
    clock.advance(std::chrono::milliseconds(4000));
    settle();
    EXPECT_EQ(a.count(), 0u);
    clock.advance(std::chrono::milliseconds(2100));
    settle();
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.at(0).path, silent_copy);

    // Some data, then a stall between chunks: 9 seconds from the last chunk.
    std::ofstream(served / "stalling.txt", std::ios::binary) << noise(100000);
    touch_file(served / "stalling.txt", 100);
    rule cut;
    cut.path = "/stalling.txt";
    cut.cut_after = 1000;
    cut.stall_ms = 60000;
    server->add_rule(cut);
    answers b;
    cache->get(nullptr, stalling, b.callbacks(), tb::owner_token::next(), false);
    // Wait for the first chunk to reach the job.
    for (int i = 0; i < 2000; ++i) {
        std::streamoff received = 0;
        run_on(*cache, [&] {
            for (const auto& [token, job] : cache->jobs)
                if (job->type == bat::cache_job::download)
                    received = static_cast<bat::job_download&>(*job).stream.tellp();
        });
        if (received > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clock.advance(std::chrono::milliseconds(6100)); // past the first bound, short of the next
    settle();
    EXPECT_EQ(b.count(), 0u);
    clock.advance(std::chrono::milliseconds(3000));
    settle();
    ASSERT_TRUE(b.wait());
    EXPECT_EQ(b.at(0).path, stalling_copy);
    EXPECT_EQ(read_file(stalling_copy), "earlier stalling");

    // The transfers' late ends change nothing.
    settle();
    EXPECT_EQ(a.count(), 1u);
    EXPECT_EQ(b.count(), 1u);
    EXPECT_EQ(use_count(*cache, silent), 1);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(downloads, refused_and_failed_transfers_give_the_copy_or_an_answer_and_tell_the_owner) {
    struct failing_case {
        const char* name;
        int http_status;
        status without_copy;
        int failures;
        int refusals;
    };
    for (const failing_case& c : {failing_case{"401", 401, status::failed, 0, 1},
                                  failing_case{"500", 500, status::failed, 1, 0},
                                  failing_case{"404", 404, status::not_found, 0, 0}}) {
        SCOPED_TRACE(c.name);
        failures = 0;
        refusals = 0;
        const std::string fresh = std::string("fresh_") + c.name + ".txt";
        const std::string cached = std::string("cached_") + c.name + ".txt";
        const item_path fresh_key = serve(fresh, "never seen");
        const item_path cached_key = serve(cached, "cached copy");
        const std::string copy = get(cached_key).path;
        cache->release(cached_key);
        for (const std::string& name : {fresh, cached}) {
            rule r;
            r.path = "/" + name;
            r.status = c.http_status;
            server->add_rule(r);
        }
        const auto without = get(fresh_key);
        EXPECT_FALSE(without.is_path);
        EXPECT_EQ(without.s, c.without_copy);
        const auto with = get(cached_key);
        EXPECT_EQ(with.path, copy);
        EXPECT_EQ(read_file(copy), "cached copy");
        settle();
        EXPECT_EQ(failures, 2 * c.failures);
        EXPECT_EQ(refusals, 2 * c.refusals);
        EXPECT_FALSE(known(*cache, fresh_key));
    }
    EXPECT_TRUE(leftovers().empty());
}

// A download from a server that is not there (gone while the program
// runs): the owner hears of the failure, and a requester without an earlier
// copy that the server gave no answer at all, not only that it failed.
TEST_F(downloads, a_server_that_cannot_be_reached_is_told_apart_from_one_that_fails) {
    const item_path gone("http://127.0.0.1:1/gone.txt", 1);
    const auto answer = get(gone);
    EXPECT_FALSE(answer.is_path);
    EXPECT_EQ(answer.s, status::no_answer);
    settle();
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(known(*cache, gone));
}

// A request for the source's answer now (item_path::fresh_answer) gets
// what the server answers, never the earlier copy unconfirmed: a failure,
// a silence of 6 seconds or a file not found answer so. It asks for the
// server's copy whatever the dates say (no If-Modified-Since), so a version
// stored in the same second as the earlier copy is not taken for it, and
// it asks even while the copy is in use. Requests without the bit still get
// the earlier copy, as before.
TEST_F(downloads, a_request_for_the_sources_answer_now_never_gets_the_earlier_copy) {
    moved_clock clock;
    struct row {
        const char* name;
        int http_status;     // 0: the file is served as it is
        bool silent;         // the server sends nothing for 60 s
        const char* changed; // the server's file changed to this; null: unchanged
        bool same_second;    // the change keeps the earlier copy's date
        bool is_path;        // the fresh request's answer
        status s;            // its status otherwise
        const char* content; // its copy's content otherwise
    };
    const row rows[] = {
        {"server error", 500, false, nullptr, false, false, status::failed, nullptr},
        {"refused", 401, false, nullptr, false, false, status::failed, nullptr},
        {"not found", 404, false, nullptr, false, false, status::not_found, nullptr},
        {"silent for 6 s", 0, true, nullptr, false, false, status::failed, nullptr},
        {"unchanged", 0, false, nullptr, false, true, status::failed, "earlier"},
        {"changed", 0, false, "changed", false, true, status::failed, "changed"},
        {"changed within the same second", 0, false, "changed", true, true, status::failed,
         "changed"},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = "fresh" + std::to_string(n++) + ".txt";
        const item_path plain = serve(name, "earlier");
        const std::string copy = get(plain).path; // in use from here on
        item_path fresh = plain;
        fresh.options = item_path::fresh_answer;
        if (r.changed) {
            const auto earlier = fs::last_write_time(served / name);
            std::ofstream(served / name, std::ios::binary) << r.changed;
            if (r.same_second)
                fs::last_write_time(served / name, earlier);
            else
                touch_file(served / name, 100);
        }
        rule trouble;
        trouble.path = "/" + name;
        trouble.status = r.http_status;
        trouble.stall_ms = r.silent ? 60000 : 0;
        if (r.http_status || r.silent)
            server->add_rule(trouble);
        answers a;
        cache->get(nullptr, fresh, a.callbacks(), tb::owner_token::next(), true);
        if (r.silent) {
            wait_requests(name, 2);
            clock.advance(std::chrono::milliseconds(6100));
            settle();
        }
        ASSERT_TRUE(a.wait());
        const auto sent = requests_for(name);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(header_value(sent[1], "If-Modified-Since"), "");
        EXPECT_EQ(a.at(0).is_path, r.is_path);
        if (r.is_path)
            EXPECT_EQ(read_file(a.at(0).path), r.content);
        else
            EXPECT_EQ(a.at(0).s, r.s);
        // The others still get the earlier copy (from the cache alone here,
        // the copy being in use).
        if (!r.is_path) {
            EXPECT_EQ(get(plain).path, copy);
            EXPECT_EQ(read_file(copy), "earlier");
        }
        settle();
    }
}

TEST_F(downloads, keeping_the_body_of_a_bad_end_never_replaces_an_earlier_copy) {
    item_path key = serve("kept.txt", "good copy");
    key.options = 1;
    const std::string copy = get(key).path;
    cache->release(key);
    rule r;
    r.path = "/kept.txt";
    r.status = 500;
    r.body = "an error page";
    server->add_rule(r);
    EXPECT_EQ(read_file(get(key).path), "good copy");

    // Without an earlier copy the body of the bad end is the copy.
    item_path fresh = serve("fresh.txt", "unused");
    fresh.options = 1;
    rule f = r;
    f.path = "/fresh.txt";
    server->add_rule(f);
    const auto body = get(fresh);
    ASSERT_TRUE(body.is_path);
    EXPECT_EQ(read_file(body.path), "an error page");
    EXPECT_EQ(read_file(copy), "good copy");
}

TEST_F(downloads, requests_for_one_item_share_one_transfer_and_count_their_uses) {
    const item_path key = serve("shared.txt", "shared");
    answers a;
    {
        hold held(*cache);
        for (int i = 0; i < 3; ++i)
            cache->get(nullptr, key, a.callbacks(), tb::owner_token::next(), false);
    }
    ASSERT_TRUE(a.wait(3));
    EXPECT_EQ(a.at(0).path, a.at(1).path);
    EXPECT_EQ(a.at(0).path, a.at(2).path);
    EXPECT_EQ(requests_for("shared.txt").size(), 1u);
    EXPECT_EQ(use_count(*cache, key), 3);

    // In use: answered from the index, without the server.
    EXPECT_EQ(get(key).path, a.at(0).path);
    EXPECT_EQ(requests_for("shared.txt").size(), 1u);
    EXPECT_EQ(use_count(*cache, key), 4);

    for (int i = 0; i < 6; ++i)
        cache->release(key);
    EXPECT_EQ(use_count(*cache, key), 0);
}

TEST_F(downloads, answers_go_to_the_requesters_queue) {
    const item_path key = serve("queued.txt", "queued");
    auto requester = tb::make_queue_thread("requester", {});
    std::promise<std::thread::id> where;
    bat::storage::callbacks cbs;
    cbs.on_path = [&](const std::string&) { where.set_value(std::this_thread::get_id()); };
    cache->get(requester->get_reference(), key, cbs, tb::owner_token::next(), false);
    std::thread::id answered_on = where.get_future().get();
    std::promise<std::thread::id> own;
    requester->post([&] { own.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(answered_on, own.get_future().get());
}

TEST_F(downloads, an_item_in_use_or_awaited_is_not_removed) {
    const item_path key = serve("kept.txt", "kept");
    const std::string copy = get(key).path;
    cache->remove(key); // in use
    EXPECT_TRUE(known(*cache, key));
    EXPECT_TRUE(fs::exists(copy));

    cache->release(key);
    rule slow;
    slow.path = "/kept.txt";
    slow.stall_ms = 200;
    server->add_rule(slow);
    answers a;
    cache->get(nullptr, key, a.callbacks(), tb::owner_token::next(), false);
    cache->remove(key); // a revalidation runs
    ASSERT_TRUE(a.wait());
    EXPECT_EQ(a.at(0).path, copy);
    EXPECT_TRUE(known(*cache, key));

    cache->release(key);
    cache->remove(key);
    EXPECT_FALSE(known(*cache, key));
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(downloads, a_revalidation_sends_one_if_modified_since_however_often_the_key_is_used) {
    item_path key = serve("signed.txt", "params");
    key.get_request = std::make_shared<tb::ft::get_request>();
    key.get_request->params["id"] = "7";
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(get(key).is_path);
        cache->release(key);
    }
    const auto sent = requests_for("signed.txt");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, "/signed.txt?id=7");
    int since = 0;
    for (const auto& [name, value] : sent[2].headers)
        since += name == "If-Modified-Since";
    EXPECT_EQ(since, 1);
    EXPECT_FALSE(key.get_request->headers);
}

TEST_F(downloads, a_cancelled_download_restarts_its_first_waiter) {
    const item_path key = serve("slow.txt", "slow content");
    rule slow;
    slow.path = "/slow.txt";
    slow.stall_ms = 300;
    slow.times = 1;
    server->add_rule(slow);
    answers first, second;
    std::atomic<bool> done{false};
    const tb::owner_token one = tb::owner_token::next();
    {
        hold held(*cache);
        cache->get(nullptr, key, first.callbacks(), one, false);
        cache->get(nullptr, key, second.callbacks(), tb::owner_token::next(), false);
    }
    cache->cancel(one, [&] { done = true; });
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(read_file(second.at(0).path), "slow content");
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(first.count(), 0u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(downloads, a_file_that_cannot_be_written_whole_leaves_no_copy) {
    const item_path big = serve("big.bin", noise(3u << 20));
    const fs::path zip = work / "big.zip";
    make_zip(zip, {{"big.bin", noise(3u << 20)}});
    // Every file of this process stops growing at 1 MiB for a moment.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1u << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto downloaded = get(big);
    const auto extracted = get(item_path("big.bin", zip.string(), 0, 1));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    EXPECT_FALSE(downloaded.is_path);
    EXPECT_FALSE(extracted.is_path);
    EXPECT_FALSE(known(*cache, big));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fatal.get().empty());
}

struct offline : cache_on_folder {
    // Records a copy "pg_copy.unk" of `key` as an earlier, online run did.
    void record_copy(const item_path& key) {
        run_on(*cache, [&] {
            bat::cache_index::record r(key);
            r.local = (folder / "pg_copy.unk").string();
            std::ofstream(r.local) << "copy";
            r.last_synch = r.last_access = bat::utc_time::now();
            cache->index.insert_item(r);
        });
    }
};

TEST_F(offline, a_recorded_copy_is_handed_out_and_counted_and_an_unknown_item_fails) {
    const item_path key("http://127.0.0.1:1/book.epub", 1);
    start();
    record_copy(key);
    EXPECT_FALSE(get(item_path("http://127.0.0.1:1/other", 1)).is_path);

    EXPECT_EQ(get(key).path, (folder / "pg_copy.unk").string());
    EXPECT_EQ(get(key, true).path, (folder / "pg_copy.unk").string());
    cache->release(key);
    // The second requester still holds it.
    EXPECT_EQ(use_count(*cache, key), 1);
    cache->remove(key);
    EXPECT_TRUE(fs::exists(folder / "pg_copy.unk"));
}

TEST_F(offline, a_request_for_the_sources_answer_now_fails_whatever_is_recorded) {
    item_path key("http://127.0.0.1:1/book.epub", 1);
    start();
    record_copy(key);
    key.options = item_path::fresh_answer;
    for (const bool use_cached : {false, true}) {
        const auto answer = get(key, use_cached);
        EXPECT_FALSE(answer.is_path);
        EXPECT_EQ(answer.s, status::failed);
    }
}

TEST_F(offline, an_unknown_item_that_keeps_what_arrives_gets_an_empty_copy) {
    start();
    item_path key("http://127.0.0.1:1/api/", 1);
    key.item = "/user/private/jane/notes.hcl";
    key.options = 1;
    const auto made = get(key);
    ASSERT_TRUE(made.is_path);
    EXPECT_TRUE(fs::is_regular_file(made.path));
    EXPECT_EQ(fs::file_size(made.path), 0u);
    EXPECT_EQ(use_count(*cache, key), 1);
    // Known from then on, to every request.
    key.options = 0;
    EXPECT_EQ(get(key).path, made.path);
}

TEST_F(offline, server_paths_name_places_inside_the_cache_folder_and_no_way_out) {
    start();
    item_path key("http://127.0.0.1:1/api/", 1);
    key.options = 1;
    key.item = "/user/private/jane/notes.hcl";
    EXPECT_EQ(get(key).path, (folder / "user/private/jane/notes.hcl").string());
    for (const char* out : {"../escape.hcl", "/user/../../escape.hcl", "a/../../../escape.hcl"}) {
        SCOPED_TRACE(out);
        key.item = out;
        EXPECT_FALSE(get(key).is_path);
        EXPECT_FALSE(fs::exists(folder.parent_path() / "escape.hcl"));
        EXPECT_FALSE(fs::exists(folder.parent_path().parent_path() / "escape.hcl"));
    }
}

TEST_F(offline, a_cache_without_its_index_fails_every_request) {
    fs::create_directories(folder / "cache.db"); // cannot be opened as a database
    start();
    const fs::path source = work / "x.txt";
    std::ofstream(source) << "x";
    EXPECT_FALSE(get(item_path(source.string(), 0)).is_path);
    EXPECT_FALSE(get(item_path("made.bin", 2)).is_path);
    EXPECT_TRUE(fatal.get().empty());
}

TEST_F(offline, a_request_lost_to_a_full_queue_is_answered_as_failed) {
    start();
    answers a;
    {
        hold held(*cache);
        for (std::size_t i = 0; i < tb::aqueue::item_queue::capacity; ++i)
            cache->thread->post([] {});
        cache->get(nullptr, item_path("made.bin", 2), a.callbacks(), tb::owner_token::next(),
                   false);
        EXPECT_EQ(a.count(), 1u); // at once, on this thread
    }
    EXPECT_FALSE(a.at(0).is_path);
}

TEST_F(offline, an_error_escaping_a_step_is_reported_as_fatal_and_the_thread_goes_on) {
    start();
    cache->thread->post([] { throw std::runtime_error("disk on fire"); });
    EXPECT_TRUE(get(item_path("made.bin", 2)).is_path);
    EXPECT_EQ(fatal.get(), (std::vector<std::string>{"Quarlo: disk on fire"}));
}

TEST_F(offline, cancelling_a_request_that_ended_answers_at_once) {
    start();
    std::promise<void> done;
    cache->cancel(tb::owner_token::next(), [&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

} // namespace
