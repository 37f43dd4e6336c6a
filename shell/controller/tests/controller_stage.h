// A stage for the controller's tests: the "central_manager" root queue
// served by the test's thread on a queue clock the test moves, the
// headless desktop, and doubles of what the controller works with: data
// managers that report only when told and keep every request for the test
// to answer, download caches that keep the layout requests, a main window
// and cover resources that record. Every double writes what happens to it
// into the log, between the controller's own lines, so that a test reads
// one sequence of events.
#pragma once

#include "core/log/log.h"
#include "platform/win/headless/headless_desktop.h"
#include "shell/controller/central.h"
#include "shell/controller/dynamic_resources.h"
#include "shell/controller/workspace_frame.h"

#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace controller_test {

namespace fs = std::filesystem;
using vqm::appdata_manager;
using reply = bat::data_manager::reply;

inline void note(const std::string& text) {
    log_info_line(text, "test");
}

// Read by the queues of worker threads too (a layout resolver's).
inline std::atomic<std::int64_t> queue_now{1'000'000'000'000};
inline std::int64_t queue_clock() {
    return queue_now.load();
}

// Keeps the requests for "layout.bcf" for the test to answer; any other
// file (a layout resolver's) fails at once.
struct test_storage : bat::storage {
    struct request {
        std::shared_ptr<tb::aqueue::safe_reference> reply_to;
        bat::item_path key;
        callbacks answer;
        tb::owner_token cookie;
    };

    explicit test_storage(std::string who) : name(std::move(who)) {}

    void get(const std::shared_ptr<tb::aqueue::safe_reference>& reply_to, const bat::item_path& key,
             const callbacks& answer, tb::owner_token cookie, bool) override {
        if (key.item != "layout.bcf") {
            auto failed = [on_status = answer.on_status] {
                if (on_status)
                    on_status(status::failed);
            };
            if (reply_to)
                reply_to->post(failed);
            else
                failed();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        kept.push_back({reply_to, key, answer, cookie});
    }
    void cancel(tb::owner_token cookie, std::function<void()> done) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled.push_back(cookie);
        }
        if (done)
            done();
    }
    void release(const bat::item_path&) override {}
    void touch(const bat::item_path&, const std::string&) override {}
    void remove(const bat::item_path&) override {}

    std::vector<request> requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return kept;
    }
    // Answers the request for the layout of `archive` with `local`.
    void answer(const std::string& archive, const std::string& local) {
        for (const request& r : requests())
            if (r.key.path == fs::path(archive).string())
                r.reply_to->post([on_path = r.answer.on_path, local] { on_path(local); });
    }
    void fail(const std::string& archive) {
        for (const request& r : requests())
            if (r.key.path == fs::path(archive).string())
                r.reply_to->post([on_status = r.answer.on_status] { on_status(status::failed); });
    }

    std::string name;
    std::mutex mutex;
    std::vector<request> kept;
    std::vector<tb::owner_token> cancelled;
};

struct stage;

// One request the controller sent on its connection.
struct sent {
    bat::data_manager::connection* connection;
    std::int32_t id;
    bat::data_manager::request request;
};

// A data manager that keeps off disk and server: it settles its user as the
// real one does, reports ready only when the test says, keeps the
// requests, and serves from a test_storage of its own.
struct test_data : appdata_manager {
    test_data(stage& s, tb::aqueue& parent, const user_mode& mode, bool online,
              const callbacks& notify);
    ~test_data() override;

    void init_database() override { ready = true; }
    void signin_() override {}
    void restore_session() override {}
    void process(connection* c, std::int32_t id, const request& r) override;
    void cancel(connection* c) override {
        note("connection closed " + std::string(c->queue.name));
        appdata_manager::cancel(c);
    }

    // Posts a notification as the real manager does, when it is set.
    void report(const std::function<void()>& f) {
        if (f)
            queue.post(f);
    }

    stage& owner;
    bool ready = false; // its user is known here
    std::shared_ptr<test_storage> cache;
};

// The main window, recording.
struct test_window : vqm::frame::workspace_frame {
    test_window(vqm::central& c) : workspace_frame(c, c.proxy) { note("window made"); }
    ~test_window() override { note("window gone"); }

    void set_bcf(std::function<void()> close, const std::string& folder, const bat::item_path& skin,
                 jj::xml::layout_pointer layout, std::shared_ptr<bat::storage> storage) override {
        note("window set_bcf " + fs::path(folder).filename().string() + " " + skin.key() +
             (layout ? " layout" : " none") + (storage ? " storage" : ""));
        close_request = std::move(close);
        model = std::move(layout);
    }
    void on_closing() override { note("window on_closing"); }
    void on_signed() override { note("window on_signed"); }
    void on_session_expired() override { note("window on_session_expired"); }
    void on_connection_lost() override { note("window on_connection_lost"); }
    void on_upload_error(const std::string& e) override { note("window on_upload_error " + e); }
    void on_data_trouble(const std::string& t) override { note("window on_data_trouble " + t); }
    void on_data_unsaved(const std::string& t) override { note("window on_data_unsaved " + t); }
    pui::world_params get_client_params() override { return {}; }
    pui::world_point map_from_relative(pui::world_point f) override { return f; }
    pui::world_point map_to_window(const std::string&, const std::string&,
                                   pui::world_point p) override {
        return p;
    }

    std::function<void()> close_request;
};

struct test_resources : vqm::dynamic_resources {
    explicit test_resources(const params& p) {
        note("cover resources made " + p.locale + " " + (p.root_url_enabled ? "1" : "0"));
    }
    ~test_resources() override { note("cover resources gone"); }
};

class stage : public ::testing::Test {
protected:
    void SetUp() override {
        platform::win::headless::activate();
        init_logging((dir / "log.txt").string());
        tb::aqueue::set_clock(&queue_clock);
        vqm::dynamic_resources_registry::set(
            [](const vqm::dynamic_resources::params& p) -> std::unique_ptr<vqm::dynamic_resources> {
                return std::make_unique<test_resources>(p);
            });
        write_startup_layout();
    }
    void TearDown() override {
        controller.reset();
        drain();
        vqm::dynamic_resources_registry::set({});
        tb::aqueue::set_clock(nullptr);
        shutdown_logging();
        fs::remove_all(dir);
    }

public:
    // ---- the controller ----

    void make_controller() {
        controller = std::make_unique<vqm::central>(
            [this] {
                note("close requested");
                ++closes;
            },
            [this](const std::string& name, const std::string& password) {
                note("new user [" + name + "] [" + password + "]");
            },
            root, proxy);
        controller->make_data = [this](tb::aqueue& parent, const appdata_manager::user_mode& m,
                                       bool online, const appdata_manager::callbacks& n) {
            return std::make_shared<test_data>(*this, parent, m, online, n);
        };
        controller->make_main_window = [](vqm::central& c) {
            return std::unique_ptr<vqm::frame::workspace_frame>(new test_window(c));
        };
    }
    // A controller started with `mode`; its managers have run their start.
    void start(std::int32_t mode, const std::string& key = {}, const std::string& name = {},
               const std::string& password = {}) {
        make_controller();
        appdata_manager::user_mode request;
        request.mode = mode;
        request.user_key = key;
        request.user_name = name;
        request.password = password;
        controller->start(request);
        drain();
    }

    // ---- time and queues ----

    void drain() { test_fixtures::drain(root); }
    void advance(int ms) {
        queue_now += std::int64_t(ms) * 1'000'000;
        drain();
    }

    // ---- the doubles ----

    // The data managers made, oldest first; ones destroyed are left out.
    test_data& data(std::size_t i) {
        EXPECT_LT(i, managers.size());
        return *managers.at(i);
    }
    // Reports `started` of manager i.
    void ready(std::size_t i) {
        data(i).report(data(i).notifications().started);
        drain();
    }
    // The requests with that user id, in order.
    std::vector<sent> requests_of(const std::string& user_id) const {
        std::vector<sent> out;
        for (const sent& s : requests)
            if (s.request.user_id == user_id)
                out.push_back(s);
        return out;
    }
    // Answers the last request with that user id (sent by now).
    void answer(const std::string& user_id, reply r) {
        drain();
        const auto all = requests_of(user_id);
        ASSERT_FALSE(all.empty()) << user_id;
        const sent& s = all.back();
        r.user_id = user_id;
        s.connection->on_reply(s.id, r);
        drain();
    }
    static reply ok_reply(std::int32_t type = bat::data_manager::reply_type::nothing) {
        return reply("", type, bat::data_manager::reply_status::ok);
    }
    static reply refused() {
        return reply("", bat::data_manager::reply_type::nothing,
                     bat::data_manager::reply_status::refused);
    }
    // Answers the chain's three requests: settings, strings and the skin.
    void answer_chain(const std::string& skin = "/skins/default.zip") {
        answer("user_config", ok_reply());
        reply strings = ok_reply(bat::data_manager::reply_type::data);
        strings.data = std::make_shared<std::stringstream>(
            "<strings xmlns=\"" + std::string("http://quarlo.example/schema/rsd") +
            "\"><string id=\"status:working\">Busy</string></strings>");
        answer("init_strings", strings);
        reply archive = ok_reply(bat::data_manager::reply_type::path);
        archive.path = skin;
        answer("workspace_skin", archive);
    }

    // ---- layouts ----

    // A start-up layout and a main layout, each in a folder of its own.
    void write_startup_layout() {
        const std::string body =
            "<?xml version=\"1.0\"?><layout xmlns=\"http://quarlo.example/schema/bcf\">"
            "<content><base_layer><corners><point name=\"bottom-left\"><x units=\"abs\">0</x>"
            "<y units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">1</x>"
            "<y units=\"abs\">0.5</y></point></corners></base_layer></content></layout>";
        for (const char* folder : {"startup", "main"}) {
            fs::create_directories(dir / folder);
            std::ofstream(dir / folder / "layout.bcf") << body;
        }
    }
    std::string startup_layout() const { return (dir / "startup" / "layout.bcf").string(); }
    std::string main_layout() const { return (dir / "main" / "layout.bcf").string(); }
    std::string startup_zip() const { return controller->startup_zip_path(); }

    // ---- the log ----

    // The controller's and the doubles' lines, without their prefixes.
    std::vector<std::string> sequence() {
        shutdown_logging();
        std::istringstream text(test_fixtures::read_file(dir / "log.txt"));
        init_logging((dir / "log.txt").string());
        std::vector<std::string> out;
        for (std::string line; std::getline(text, line);) {
            for (const char* prefix : {"quarlo:vqm::central", "test:"}) {
                const auto at = line.find(prefix);
                if (at != std::string::npos) {
                    out.push_back(line.substr(at + std::string(prefix).size()));
                    break;
                }
            }
        }
        return out;
    }
    // Lines of the sequence from the first that starts with `first` on.
    std::vector<std::string> sequence_from(const std::string& first) {
        auto all = sequence();
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const std::string& l) { return l.rfind(first, 0) == 0; });
        return std::vector<std::string>(it, all.end());
    }
    bool logged(const std::string& text) {
        shutdown_logging();
        const std::string all = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return all.find(text) != std::string::npos;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_central_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", (dir / "data").string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue root{"central_manager"};
    bat::uiproxy proxy;
    std::unique_ptr<vqm::central> controller;
    std::vector<test_data*> managers;
    std::vector<sent> requests;
    int closes = 0;
};

inline test_data::test_data(stage& s, tb::aqueue& parent, const user_mode& mode, bool online,
                            const callbacks& notify)
    : appdata_manager(parent, mode, online, notify), owner(s) {
    cache = std::make_shared<test_storage>("cache " + std::to_string(s.managers.size()));
    session().use_download_cache(cache);
    s.managers.push_back(this);
    note("data made mode=" + std::to_string(mode.mode) + " online=" + (online ? "1" : "0") + " [" +
         mode.user_key + mode.user_name + "]");
}

inline test_data::~test_data() {
    note("data gone " + user_key());
    auto& list = owner.managers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

inline void test_data::process(connection* c, std::int32_t id, const request& r) {
    note("request " + r.user_id + " " + r.tag + (r.path.path.empty() ? "" : " " + r.path.path) +
         (r.params.count("timeout") ? " timeout=" + r.params.at("timeout") : "") +
         (r.params.count("data") ? " data" : ""));
    owner.requests.push_back({c, id, r});
}

} // namespace controller_test
