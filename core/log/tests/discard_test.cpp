/*
 * Provokes failures with a real log file open, then reads the file back and looks for the exact
 * line of each.
 */
#include "core/log/discard.h"

#include "core/log/log.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

TEST(log_discarded, each_kind_of_failure_leaves_one_warn_line_with_its_reason) {
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_discard_");
    init_logging((dir / "log.txt").string());
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        log_discarded("vqm::x::save", "write the copy");
    }
    try {
        // An int has no message to read, so the reason falls back to "unknown error".
        throw 7;
    } catch (...) {
        log_discarded("tb::y::drop", "delete the rows", "tb");
    }
    // Called with no exception in flight, which must still write a line.
    log_discarded("vqm::z::outside", "nothing");
    // Closed before reading, so that the file is no longer in use when its folder is deleted.
    shutdown_logging();
    const std::string log = test_fixtures::read_file(dir / "log.txt");
    fs::remove_all(dir);
    EXPECT_NE(
        log.find(" WARN  : quarlo:vqm::x::save: write the copy failed, going on: disk full\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find(" WARN  : tb:tb::y::drop: delete the rows failed, going on: unknown error\n"),
        std::string::npos)
        << log;
    EXPECT_NE(
        log.find(" WARN  : quarlo:vqm::z::outside: nothing failed, going on: unknown error\n"),
        std::string::npos)
        << log;
}

} // namespace
