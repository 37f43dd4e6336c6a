// The controller's owner on its own thread: which user the first
// controller starts with, user switches, and errors escaping its tasks.
// Data managers and the main window are doubles; the data managers report
// ready at once and answer every request "ok".
#include "shell/controller/central_manager.h"

#include "core/log/log.h"
#include "core/net/settings.h"
#include "core/tasks/guarded.h"
#include "platform/win/headless/headless_desktop.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/controller/workspace_frame.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vqm::appdata_manager;

// What a made manager was asked to serve.
struct made {
    std::int32_t mode;
    bool online;
    std::string user; // key or name
    std::string password;
};

tb::guarded<std::vector<made>> made_managers;

struct ready_data : appdata_manager {
    ready_data(tb::aqueue& parent, const user_mode& m, bool online, const callbacks& n)
        : appdata_manager(parent, m, online, n) {
        made_managers.lock()->push_back({m.mode, online, m.user_key + m.user_name, m.password});
    }
    void init_database() override {
        if (notifications().started)
            queue.post(notifications().started);
    }
    void signin_() override {
        if (notifications().started)
            queue.post(notifications().started);
    }
    void restore_session() override {}
    void process(connection* c, std::int32_t id, const request& r) override {
        c->on_reply(id, reply(r.user_id, bat::data_manager::reply_type::nothing,
                              bat::data_manager::reply_status::ok));
    }
};

using quiet_window = controller_test::quiet_workspace;

class owner_stage : public ::testing::Test {
protected:
    void SetUp() override {
        platform::win::headless::activate();
        init_logging((dir / "log.txt").string());
        made_managers.lock()->clear();
        vqm::data_manager_registry::set(
            [](tb::aqueue& parent, const appdata_manager::user_mode& m, bool online,
               const appdata_manager::callbacks& n) -> std::shared_ptr<appdata_manager> {
                return std::make_shared<ready_data>(parent, m, online, n);
            });
        vqm::frame::workspace_registry::set([](vqm::central& c) {
            return std::unique_ptr<vqm::frame::workspace_frame>(new quiet_window(c));
        });
        fs::create_directories(dir / "data" / "quarlo");
    }
    void TearDown() override {
        stop();
        vqm::data_manager_registry::set({});
        vqm::frame::workspace_registry::set({});
        shutdown_logging();
        fs::remove_all(dir);
    }

    void write_app_config(const std::string& text) {
        std::ofstream(dir / "data" / "quarlo" / "app.cfg") << text;
    }
    void stop() {
        if (!owner)
            return;
        owner->thread->stop();
        owner.reset();
    }
    // Waits until `n` managers were made; they are copied out.
    std::vector<made> managers(std::size_t n) {
        for (int i = 0; i < 5000; ++i) {
            if (made_managers.lock()->size() >= n)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return *made_managers.lock();
    }
    // Runs `f` on the owner's thread and waits for it.
    template <class F> auto on_thread(F f) {
        std::packaged_task<decltype(f())()> task(f);
        auto result = task.get_future();
        owner->thread->post([&task] { task(); });
        return result.get();
    }
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_owner_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", (dir / "data").string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    bat::uiproxy proxy;
    std::unique_ptr<vqm::central_manager> owner;
};

TEST_F(owner_stage, TheLastUserOfAppCfgOrTheAnonymousAccount) {
    const std::string key = "0123456789ABCDEF0123456789ABCDEF";
    struct row {
        const char* what;
        const char* file; // null: none
        bool anonymous;
        std::string user; // of the user's manager
        bool error_line;
    };
    const std::vector<row> rows = {
        {"no file", nullptr, true, "", true},
        {"stored key",
         "<?xml version=\"1.0\"?><config><key>0123456789ABCDEF0123456789ABCDEF"
         "</key></config>",
         false, key, false},
        {"empty key", "<config><key/></config>", false, "", false},
        {"no key", "<config><user>x</user></config>", true, "", true},
        {"not XML", "not a configuration", true, "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove(dir / "data" / "quarlo" / "app.cfg");
        if (r.file)
            write_app_config(r.file);
        made_managers.lock()->clear();
        shutdown_logging();
        fs::remove(dir / "log.txt");
        init_logging((dir / "log.txt").string());

        owner = std::make_unique<vqm::central_manager>(proxy);
        const auto list = managers(r.anonymous ? 1 : 2);
        stop();
        ASSERT_FALSE(list.empty());
        // The anonymous account serves everything, or only the start-up
        // screen, offline.
        EXPECT_EQ(list[0].mode, appdata_manager::user_mode::anonymous);
        EXPECT_EQ(list[0].online, r.anonymous);
        if (!r.anonymous) {
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[1].mode, appdata_manager::user_mode::stored_user);
            EXPECT_EQ(list[1].user, r.user);
        }
        const bool error_line =
            log().find("ERROR  : quarlo:vqm::central_manager::start_: no last user") !=
            std::string::npos;
        EXPECT_EQ(error_line, r.error_line);
    }
}

TEST_F(owner_stage, UserSwitches) {
    owner = std::make_unique<vqm::central_manager>(proxy);
    ASSERT_EQ(managers(1).size(), 1u);
    EXPECT_EQ(on_thread([this] { return owner->central->startup_delay; }), 800);

    // Sign-out: the anonymous account again, its start-up screen at once.
    on_thread([this] {
        owner->on_new_user("", "");
        return 0;
    });
    auto list = managers(2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].mode, appdata_manager::user_mode::anonymous);
    EXPECT_TRUE(list[1].online);
    EXPECT_EQ(on_thread([this] { return owner->central->startup_delay; }), 0);

    // Sign-in: exactly the name and password given.
    on_thread([this] {
        owner->on_new_user("jane doe", " p&ss ");
        return 0;
    });
    list = managers(4);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list[2].online);
    EXPECT_EQ(list[3].mode, appdata_manager::user_mode::signing_in);
    EXPECT_EQ(list[3].user, "jane doe");
    EXPECT_EQ(list[3].password, " p&ss ");
    const std::string text = log();
    EXPECT_NE(text.find("quarlo:vqm::central::exit: 1"), std::string::npos);
    EXPECT_NE(text.find("quarlo:vqm::central_manager::new_central"), std::string::npos);
}

TEST_F(owner_stage, AnEndAskedFromOutsideClosesAsTheCloseButtonDoesEvenDuringAUserSwitch) {
    for (bool switching : {false, true}) {
        SCOPED_TRACE(switching ? "during a user switch" : "running");
        made_managers.lock()->clear();
        owner = std::make_unique<vqm::central_manager>(proxy);
        ASSERT_EQ(managers(1).size(), 1u);
        on_thread([this, switching] {
            if (switching)
                owner->on_new_user("jane", "pw");
            owner->request_end();
            return 0;
        });
        bool ended = false;
        for (int i = 0; i < 5000 && !ended; ++i) {
            ended = on_thread([this] { return owner->central == nullptr; });
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ended);
        // Nobody is started after the end was asked.
        EXPECT_EQ(made_managers.lock()->size(), 1u);
        stop();
    }
    EXPECT_NE(log().find("quarlo:vqm::central_manager::on_final"), std::string::npos);
}

TEST_F(owner_stage, AnErrorOnTheThreadShowsOneBoxAndTheThreadGoesOn) {
    tool_info calls;
    ui_call_target target;
    target.queue = &calls;
    target.post = [](std::intptr_t) { return true; };
    target.ui_thread = std::this_thread::get_id();
    set_ui_call_target(&target);
    platform::win::headless::clear_message_boxes();

    owner = std::make_unique<vqm::central_manager>(proxy);
    owner->thread->post(
        [] { throw std::runtime_error("unable to ope application skin definition"); });
    // The test's thread is the UI thread: it shows the box.
    for (int i = 0; i < 5000 && platform::win::headless::message_boxes().empty(); ++i) {
        while (!calls.empty())
            run_one_ui_call(calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto boxes = platform::win::headless::message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "quarlo");
    EXPECT_EQ(boxes[0].text, "unable to ope application skin definition");
    EXPECT_EQ(on_thread([] { return 7; }), 7); // the thread goes on

    stop();
    set_ui_call_target(nullptr);
    fatal_message_shown = false;
    platform::win::headless::clear_message_boxes();
}

// A layout controller whose record is valid.
struct composed_fragment : vqm::bc::fragment {
    explicit composed_fragment(tb::aqueue& parent) : fragment(parent, nullptr, "") {}
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override {
        vqm::bc::root_layer_record r;
        r.valid = true;
        return r;
    }
};

TEST_F(owner_stage, TheMainWindowsRootLayerThroughEveryLink) {
    auto valid = [this] { return on_thread([] { return vqm::main_window_root_layer().valid; }); };
    owner = std::make_unique<vqm::central_manager>(proxy);
    ASSERT_EQ(managers(1).size(), 1u);
    EXPECT_FALSE(valid()); // no current manager
    vqm::set_current_central_manager(owner.get());
    // The main window comes once the data manager has said it started, a
    // turn of the owner's queue after the manager is made.
    const auto has_window = [this] {
        return on_thread([this] { return owner->central && owner->central->workspace != nullptr; });
    };
    for (int i = 0; i < 120000 && !has_window(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(has_window());
    // A main window without its layout controller yet, then with one.
    EXPECT_FALSE(valid());
    on_thread([this] {
        auto& window = *owner->central->workspace;
        window.controller = std::make_shared<composed_fragment>(window.queue);
        return 0;
    });
    EXPECT_TRUE(valid());
    // Without the main window, and without the controller.
    on_thread([this] {
        owner->central->workspace.reset();
        return 0;
    });
    EXPECT_FALSE(valid());
    on_thread([this] {
        delete std::exchange(owner->central, nullptr);
        return 0;
    });
    EXPECT_FALSE(valid());
    vqm::set_current_central_manager(nullptr);
}

TEST_F(owner_stage, TheCurrentOwnerIsReadOnOtherThreadsWhileItIsSet) {
    // The run function sets it on the UI thread; the controller's thread
    // reads it (the live box tree of the main window is reached through it).
    owner = std::make_unique<vqm::central_manager>(proxy);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread reader([&] {
        while (!done.load())
            seen += vqm::current_central_manager() != nullptr;
    });
    for (int i = 0; i < 2000; ++i) {
        vqm::set_current_central_manager(owner.get());
        vqm::set_current_central_manager(nullptr);
    }
    done = true;
    reader.join();
    EXPECT_EQ(vqm::current_central_manager(), nullptr);
}

} // namespace
