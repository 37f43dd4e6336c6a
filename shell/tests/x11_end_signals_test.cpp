// The built program on a virtual X server, ended from outside as a desktop
// ends it: a reader signed in to quarlo-server on loopback (its stored
// session seeded in its data folder) resizes its window with the size grip
// and gets SIGTERM; it ends with exit code 0 and starts again as the same
// user in the same size. Then a second resize and a SIGKILL, which nothing
// can catch: the user and the size written when the sign-in completed and
// when the drag ended are still there at the next start, which ends on
// SIGINT. Runs only when the x11 back end is asked for; the build registers
// it on a virtual X server.
#include "core/itemtree/item_file.h"
#include "core/sqlite/db.h"
#include "platform/win/window_api.h"
#include "platform/win/x11/x11_desktop.h"
#include "server/testing/server_process.h"

#include "tests/fixtures/default_deployment.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/x11_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
using quarlo_server::testing::server_process;
using x11_program::text_of;
using x11_program::window_of;

const char* const user = "jane";

// The UTC time `t` as the session table keeps it.
std::string iso_time(std::time_t t) {
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

// True once `holds` does, looked at every tenth of a second for `limit`.
bool eventually(const std::function<bool()>& holds, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        x11_program::pause_ms(100);
    }
    return true;
}

class x11_end_signals : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!w::x11::activate())
            GTEST_SKIP() << "no X display";
        fs::create_directories(dir / "site");
        server = std::make_unique<server_process>(
            test_fixtures::default_deployment((dir / "site").string()));
        server->add_user(user, "pw-jane");
        seed_signed_in_user();
    }
    void TearDown() override {
        x11_program::stop(pid);
        server.reset();
        fs::remove_all(dir);
        if (w::x11::active())
            w::headless::activate();
    }

    fs::path product() const { return dir / "data" / "quarlo"; }

    // The reader as a user who signed in before leaves it: "app.cfg" names
    // the user, whose database holds a session the server knows.
    void seed_signed_in_user() {
        fs::create_directories(product() / user / "db");
        std::ofstream(product() / "app.cfg") << app_cfg_naming(user);
        tb::db database((product() / user / "db" / "db.bin").string());
        tb::db::stm(database,
                    "CREATE TABLE session (token CHAR(512), created CHAR(64), expires CHAR(64))")
            .commit();
        tb::db::stm row(database, "INSERT INTO session VALUES (?, ?, ?)");
        const std::time_t now = std::time(nullptr);
        row.bind(0, server->new_token(user, 60));
        row.bind(1, iso_time(now));
        row.bind(2, iso_time(now + 3600));
        row.commit();
    }
    static std::string app_cfg_naming(const std::string& key) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><key>" + key + "</key></config>";
    }
    std::string app_cfg() const { return test_fixtures::read_file(product() / "app.cfg"); }

    std::size_t verified_sessions() const {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (quarlo_server::testing::field_value(r, "method") == "quarlo.isvalid_token")
                ++n;
        return n;
    }

    // Starts the program and waits until its main window shows in `size`,
    // the user's session is verified once more and the start-up screen's
    // stand-in account has gone (its data manager's end is in the user's
    // log): from then on the program runs as the user alone.
    void start_signed_in(const w::rect& size) {
        const std::size_t verified = verified_sessions();
        const fs::path log = product() / user / "log" / "log.txt";
        const std::size_t ends = manager_ends(log);
        pid = x11_program::start(dir, {}, server->url());
        ASSERT_GT(pid, 0);
        w::rect r{};
        eventually([&] { return w::x11::largest_window_of_process(pid, &r) && r == size; },
                   std::chrono::seconds(120));
        ASSERT_EQ(text_of(r), text_of(size)) << "the main window";
        ASSERT_TRUE(
            eventually([&] { return verified_sessions() > verified; }, std::chrono::seconds(60)))
            << "the stored session was never verified";
        ASSERT_TRUE(eventually([&] { return manager_ends(log) > ends; }, std::chrono::seconds(60)))
            << "the start-up screen's account never went";
    }
    // How often a data manager's end is in the log at `path`.
    static std::size_t manager_ends(const fs::path& path) {
        const std::string log = fs::exists(path) ? test_fixtures::read_file(path) : std::string();
        std::size_t n = 0;
        const std::string line = "vqm::appdata_manager::~appdata_manager: exit";
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++n;
        return n;
    }

    // Drags the size grip at `r`'s bottom-right corner by (dx, dy) as a
    // user does and waits for the window to take the size; a press before
    // the skin's grip takes presses is made again.
    w::rect resize(const w::rect& r, int dx, int dy) {
        const w::rect want{r.left, r.top, r.right + dx, r.bottom + dy};
        w::rect now = r;
        for (int attempt = 0; attempt < 20 && !(now == want); ++attempt) {
            w::point at{r.right - 6, r.bottom - 6};
            w::x11::fake_motion({at.x - 30, at.y - 30});
            x11_program::pause_ms(200);
            w::x11::fake_motion(at);
            x11_program::pause_ms(300);
            w::x11::fake_button(0, true);
            x11_program::pause_ms(100);
            for (int step = 1; step <= 4; ++step) {
                w::x11::fake_motion({at.x + dx * step / 4, at.y + dy * step / 4});
                x11_program::pause_ms(100);
            }
            now = window_of(pid, &want);
            w::x11::fake_button(0, false);
            w::x11::sync();
            x11_program::pause_ms(500);
        }
        return window_of(pid, &want);
    }

    // Sends `signal` to the program and gives its exit code (-999 when the
    // signal ended it, -1000 when it did not end).
    int end_with(int signal) {
        kill(pid, signal);
        return x11_program::wait_exit(pid, std::chrono::seconds(60));
    }

    // True when a file in the user's folder holds the settings of a window
    // of `r`'s size: the user's settings as the next start reads them. A
    // file still being written beside the one it replaces does not count.
    bool settings_keep(const w::rect& r) const {
        const std::string width = "<width>" + std::to_string(r.width()) + "</width>";
        const std::string height = "<height>" + std::to_string(r.height()) + "</height>";
        std::error_code error;
        for (fs::recursive_directory_iterator it(product() / user, error), end; !error && it != end;
             it.increment(error)) {
            if (!it->is_regular_file(error) || it->file_size(error) > 65536 ||
                hicl::is_replace_temporary(it->path().filename().string()))
                continue;
            const std::string text = test_fixtures::read_file(it->path());
            if (text.find(width) != std::string::npos && text.find(height) != std::string::npos)
                return true;
        }
        return false;
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_x11_signals_");
    std::unique_ptr<server_process> server;
    pid_t pid = -1;
};

TEST_F(x11_end_signals, a_signal_ends_the_program_as_its_close_button_does) {
    // The first window: 2.5 % in from the full-screen area's corner, 95 % of it.
    const int cx = w::get_system_metrics(w::sm_cxfullscreen);
    const int cy = w::get_system_metrics(w::sm_cyfullscreen);
    const int left = static_cast<int>(cx * 0.025f);
    const int top = static_cast<int>(cy * 0.025f);
    const w::rect first{
        left, top, left + static_cast<int>(static_cast<double>(cx) * static_cast<double>(0.95f)),
        top + static_cast<int>(static_cast<double>(cy) * static_cast<double>(0.95f))};

    ASSERT_NO_FATAL_FAILURE(start_signed_in(first));
    const w::rect smaller = resize(first, -120, -90);
    ASSERT_EQ(text_of(smaller),
              text_of(w::rect{first.left, first.top, first.right - 120, first.bottom - 90}));
    EXPECT_EQ(end_with(SIGTERM), 0) << "SIGTERM";

    // The same user (the size is in the user's own settings) in the same size.
    EXPECT_EQ(app_cfg(), app_cfg_naming(user));
    ASSERT_NO_FATAL_FAILURE(start_signed_in(smaller));
    EXPECT_EQ(app_cfg(), app_cfg_naming(user)) << "once the start-up screen's account went";
    const w::rect larger = resize(smaller, 60, 40);
    ASSERT_EQ(text_of(larger),
              text_of(w::rect{smaller.left, smaller.top, smaller.right + 60, smaller.bottom + 40}));
    // The settings are written when the drag ends, not only at the close.
    EXPECT_TRUE(eventually([&] { return settings_keep(larger); }, std::chrono::seconds(30)));
    EXPECT_EQ(end_with(SIGKILL), -999);

    EXPECT_EQ(app_cfg(), app_cfg_naming(user));
    ASSERT_NO_FATAL_FAILURE(start_signed_in(larger));
    EXPECT_EQ(end_with(SIGINT), 0) << "SIGINT";
    EXPECT_EQ(app_cfg(), app_cfg_naming(user));
}

} // namespace
