// A user's data manager in a scratch data folder, serviced on the test's
// thread; the online steps only record that they were asked for.
#pragma once

#include "data/manager/appdata_manager.h"

#include "core/log/log.h"
#include "tests/fixtures/drain_queue.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace manager_test {

namespace fs = std::filesystem;
using vqm::appdata_manager;
using vqm::user_store;

const std::string anonymous_key = "A3E5F9D1C7B2E8F4A6D0C9B3E7F1A5D2";

// True when `log` has a line written at `level` whose message is `message`.
// True when `text` has the shape of `pattern`, where '#' stands for a
// lower-case hexadecimal digit, '9' for a decimal digit and anything else
// for itself.
inline bool fits(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = pattern[i] == '#'   ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                        : pattern[i] == '9' ? c >= '0' && c <= '9'
                                            : c == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

inline bool has_line(const std::string& log, const std::string& level, const std::string& message) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(" " + level + " ") != std::string::npos &&
            line.find(" : " + std::string(product_prefix) + ":" + message) != std::string::npos)
            return true;
    return false;
}

struct recording_manager : appdata_manager {
    using appdata_manager::appdata_manager;
    void start_services() override { steps.push_back("start_services"); }
    void restore_session() override { steps.push_back("restore_session"); }
    void signin_() override { steps.push_back("signin_"); }

    std::vector<std::string> steps; // online steps asked for, in order
};

struct manager_fixture : ::testing::Test {
    void TearDown() override {
        shutdown_logging();
        fs::remove_all(home);
    }

    static appdata_manager::user_mode mode_(std::int32_t mode, const std::string& name = "",
                                            const std::string& key = "") {
        appdata_manager::user_mode m;
        m.mode = mode;
        m.user_name = name;
        m.password = name.empty() ? "" : "secret";
        m.user_key = key;
        return m;
    }

    // Constructs a manager and runs its start.
    std::unique_ptr<recording_manager> start(const appdata_manager::user_mode& m,
                                             bool online = false) {
        auto manager = std::make_unique<recording_manager>(central, m, online, callbacks_());
        test_fixtures::drain(central);
        return manager;
    }
    // Destroys a manager as its owner does, on the servicing thread.
    void finish(std::unique_ptr<recording_manager>& manager) {
        manager.reset();
        test_fixtures::drain(central);
    }

    // Makes the user known on this computer, as an earlier run would have.
    void make_known(const std::string& key) { fs::create_directories(product() / key / "db"); }

    fs::path product() const { return home / "quarlo"; }
    fs::path user(const std::string& key) const { return product() / key; }

    appdata_manager::callbacks callbacks_() {
        auto note = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        appdata_manager::callbacks c;
        c.token_expired = note("token_expired");
        c.connection_lost = note("connection_lost");
        c.started = note("started");
        c.unknown_user = note("unknown_user");
        c.signed_in = note("signed_in");
        c.trouble = [this](const std::string& text) { events.push_back("trouble: " + text); };
        c.unsaved = [this](const std::string& text) { events.push_back("unsaved: " + text); };
        return c;
    }

    fs::path home = test_fixtures::fresh_test_folder("quarlo_data_");
    test_fixtures::scoped_env data_home{"XDG_DATA_HOME", home.string()};
    test_fixtures::scoped_env key_setting{"QUARLO_ANONYMOUS_KEY", nullptr};
    tb::aqueue central{"central_manager"};
    std::vector<std::string> events; // notifications, in the order they ran
};

} // namespace manager_test
