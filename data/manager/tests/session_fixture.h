// A user's data manager whose session runs for real against quarlo-server,
// with a UTC clock and a queue clock the test moves, and every notification
// recorded.
#pragma once

#include "data/manager/tests/dispatch_fixture.h"

#include "core/itemtree/item.h"

#include "server/testing/server_process.h"
#include "tests/fixtures/default_deployment.h"
#include "tests/fixtures/moved_clock.h"
#include "tests/fixtures/read_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace session_test {

using namespace dispatch_test;
using quarlo_server::logged_request;
using quarlo_server::rule;
using quarlo_server::testing::field_value;
using quarlo_server::testing::server_process;
using quarlo_server::testing::server_settings;
using mode = appdata_manager::user_mode;
using names = std::vector<std::string>;
using test_fixtures::moved_clock;

// A time of 1 May 2026, UTC.
inline bat::utc_time may_first(const char* time_of_day) {
    return bat::utc_time::from_text(std::string("2026-05-01T") + time_of_day);
}

inline server_settings deployment(bool tls = false) {
    server_settings s = test_fixtures::default_deployment();
    s.tls = tls;
    return s;
}

struct session_fixture : dispatch_fixture {
    // With `stored`, the server keeps its store in a file (beside what it
    // serves), so that it survives a stop and start of the server.
    explicit session_fixture(bool tls = false, bool stored = false)
        : served(test_fixtures::fresh_test_folder("quarlo_served_")), server([&] {
              server_settings s = deployment(tls);
              s.root = served.string();
              if (stored)
                  s.store = (served / "server_store.sqlite").string();
              return s;
          }()) {}
    ~session_fixture() override { fs::remove_all(served); }

    // A manager started in mode `m`, its session and reconnection live.
    test_manager& start_mode(const appdata_manager::user_mode& m, bool online) {
        if (m.mode == mode::stored_user)
            fs::create_directories(user(m.user_key) / "db");
        appdata_manager::callbacks c;
        auto note = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        c.token_expired = note("token_expired");
        c.connection_lost = note("connection_lost");
        c.started = note("started");
        c.unknown_user = note("unknown_user");
        c.signed_in = note("signed_in");
        c.upload_error = [this](const std::string& item) {
            events.push_back("upload_error " + item);
        };
        c.deleted_elsewhere = [this](const vqm::document_deleted& d) {
            events.push_back("deleted_elsewhere " + (d.entry ? d.entry->id : "(none)") + " " +
                             d.when);
        };
        c.strings_updated = [this](std::shared_ptr<std::stringstream> table) {
            tables.push_back(table ? table->str() : std::string("(none)"));
        };
        c.page_access_changed = [this](const appdata_manager::page_access& a) {
            accesses.push_back(a);
        };
        manager = std::make_unique<test_manager>(central, m, online, c);
        manager->live_session = true;
        manager->live_reconnect = true;
        manager->session().set_clock([this] { return utc_now; });
        drain();
        return *manager;
    }
    static appdata_manager::user_mode order(std::int32_t m, const std::string& name,
                                            const std::string& password = std::string()) {
        appdata_manager::user_mode out;
        out.mode = m;
        out.user_name = name;
        out.user_key = m == mode::stored_user ? name : std::string();
        out.password = password;
        return out;
    }
    // A user signing in with name and password, online; true once signed in.
    bool sign_in(const std::string& name, const std::string& password) {
        start_mode(order(mode::signing_in, name, password), true);
        return pump([&] { return manager->session().signed_in() == vqm::session_state::verified; });
    }

    fs::path user(const std::string& key) const { return home / "quarlo" / key; }

    // Puts a folder in place of the file in `key`'s folder that holds
    // `content`, so that no new content can be put there; false when no file
    // holds it.
    bool block_local_copy(const std::string& key, const std::string& content) const {
        fs::path local;
        for (const auto& f : fs::recursive_directory_iterator(user(key)))
            if (f.is_regular_file() && test_fixtures::read_file(f.path()) == content)
                local = f.path();
        if (local.empty())
            return false;
        fs::remove(local);
        fs::create_directories(local / "in_the_way");
        return true;
    }

    // Stores a session row in the user's "db.bin", as an earlier run did.
    void store_session(const std::string& key, const std::string& token, const std::string& created,
                       const std::string& expires) {
        fs::create_directories(user(key) / "db");
        tb::db d((user(key) / "db" / "db.bin").string());
        tb::db::stm(d, "CREATE TABLE IF NOT EXISTS session (token CHAR(512), created CHAR(64), "
                       "expires CHAR(64))")
            .commit();
        tb::db::stm put(d, "INSERT INTO session VALUES (?,?,?)");
        put.bind(0, token);
        put.bind(1, created);
        put.bind(2, expires);
        put.commit();
    }
    // The rows of the manager's "session" table.
    std::vector<names> session_rows() {
        std::vector<names> rows;
        tb::db::stm s(*manager->store().user_db(), "SELECT token, created, expires FROM session");
        while (s.next_row())
            rows.push_back({s.column_text(0), s.column_text(1), s.column_text(2)});
        return rows;
    }

    // The "method" of each REST call the server received, in order.
    names methods() {
        names out;
        for (const logged_request& r : server.requests())
            if (r.method == "POST" && r.target == "/services/api/rest/xml/")
                out.push_back(field_value(r, "method"));
        return out;
    }
    // The REST calls of one method.
    std::vector<logged_request> calls(const std::string& method) {
        std::vector<logged_request> out;
        for (const logged_request& r : server.requests())
            if (r.method == "POST" && field_value(r, "method") == method)
                out.push_back(r);
        return out;
    }
    // The targets of the GETs the server received, in order.
    names gets() {
        names out;
        for (const logged_request& r : server.requests())
            if (r.method == "GET")
                out.push_back(r.target);
        return out;
    }

    // Writes a file of the back-end host, dated `age` from now.
    void serve(const std::string& path, const std::string& content,
               std::chrono::seconds age = std::chrono::seconds(0)) {
        const fs::path p = served / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        fs::last_write_time(p, fs::file_time_type::clock::now() + age);
    }

    // Sends `r` and services the queues until it is answered.
    reply call(client& c, request r) {
        const std::size_t before = c.replies.size();
        c.send(std::move(r));
        EXPECT_TRUE(pump([&] { return c.replies.size() > before; }));
        drain();
        return c.replies.size() > before ? c.replies[before] : reply("", -1, -1);
    }
    static request tagged(const std::string& tag, const std::string& path = std::string(),
                          std::map<std::string, std::string> params = {}) {
        request r(request_path{request_path::none, path}, tag, tag, nullptr);
        r.params = std::move(params);
        return r;
    }

    fs::path served;
    server_process server;
    test_fixtures::scoped_env site{"QUARLO_SITE_ROOT", server.url()};
    test_fixtures::scoped_env backend{"QUARLO_BACKEND_ROOT", server.url()};
    test_fixtures::scoped_env ca{"QUARLO_CA_FILE", server.ca_file()};
    bat::utc_time utc_now = may_first("10:00:00");
    std::vector<std::string> tables;                    // strings_updated, in order
    std::vector<appdata_manager::page_access> accesses; // page_access_changed, in order
};

} // namespace session_test
