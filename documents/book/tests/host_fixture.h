// The controller's side of the documents' tests: a user's data manager (the
// anonymous account) in a scratch data folder, serviced together with the
// documents on the test's own thread, and a book kind for tests.
#pragma once

#include "data/manager/tests/manager_stage.h"
#include "documents/book/book.h"
#include "documents/book/host.h"
#include "documents/book/tests/manager_host.h"
#include "documents/epub/tests/book_fixture.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace book_test {

namespace fs = std::filesystem;

struct test_host : manager_host {
    test_host() {
        manager = manager_test::anonymous_manager(central);
        test_fixtures::drain(central); // opens the user's databases
        quarlo_test::use_test_log();
    }
    ~test_host() override {
        manager.reset();
        test_fixtures::drain(central);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    tb::aqueue& queue() override { return central; }
    vqm::appdata_manager* user_manager() override { return manager.get(); }
    bat::data_manager::connection* central_connection() override { return central_link; }
    jj::xml::layout_pointer layout_model() override { return model; }

    // Runs everything queued, delayed calls that are due included.
    void drain() { test_fixtures::drain(central); }
    // Services the queues until `done` holds; false when it did not within
    // `bound`.
    template <class P>
    bool pump_until(P done, std::chrono::seconds bound = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + bound;
        for (;;) {
            central.process(nullptr);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            central.items.wait(20);
        }
    }

    fs::path home = test_fixtures::fresh_test_folder("quarlo_book_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", home.string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue central{"central_manager"};
    std::shared_ptr<vqm::appdata_manager> manager;
    // What the controller offers besides: its connection "central" and the
    // main window's layout; none unless a test sets them.
    bat::data_manager::connection* central_link = nullptr;
    jj::xml::layout_pointer model;
};

// The clock of every queue while it lives: it starts at one second and
// moves only when the test moves it. Read by the queue threads too.
struct fake_clock {
    fake_clock() {
        now_ns = 1'000'000'000;
        tb::aqueue::set_clock(&read);
    }
    ~fake_clock() { tb::aqueue::set_clock(nullptr); }
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    void advance_ms(std::int64_t ms) { now_ns += ms * 1'000'000; }
    static std::int64_t read() { return now_ns.load(); }

    static inline std::atomic<std::int64_t> now_ns{0};
};

// A book of no particular format.
struct plain_book : vqm::doc::book {
    using book::book;
    std::string get_type() override { return "plain"; }
};

} // namespace book_test
