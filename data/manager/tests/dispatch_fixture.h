// A user's data manager whose requests are routed for real, serviced on the
// test's thread, with clients that record their replies. The download cache
// is the real one, or a double that the test answers by hand. The session
// steps only record that they were asked for, unless the test lets the
// sign-in run.
#pragma once

#include "data/manager/tproc.h"

#include "core/log/log.h"
#include "core/sqlite/db.h"
#include "data/manager/tests/manager_fixture.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/pump_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dispatch_test {

namespace fs = std::filesystem;
using vqm::appdata_manager;
using vqm::user_store;
using request = bat::data_manager::request;
using reply = bat::data_manager::reply;
using request_path = bat::data_manager::request_path;

// A download cache that only records what it is asked; the test answers.
struct storage_double : bat::storage {
    struct get_call {
        std::shared_ptr<tb::aqueue::safe_reference> reply_to;
        bat::item_path key;
        callbacks answer;
        tb::owner_token cookie;
        bool use_cached = false;
    };

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool use_cached) override {
        gets.push_back({reply_to, key, answer, cookie, use_cached});
    }
    void cancel(tb::owner_token cookie, std::function<void()> done) override {
        cancels.push_back(cookie);
        if (done)
            done();
    }
    void release(const bat::item_path& key) override { releases.push_back(key.item); }
    void touch(const bat::item_path& key, const std::string& t) override {
        touches.push_back(key.item + "@" + t);
    }
    void remove(const bat::item_path& key) override { removes.push_back(key); }

    // Answers get `i` with a path, or with a status, as the cache does:
    // posted through the requester's reference.
    void answer_path(std::size_t i, const std::string& path) {
        const get_call g = gets.at(i);
        g.reply_to->post([g, path] { g.answer.on_path(path); });
    }
    void answer_status(std::size_t i, status s) {
        const get_call g = gets.at(i);
        g.reply_to->post([g, s] { g.answer.on_status(s); });
    }

    std::vector<get_call> gets;
    std::vector<tb::owner_token> cancels;
    std::vector<std::string> releases;
    std::vector<std::string> touches;
    std::vector<bat::item_path> removes;
};

struct test_manager : appdata_manager {
    using appdata_manager::appdata_manager;
    void restore_session() override {
        steps.push_back("restore_session");
        if (live_session)
            appdata_manager::restore_session();
    }
    void signin_() override {
        steps.push_back("signin_");
        if (live_session)
            appdata_manager::signin_();
    }
    void schedule_reconnect() override {
        steps.push_back("schedule_reconnect");
        if (live_reconnect)
            appdata_manager::schedule_reconnect();
    }
    bool write_internal_(const request& r) override {
        internal.push_back(r);
        return appdata_manager::write_internal_(r);
    }
    void start_upload() override {
        if (!queue_held)
            appdata_manager::start_upload();
    }

    std::vector<std::string> steps;
    std::vector<request> internal; // what writes handed to the upload queue
    bool live_session = false;     // the sign-in and the session's restore run
    bool live_reconnect = false;   // and so does the reconnection
    bool queue_held = false;       // the upload queue sends nothing
};

// A client of the manager: its connection and the replies it got.
struct client {
    client(appdata_manager& m, const std::string& name)
        : c(bat::data_manager::connection::create(&m, name)) {}
    ~client() { close(); }
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // Sends `r` with a callback that records the reply (and runs `also`).
    void send(request r, std::function<void(const reply&)> also = nullptr) {
        r.callback = [this, also](const reply& answer) {
            replies.push_back(answer);
            if (also)
                also(answer);
        };
        c->send(r);
    }
    void close() {
        if (c)
            std::exchange(c, nullptr)->close();
    }

    bat::data_manager::connection* c;
    std::vector<reply> replies;
};

struct dispatch_fixture : ::testing::Test {
    void TearDown() override {
        clients.clear();
        finish();
        shutdown_logging();
        fs::remove_all(home);
    }

    // A manager of `key` (a registered user known here, or the anonymous
    // account when empty), started. With a password the user signs in for
    // real, as its stored session is resumed.
    test_manager& start(const std::string& key, bool online,
                        const std::string& password = std::string()) {
        appdata_manager::user_mode m;
        if (key.empty()) {
            m.mode = appdata_manager::user_mode::anonymous;
        } else {
            m.mode = appdata_manager::user_mode::stored_user;
            m.user_key = key;
            m.user_name = key;
            m.password = password;
            fs::create_directories(home / "quarlo" / key / "db");
        }
        appdata_manager::callbacks c;
        auto note = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        c.token_expired = note("token_expired");
        c.connection_lost = note("connection_lost");
        c.trouble = [this](const std::string& text) { events.push_back("trouble: " + text); };
        c.unsaved = [this](const std::string& text) { events.push_back("unsaved: " + text); };
        c.signed_in = [this] {
            if (on_signed_in)
                on_signed_in();
        };
        manager = std::make_unique<test_manager>(central, m, online, c);
        manager->live_session = !password.empty();
        test_fixtures::drain(central);
        return *manager;
    }
    // Puts the cache double in place of the manager's cache.
    storage_double& use_double() {
        auto d = std::make_shared<storage_double>();
        manager->session().use_download_cache(d);
        cache = d.get();
        return *d;
    }
    client& open(const std::string& name) {
        clients.push_back(std::make_unique<client>(*manager, name));
        return *clients.back();
    }
    void finish() {
        clients.clear();
        test_fixtures::drain(central);
        manager.reset();
        test_fixtures::drain(central);
    }

    // Services the queues until `done` holds; false after a generous time.
    bool pump(const std::function<bool()>& done) { return test_fixtures::pump(central, done); }
    void drain() { test_fixtures::drain(central); }

    // The rows of "upload_jobs": remote path, remote item, temp file.
    std::vector<std::vector<std::string>> upload_rows() {
        std::vector<std::vector<std::string>> rows;
        tb::db::stm s(*manager->store().user_db(),
                      "SELECT remote_path, remote_item, temp_file, retry_cnt "
                      "FROM upload_jobs ORDER BY id");
        while (s.next_row())
            rows.push_back(
                {s.column_text(0), s.column_text(1), s.column_text(2), s.column_text(3)});
        return rows;
    }

    // The manager's log so far (a known user's log lives in its folder).
    std::string log_text() {
        return test_fixtures::read_file(home / "quarlo" / manager->user_key() / "log" / "log.txt");
    }
    bool logged(const std::string& level, const std::string& message) {
        return manager_test::has_line(log_text(), level, message);
    }

    static request server_request(const std::string& tag, const std::string& path,
                                  const std::string& user_id = "u") {
        return request(request_path{request_path::server, path}, user_id, tag, nullptr);
    }

    fs::path home = test_fixtures::fresh_test_folder("quarlo_dispatch_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", home.string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue central{"central_manager"};
    std::unique_ptr<test_manager> manager;
    // Run when a manager made by `start` has verified a session.
    std::function<void()> on_signed_in;
    storage_double* cache = nullptr;
    std::vector<std::unique_ptr<client>> clients;
    std::vector<std::string> events;
};

} // namespace dispatch_test
