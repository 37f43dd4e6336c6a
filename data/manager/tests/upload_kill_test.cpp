// Writes survive a program killed at the worst moments: upload-driver (a
// signed-in user's data manager with a sped-up queue clock) writes a file
// and is killed with SIGKILL; started again with a healthy quarlo-server, it
// sends what was left, once.
#include "data/manager/tests/session_fixture.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using namespace session_test;
using namespace std::chrono_literals;

const std::string jane = "jane";
const char* const speed = "10";

// upload-driver as a child process: commands on its input, its report
// lines on its output.
struct driver_process {
    driver_process() {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string exe = test_paths::upload_driver_exe();
        std::string user = jane;
        std::string password = "pw-jane";
        std::string factor = speed;
        char* args[] = {exe.data(), user.data(), password.data(), factor.data(), nullptr};
        const int failed = posix_spawn(&pid, exe.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input = in[1];
        output = out[0];
        if (failed != 0)
            throw std::runtime_error(std::string("cannot start upload-driver: ") +
                                     std::strerror(failed));
    }
    ~driver_process() {
        kill();
        ::close(input);
        ::close(output);
    }
    driver_process(const driver_process&) = delete;
    driver_process& operator=(const driver_process&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads report lines until one starts with `prefix`; false when none
    // comes within the time or the driver has ended.
    bool wait_for(const std::string& prefix, std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                lines.push_back(line);
                if (line.rfind(prefix, 0) == 0)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    void kill() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
    // Waits for the driver to end by itself; its exit code, or -1.
    int wait_exit() {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
    std::vector<std::string> lines;
};

// A switch on the file-API calls of `method`.
rule file_call(const char* method) {
    rule r;
    r.path = "/api/";
    r.call_method = method;
    return r;
}

struct upload_kill : session_fixture {
    void SetUp() override { server.add_user(jane, "pw-jane"); }

    // A driver signed in as jane.
    std::unique_ptr<driver_process> signed_in_driver() {
        auto d = std::make_unique<driver_process>();
        EXPECT_TRUE(d->wait_for("signed_in"));
        return d;
    }
    // Starts the driver again and lets it send what is queued.
    void drain_again() {
        driver_process d;
        d.send("drain");
        ASSERT_TRUE(d.wait_for("exit"));
        EXPECT_EQ(d.wait_exit(), 0);
    }
    // The uploads the server received: server path and content.
    std::vector<names> uploads() {
        std::vector<names> out;
        for (const logged_request& r : calls("quarlo.write_file"))
            out.push_back({field_value(r, "path"), r.files.empty() ? "" : r.files[0].second});
        return out;
    }
    std::string stored(const std::string& item) {
        const auto f = server.stored_file(item);
        return f ? f->content : std::string("(none)");
    }
    // What the last run left behind: queued jobs and snapshots.
    std::size_t jobs_left() {
        tb::db d((user(jane) / "db" / "db.bin").string());
        tb::db::stm rows(d, "SELECT COUNT(*) FROM upload_jobs");
        return rows.next_row() ? std::stoul(rows.column_text(0)) : 99;
    }
    names snapshots_left() {
        names out;
        for (const auto& entry : fs::directory_iterator(user(jane) / "net")) {
            const fs::path p = entry.path();
            // The changes kept beside a snapshot of notes count with it.
            if (p.filename() == "cookie.txt" ||
                (p.extension() == ".ids" && fs::exists(fs::path(p).replace_extension())))
                continue;
            out.push_back(p.filename().string());
        }
        return out;
    }
};

TEST_F(upload_kill, a_write_killed_at_any_moment_reaches_the_server_once_after_a_restart) {
    struct moment {
        const char* name;
        std::vector<rule> rules;           // in force while the driver writes
        std::function<bool()> kill_moment; // true when the driver is to be killed
    };
    const std::string path = "/user/private/jane/notes.hcl";
    // The job's reads of the server copy (a write's own read carries its
    // content).
    auto job_reads = [&] {
        std::size_t n = 0;
        for (const logged_request& r : calls("quarlo.read_file")) {
            if (field_value(r, "local_text").empty())
                ++n;
        }
        return n;
    };
    rule unreachable;
    unreachable.path = "/*";
    unreachable.close = true;
    rule stalled_read = file_call("quarlo.read_file");
    stalled_read.stall_ms = 20000;
    rule no_upload = file_call("quarlo.write_file");
    no_upload.close = true;
    rule stored_unanswered = file_call("quarlo.write_file");
    stored_unanswered.cut_after = 0;
    stored_unanswered.stall_ms = 20000;
    const moment moments[] = {
        {"acknowledged, the server unreachable", {unreachable}, nullptr},
        {"the job's read stalled", {stalled_read, no_upload}, [&] { return job_reads() > 0; }},
        {"stored, the answer cut",
         {stored_unanswered},
         [&] {
             const auto f = server.stored_file(path);
             return f && f->content == "killed 3";
         }},
    };
    int round = 0;
    for (const moment& m : moments) {
        SCOPED_TRACE(m.name);
        const std::string content = "killed " + std::to_string(++round);
        {
            auto d = signed_in_driver();
            server.reset();
            for (const rule& r : m.rules)
                server.add_rule(r);
            d->send("write " + path + " " + content);
            ASSERT_TRUE(d->wait_for("written " + path + " 1"));
            if (m.kill_moment) {
                ASSERT_TRUE(pump(m.kill_moment));
            }
            d->kill();
        }
        // The job and its snapshot outlived the program.
        EXPECT_EQ(jobs_left(), 1u);
        EXPECT_EQ(snapshots_left().size(), 1u);
        const auto before = server.stored_file(path);
        server.reset();
        drain_again();
        const auto after = server.stored_file(path);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->content, content);
        const auto sent = uploads();
        if (before && before->content == content) {
            // Stored before the kill: not applied again.
            EXPECT_LE(sent.size(), 1u);
            EXPECT_EQ(after->last_modified, before->last_modified);
        }
        if (!before || before->content != content) {
            EXPECT_EQ(sent, (std::vector<names>{{path, content}}));
        }
        EXPECT_EQ(jobs_left(), 0u);
        EXPECT_EQ(snapshots_left(), names());
    }
}

TEST_F(upload_kill, quick_writes_killed_at_once_lose_nothing_acknowledged_in_fifty_rounds) {
    // Each round: three writes in a burst, the program killed as soon as
    // the last is acknowledged, then started again to send what is left.
    // The server's copy is the last write acknowledged, every round.
    const std::string path = "/user/private/jane/notes.hcl";
    std::vector<std::string> lost;
    for (int round = 1; round <= 50; ++round) {
        std::string last;
        {
            auto d = signed_in_driver();
            for (int k = 1; k <= 3; ++k) {
                last = "round " + std::to_string(round) + " write " + std::to_string(k);
                d->send("write " + path + " " + last);
            }
            for (int k = 1; k <= 3; ++k)
                ASSERT_TRUE(d->wait_for("written " + path + " 1")) << "round " << round;
            d->kill();
        }
        drain_again();
        if (stored(path) != last)
            lost.push_back(last + " (the server keeps " + stored(path) + ")");
    }
    EXPECT_EQ(lost, std::vector<std::string>());
    EXPECT_EQ(jobs_left(), 0u);
    // A killed write may leave a temporary copy; the restart clears it.
    EXPECT_EQ(snapshots_left(), names());
}

TEST_F(upload_kill, a_server_that_fails_several_starts_loses_nothing_and_keeps_the_order) {
    auto d = signed_in_driver();
    server.reset();
    rule failing = file_call("quarlo.write_file");
    failing.status = 500;
    failing.times = 3;
    server.add_rule(failing);
    const std::string a = "/user/private/jane/a.hcl";
    const std::string b = "/user/private/jane/b.hcl";
    d->send("write " + a + " a1");
    d->send("write " + b + " b1");
    d->send("write " + a + " a2");
    d->send("drain");
    ASSERT_TRUE(d->wait_for("exit"));
    EXPECT_EQ(d->wait_exit(), 0);
    EXPECT_EQ(stored(a), "a2");
    EXPECT_EQ(stored(b), "b1");
    // Each write is sent until it is taken, in the order the writes were
    // acknowledged (writes of different files may end in any order).
    std::map<std::string, names> contents = {{a, {"a1", "a2"}}, {b, {"b1"}}};
    std::vector<names> expected;
    for (const std::string& line : d->lines) {
        std::istringstream words(line);
        std::string verb;
        std::string written;
        if (!(words >> verb >> written) || verb != "written")
            continue;
        expected.push_back({written, contents[written].front()});
        contents[written].erase(contents[written].begin());
    }
    std::vector<names> sent = uploads();
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    if (std::find(sent.begin(), sent.end(), names{a, "a1"}) == sent.end()) {
        // Superseded by a2, written a second later.
        expected.erase(std::find(expected.begin(), expected.end(), names{a, "a1"}));
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(std::count(d->lines.begin(), d->lines.end(), "connection_lost"), 3);
    EXPECT_EQ(jobs_left(), 0u);
    EXPECT_EQ(snapshots_left(), names());
}

} // namespace
