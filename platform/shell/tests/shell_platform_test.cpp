/*
 * Tests the shell services: folders chosen from the environment, the single-instance lock, and
 * file dialogs and launches on the headless desktop, plus one launch of real programs. Lock tests
 * use real sockets and a forked child; the headless ones script an answer, make the call and then
 * read back what was recorded.
 */
#include "platform/shell/file_dialog.h"
#include "platform/shell/folders.h"
#include "platform/shell/instance_lock.h"
#include "platform/shell/launcher.h"

#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

namespace ps = platform::shell;

using test_fixtures::scoped_env;

// The environment setting is a member, so it is in force before the test body and still during
// TearDown. The recorded launches and the association outlive a test, so TearDown clears them for
// the next one.
struct headless_desktop : ::testing::Test {
    scoped_env platform{"QUARLO_PLATFORM", "headless"};
    void TearDown() override {
        ps::headless_shell::set_dialog_responder(nullptr);
        ps::headless_shell::clear_dialog_requests();
        ps::headless_shell::clear_launches();
        ps::headless_shell::set_association("");
    }
};

TEST(shell_folders, xdg_settings_choose_the_folders) {
    scoped_env home("HOME", "/home/reader");
    {
        scoped_env data("XDG_DATA_HOME", "/data/xdg");
        EXPECT_EQ(ps::local_app_data_folder(), "/data/xdg");
    }
    {
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        scoped_env data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(ps::local_app_data_folder(), "/home/reader/.local/share");
    }
    scoped_env documents("XDG_DOCUMENTS_DIR", "/home/reader/Papers");
    EXPECT_EQ(ps::documents_folder(), "/home/reader/Papers");
}

TEST(shell_folders, executable_path_is_this_test) {
    const std::string path = ps::executable_path();
    EXPECT_NE(path.find("platform_tests"), std::string::npos) << path;
    EXPECT_EQ(ps::development_application_folder(), test_paths::binary_dir());
}

TEST(instance_lock, second_holder_is_refused_and_lock_is_free_after_release) {
    // The process id in the name keeps test runs going on at the same time from refusing each
    // other.
    const std::string name = "TEST" + std::to_string(getpid());
    ps::instance_lock first(name);
    ASSERT_TRUE(first.held());
    // The refusal comes from binding an address already in use, so it applies within one process
    // too.
    ps::instance_lock second(name);
    EXPECT_FALSE(second.held());
    first.release();
    // Succeeds while `first` still exists: release() closed its socket and set the descriptor to
    // -1, so its destructor closes nothing.
    ps::instance_lock third(name);
    EXPECT_TRUE(third.held());
}

TEST(instance_lock, lock_is_released_when_the_holding_process_is_killed) {
    const std::string name = "KILL" + std::to_string(getpid());
    // The pipe tells the parent that the child has tried the lock; without it the parent might
    // bind the address first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ps::instance_lock held(name);
        const char answer = held.held() ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(2);
        // Never returns, so the lock's destructor does not run and only the kernel can free the
        // address.
        for (;;)
            pause();
    }
    // With our write end closed, a child that dies before answering makes read() return 0 instead
    // of blocking for ever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'y');
    {
        ps::instance_lock refused(name);
        EXPECT_FALSE(refused.held());
    }
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child has really ended, because kill() returns before its descriptors are
    // sure to be closed.
    waitpid(child, &status, 0);
    ps::instance_lock after(name);
    EXPECT_TRUE(after.held());
}

TEST(instance_lock, separate_data_folders_do_not_exclude_each_other) {
    scoped_env a("XDG_DATA_HOME", "/tmp/quarlo-a");
    // The address is computed while the first folder is set, since the digest reads the folder at
    // the time of the call.
    const std::string address_a = ps::instance_lock_address("N");
    scoped_env b("XDG_DATA_HOME", "/tmp/quarlo-b");
    EXPECT_NE(address_a, ps::instance_lock_address("N"));
}

TEST_F(headless_desktop, scripted_dialog_records_the_request_and_answers) {
    // The answer is built from the request, so the path returned below also proves that the
    // responder received it.
    ps::headless_shell::set_dialog_responder(
        [](const ps::file_dialog_request& r) { return r.initial_folder + "/chosen.epub"; });
    ps::file_dialog_request request;
    request.kind = ps::dialog_kind::save;
    request.owner = reinterpret_cast<ps::owner_window>(42);
    request.filters = {{"Books (*.epub)", "*.epub"}, {"All (*.*)", "*.*"}};
    request.initial_folder = "/books";
    request.flags = ps::ofn_overwrite_prompt | ps::ofn_path_must_exist;
    EXPECT_TRUE(ps::file_chooser_available());
    EXPECT_EQ(ps::show_file_dialog(request), "/books/chosen.epub");
    const auto recorded = ps::headless_shell::dialog_requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].owner, reinterpret_cast<ps::owner_window>(42));
    EXPECT_EQ(recorded[0].filters, request.filters);
    EXPECT_EQ(recorded[0].initial_folder, "/books");
    // Pins the numeric value of the two flags combined above.
    EXPECT_EQ(recorded[0].flags, 0x802u);
}

TEST_F(headless_desktop, dialog_without_responder_or_with_too_long_path_gives_nothing) {
    ps::file_dialog_request request;
    EXPECT_EQ(ps::show_file_dialog(request), "");
    ps::headless_shell::set_dialog_responder(
        [](const ps::file_dialog_request&) { return std::string(2048, 'x'); });
    EXPECT_EQ(ps::show_file_dialog(request), "");
}

TEST_F(headless_desktop, launches_are_recorded_as_argument_vectors) {
    // A shell would split this at the spaces and the semicolon; it must arrive as one argument.
    EXPECT_TRUE(ps::open_with_default_program("https://example.org/a b; rm -rf ~"));
    const auto launched = ps::headless_shell::launches();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0],
              (std::vector<std::string>{"xdg-open", "https://example.org/a b; rm -rf ~"}));
    // An empty vector is turned down before the headless branch, so it is not recorded either.
    EXPECT_FALSE(ps::launch({}));
}

TEST(x11_launcher, real_launch_of_a_missing_program_fails) {
    scoped_env platform("QUARLO_PLATFORM", "x11");
    EXPECT_FALSE(ps::launch({"/nonexistent/quarlo-no-such-program"}));
    EXPECT_TRUE(ps::launch({"true"}));
}

} // namespace
