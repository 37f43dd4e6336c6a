#include "platform/shell/child_output.h"

#include <gtest/gtest.h>

namespace ps = platform::shell;

TEST(child_output, whole_output_of_a_program_that_succeeds_and_nothing_otherwise) {
    EXPECT_EQ(ps::read_child_output({"sh", "-c", "printf 'one\\ntwo\\n'"}, false), "one\ntwo\n");
    // Standard error is not collected, whether discarded or not.
    EXPECT_EQ(ps::read_child_output({"sh", "-c", "echo out; echo err >&2"}, true), "out\n");
    // Output of a program that fails is dropped.
    EXPECT_EQ(ps::read_child_output({"sh", "-c", "echo partial; exit 3"}, true), "");
    EXPECT_EQ(ps::read_child_output({"quarlo-no-such-program"}, true), "");
    EXPECT_EQ(ps::read_child_output({}, true), "");
}
