// The life of the program on the UI thread, in parts that tests can stand
// in for: `start` makes the application controller's owner, whose own
// thread then drives the whole start-up; `message_loop` runs until the quit
// message; `stop` takes the owner down again (its thread stopped first).
#pragma once

#include <functional>

namespace vqm {

struct run_steps {
    std::function<void()> start;
    std::function<void()> message_loop;
    std::function<void()> stop;
};

// Runs the steps and gives the process's exit code: 0 after a normal end;
// -1 when the start or the loop threw (the user sees the error in one box
// captioned "Quarlo") or whenever a fatal-error box was shown; -2 when the
// final clean-up throws. The owner is taken down and the UI string table
// emptied on every path.
int run_program(const run_steps& steps);

} // namespace vqm
