// How the X11 back end tells the window system's reports apart: answers to
// its own requests from changes the window manager made. Plain logic, no
// display needed.
#include <gtest/gtest.h>

#include "platform/win/x11/x11_placement.h"
#include "platform/win/x11/x11_wm_state.h"

using namespace platform::win;
using namespace platform::win::x11;

namespace {

rect at(int x) {
    return rect{x, 0, x + 100, 50};
}

} // namespace

TEST(x11_placement, only_news_reaches_the_desktop) {
    struct step {
        int request;  // a request of ours to this place, or -1
        int report;   // a report of the window at this place, or -1
        int believed; // where the desktop has the window at the report
        bool news;
    };
    const struct {
        const char* name;
        std::vector<step> steps;
    } cases[] = {
        {"our own steps, answered late",
         {{10, -1, 0, false},
          {20, -1, 0, false},
          {30, -1, 0, false},
          {-1, 10, 30, false},
          {-1, 20, 30, false},
          {-1, 30, 30, false}}},
        {"a move from outside", {{-1, 70, 30, true}}},
        {"a report of where the desktop has it", {{-1, 30, 30, false}}},
        {"an outside move between our request and its answer",
         {{10, -1, 0, false}, {20, -1, 0, false}, {-1, 70, 20, true}, {-1, 20, 70, true}}},
        {"a report read after later requests were answered",
         {{10, -1, 0, false},
          {20, -1, 0, false},
          {30, -1, 0, false},
          {-1, 30, 30, false},
          {-1, 10, 30, false},
          {-1, 20, 30, false}}},
        {"an outside move to a place asked for before it",
         {{10, -1, 0, false}, {-1, 10, 10, false}, {-1, 70, 10, true}, {-1, 10, 70, true}}},
        {"the manager changed our latest request",
         {{10, -1, 0, false}, {-1, 12, 10, true}, {-1, 12, 12, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        placement_tracker t;
        for (const auto& s : c.steps) {
            if (s.request >= 0)
                t.requested(1, at(s.request));
            if (s.report >= 0) {
                EXPECT_EQ(t.outside_change(1, at(s.report), at(s.believed)), s.news)
                    << "report at " << s.report;
            }
        }
    }
}

TEST(x11_wm_state, changes_we_did_not_ask_for_become_system_commands) {
    wm_state_tracker t;
    t.asked(1, wm_state::normal); // shown
    EXPECT_EQ(t.changed(1, wm_state::normal, false), 0u);
    t.asked(1, wm_state::iconic); // minimised by the program
    EXPECT_EQ(t.changed(1, wm_state::iconic, true), 0u);
    EXPECT_EQ(t.changed(1, wm_state::normal, true), sc_restore);   // the taskbar's way back
    EXPECT_EQ(t.changed(1, wm_state::iconic, false), sc_minimize); // the title-bar button

    // Minimised and restored again before the manager caught up: the
    // manager's steps on the way are not the user's.
    wm_state_tracker quick;
    quick.asked(2, wm_state::normal);
    EXPECT_EQ(quick.changed(2, wm_state::normal, false), 0u);
    quick.asked(2, wm_state::iconic);
    quick.asked(2, wm_state::normal);
    EXPECT_EQ(quick.changed(2, wm_state::iconic, false), 0u);
    EXPECT_EQ(quick.changed(2, wm_state::normal, false), 0u);
}
