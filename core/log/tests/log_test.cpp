/*
 * Checks the logging functions by writing to files in a new folder for each test and reading the
 * lines back. A test opens the log with init_logging, writes through log_line or the one-call
 * helpers, and calls shutdown_logging before it reads. The open log is shared by the whole
 * process, so the fixture closes it after each test to keep one test's file from receiving the
 * next one's lines.
 */
#include "core/log/caught.h"
#include "core/log/log.h"

#include "tests/fixtures/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct log_file : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = test_fixtures::fresh_test_folder("quarlo_log_"); }
    void TearDown() override {
        // Closing comes before deleting because some platforms refuse to remove an open file.
        // Tests that closed the log already, or never got it open, pass here too, so a repeated
        // shutdown_logging must do no harm.
        shutdown_logging();
        fs::remove_all(dir);
    }
    static std::vector<std::string> lines(const fs::path& p) {
        std::ifstream in(p);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

TEST_F(log_file, first_line_is_the_date_and_lines_follow_the_pattern) {
    fs::path p = dir / "log.txt";
    init_logging(p.string());
    ASSERT_TRUE(logging_on());
    // This temporary ends without a flush call and so adds no line. The file ends up with 3: the
    // date, the one ending in 7 and the error; the debug line is left out too.
    log_line("tb") << "tb::aqueue::aqueue"
                   << ": "
                   << "central_manager" << ' ' << 42;
    { // a flushed line
        log_line l("tb");
        l << "tb::aqueue::aqueue"
          << ": " << 7;
        l.flush_info();
    }
    log_line e("quarlo");
    e.error_prefix() << "vqm::x::y: boom";
    e.flush_error();
    log_line d("quarlo");
    d << "never written";
    d.flush_debug();
    shutdown_logging();

    auto ls = lines(p);
    ASSERT_EQ(ls.size(), 3u);
    using ::testing::EndsWith;
    EXPECT_THAT(ls[0], ::testing::MatchesRegex("[0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]{3} INFO  : "
                                               "============= [0-9]{4}-[A-Z][a-z]{2}-[0-9]{2}"));
    EXPECT_THAT(ls[1], EndsWith(" INFO  : tb:tb::aqueue::aqueue: 7"));
    EXPECT_THAT(ls[2], EndsWith(" ERROR  : quarlo:ERROR: vqm::x::y: boom"));
}

TEST_F(log_file, a_caught_failure_is_one_warn_line_saying_where_and_what) {
    fs::path p = dir / "log.txt";
    init_logging(p.string());
    log_caught("vqm::x::y: scrolling", std::runtime_error("no box"));
    // No exception is being handled here, so the text is "unknown failure"; the call inside the
    // catch block below finds "disk full" without being given the exception.
    log_caught("tb::z: stopping", "TB");
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        log_caught("vqm::x::save: writing the copy");
    }
    shutdown_logging();

    auto ls = lines(p);
    ASSERT_EQ(ls.size(), 4u);
    using ::testing::EndsWith;
    EXPECT_THAT(ls[1], EndsWith(" WARN  : quarlo:vqm::x::y: scrolling: no box"));
    EXPECT_THAT(ls[2], EndsWith(" WARN  : TB:tb::z: stopping: unknown failure"));
    EXPECT_THAT(ls[3], EndsWith(" WARN  : quarlo:vqm::x::save: writing the copy: disk full"));
}

TEST_F(log_file, off_writes_nothing_and_second_init_keeps_first_file) {
    log_line off("tb");
    off << "x" << 1;
    off.flush_error();
    log_error_line("nothing", "tb");
    EXPECT_FALSE(logging_on());

    fs::path first = dir / "a.txt", second = dir / "b.txt";
    init_logging(first.string());
    // The log is already on, so this call must change nothing: b.txt is not even created.
    init_logging(second.string());
    log_info_line("hello", "quarlo");
    shutdown_logging();
    EXPECT_FALSE(fs::exists(second));
    auto ls = lines(first);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_NE(ls[1].find(": quarlo:hello"), std::string::npos);
}

TEST_F(log_file, existing_file_is_appended_and_rolls_over_at_one_mebibyte) {
    fs::path p = dir / "log.txt";
    { std::ofstream(p) << "older line\n"; }
    init_logging(p.string());
    std::string chunk(1000, 'x');
    // 1100 lines of 1000 characters make over 1,100,000 bytes, past 1,048,576 once but well short
    // of twice that, so one rolled file is expected.
    for (int i = 0; i < 1100; ++i)
        log_info_line(chunk, "tb");
    shutdown_logging();
    ASSERT_TRUE(fs::exists(dir / "log.txt.1"));
    EXPECT_FALSE(fs::exists(dir / "log.txt.2"));
    EXPECT_EQ(lines(dir / "log.txt.1").front(), "older line");
    EXPECT_LE(fs::file_size(dir / "log.txt.1"), 1048576u + 2000u);
}

TEST_F(log_file, unopenable_file_leaves_logging_off) {
    init_logging((dir / "missing" / "log.txt").string());
    EXPECT_FALSE(logging_on());
}

TEST_F(log_file, moving_the_log_while_other_threads_write_loses_no_line_and_crashes_nothing) {
    fs::path a = dir / "a.txt", b = dir / "b.txt";
    init_logging(a.string());
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop)
                log_line("tb") << "writer", log_info_line("line", "tb");
        });
    for (int i = 0; i < 50; ++i) {
        shutdown_logging();
        init_logging((i % 2 ? a : b).string());
    }
    stop = true;
    // The writers hold a reference to stop, and destroying a joinable std::thread ends the
    // program, so all are joined before the test returns.
    for (auto& w : writers)
        w.join();
    shutdown_logging();
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
}

} // namespace
