// The signals that ask the program to end: marked and written to a pipe by
// the handler, taken once by the program; a second one before the first was
// taken ends the process as the signal always did.
#include "platform/shell/end_signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <cstdlib>

namespace {

namespace ps = platform::shell;

// True when the pipe has something to read.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

struct end_signals : ::testing::Test {
    void SetUp() override { ps::catch_end_signals(); }
    void TearDown() override { ps::release_end_signals(); }
};

TEST_F(end_signals, each_signal_is_taken_once_and_wakes_a_wait_on_the_pipe) {
    const int fd = ps::end_signal_fd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ps::take_end_signal(), 0);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(readable(fd));
        ASSERT_EQ(raise(number), 0); // the process goes on
        EXPECT_TRUE(readable(fd));
        EXPECT_EQ(ps::take_end_signal(), number);
        EXPECT_FALSE(readable(fd)) << "a wait on it would never sleep again";
        EXPECT_EQ(ps::take_end_signal(), 0);
    }
}

TEST_F(end_signals, released_they_have_their_default_actions_again) {
    ps::release_end_signals();
    EXPECT_EQ(ps::end_signal_fd(), -1);
    struct sigaction now {};
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

TEST(end_signals_death, a_second_signal_before_the_first_was_taken_ends_the_process) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            ps::catch_end_signals();
            raise(SIGTERM);
            raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // Taken in between, a further signal only asks again.
    EXPECT_EXIT(
        {
            ps::catch_end_signals();
            raise(SIGINT);
            const bool first = ps::take_end_signal() == SIGINT;
            raise(SIGINT);
            std::exit(first && ps::take_end_signal() == SIGINT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
