// A process that ends with the log open and the UI proxy left to the static
// destructors, as a benchmark's early return or a test's end leaves them.
#include "windowing/uiproxy/uiproxy.h"

#include "core/log/log.h"
#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

namespace {

// Run by a child process of its own, whose main returns with the log open
// and an image still registered with the proxy: the proxy's destructor,
// among the last static destructors, finds the log closed and writes
// nothing, where it wrote through the categories log4cpp had deleted. The
// sanitizer build ends the child with an error on such a write.
TEST(uiproxy_process_end, a_process_ending_with_the_log_open_ends_cleanly) {
    const std::string role = "uiproxy_process_end";
    if (test_fixtures::running_role() != role) {
        const std::filesystem::path folder =
            test_fixtures::fresh_test_folder("quarlo_uiproxy_end_");
        // Not a report folder: a child of this program given one runs the
        // program's entry (windowing/app's tests).
        const std::filesystem::path log_path = folder / "log.txt";
        const pid_t pid = test_fixtures::spawn_program(
            "/proc/self/exe",
            test_fixtures::child_environment(
                {"QUARLO_TEST_RUN=" + role, "QUARLO_PROCESS_END_LOG=" + log_path.string()},
                {"QUARLO_TEST_RUN=", "QUARLO_TEST_REPORT=", "QUARLO_PROCESS_END_LOG="}),
            {"--gtest_filter=uiproxy_process_end.a_process_ending_with_the_log_open_ends_cleanly"});
        ASSERT_NE(pid, -1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // What the sanitizer saw is in the child's output above.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's status " << status;
        const std::string log = test_fixtures::read_file(log_path);
        EXPECT_NE(log.find("the child ends with the log open"), std::string::npos) << log;
        std::filesystem::remove_all(folder);
        return;
    }
    init_logging(test_fixtures::env_or_empty("QUARLO_PROCESS_END_LOG"));
    ASSERT_TRUE(logging_on());
    bat::ui_proxy.images["left.png"] = {1, new bat::image_proxy("left.png", nullptr)};
    log_line line(product_prefix);
    line << "uiproxy_process_end: the child ends with the log open";
    line.flush_info();
}

} // namespace
