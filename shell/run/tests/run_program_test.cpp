// The run function's exit codes and its end, with stand-ins for its steps;
// the test's thread is the UI thread, on the headless desktop.
#include "shell/run/run_program.h"

#include "core/text/string_table.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "windowing/app/fatal_message.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace headless = platform::win::headless;

// Registers the test's own queue and thread as the UI call target. The registration holds plain
// pointers to members of this fixture, so TearDown withdraws it before they are destroyed.
struct run_stage : ::testing::Test {
    void SetUp() override {
        headless::activate();
        target.queue = &calls;
        // Reports success without posting anything.
        target.post = [](std::intptr_t) { return true; };
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
    }
    void TearDown() override {
        set_ui_call_target(nullptr);
        fatal_message_shown = false;
        headless::activate();
        vqm::string_table::clear();
    }

    // One string for each recorded box, such as "[Quarlo] unable to start", so that a row compares
    // caption and text together.
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& box : headless::message_boxes())
            out.push_back("[" + box.caption + "] " + box.text);
        return out;
    }

    tool_info calls;
    ui_call_target target;
};

// One case: the three steps handed to run_program, then the exit code and the boxes it must leave.
struct row {
    const char* what;
    std::function<void()> start, loop, stop;
    int code;
    std::vector<std::string> boxes;
};

// Fills the table, so that finding it empty after a run shows that run_program cleared it.
void load_strings() {
    std::istringstream table("<strings xmlns=\"http://quarlo.example/schema/rsd\">"
                             "<string id=\"a\">A</string></strings>");
    ASSERT_TRUE(vqm::string_table::load(table));
}

TEST_F(run_stage, ExitCodes) {
    auto nothing = [] {};
    auto fails = [] { throw std::runtime_error("unable to start"); };
    // The last row combines two failures: the start throws, which shows a box and sets -1, then
    // the stop throws, which returns -2 instead. The first box stays, and the failing stop adds
    // none, since it is only logged.
    const std::vector<row> rows = {
        {"a normal end", load_strings, nothing, nothing, 0, {}},
        {"the start throws", fails, nothing, nothing, -1, {"[Quarlo] unable to start"}},
        {"the loop throws", nothing, fails, nothing, -1, {"[Quarlo] unable to start"}},
        {"something else is thrown",
         [] { throw 42; },
         nothing,
         nothing,
         -1,
         {"[Quarlo] unknown error"}},
        {"a fatal box ended the loop",
         nothing,
         [] { show_fatal_error("quarlo", "unable to ope application skin definition"); },
         nothing,
         -1,
         {"[quarlo] unable to ope application skin definition"}},
        {"the end throws",
         load_strings,
         nothing,
         [] { throw std::runtime_error("stuck"); },
         -2,
         {}},
        {"the end throws after a failure",
         fails,
         nothing,
         [] { throw 1; },
         -2,
         {"[Quarlo] unable to start"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Boxes and the flag outlive a run; a flag left true would turn the 0 of a normal end into
        // -1.
        headless::clear_message_boxes();
        fatal_message_shown = false;
        int stops = 0;
        vqm::run_steps steps;
        steps.start = r.start;
        steps.message_loop = r.loop;
        steps.stop = [&] {
            // Counted before the row's own step runs, so that a stop that throws is counted too.
            ++stops;
            r.stop();
        };
        EXPECT_EQ(vqm::run_program(steps), r.code);
        EXPECT_EQ(boxes(), r.boxes);
        // Every path takes the controller's owner down.
        EXPECT_EQ(stops, 1);
        // The table is cleared after the stop inside the same try block, so a stop that throws
        // skips the clearing.
        if (r.code != -2) {
            EXPECT_TRUE(vqm::string_table::snapshot()->empty());
        }
        // Drops what a -2 row left in the table, so the next row does not inherit it.
        vqm::string_table::clear();
        // Empties the thread's message queue, so that no message left by one row reaches the next.
        platform::win::msg m;
        while (platform::win::peek_message(&m, nullptr, 0, 0, platform::win::pm_remove)) {
        }
    }
}

} // namespace
