// The start-up screen's controller on the headless desktop's metrics, on
// the test's thread with a queue clock: the window's size and place, the
// progress sweep, the exit button and the window's close.
#include "shell/startup/startup_screen.h"

#include "layout/bcf/layout_lookup.h"
#include "layout/composer/composer.h"
#include "layout/controls/mouse_codes.h"
#include "platform/win/headless/headless_desktop.h"
#include "shell/frames/tests/frames_fixture.h"
#include "windowing/boxes/box_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace mouse = bat::bc::mouse;
namespace headless = platform::win::headless;

// A window 1 x 0.5 layout units: a progress bar 64 pixels wide at the left,
// an exit button with three looks at the top right.
const char* const screen_layout =
    "<content><base_layer><corners>"
    "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
    "<point name=\"top-right\"><x units=\"abs\">1</x><y units=\"abs\">0.5</y></point></corners>"
    "<content>"
    "<box id=\"progress\" type=\"color\" color=\"#6FB3FF\"><corners>"
    "<point name=\"bottom-left\"><x units=\"px\">0</x><y units=\"px\">16</y></point>"
    "<point name=\"top-right\"><x units=\"px\">64</x><y units=\"px\">24</y></point></corners>"
    "</box>"
    "<box id=\"button\" type=\"p\"><selectors><selector name=\"default\">up</selector>"
    "<selector name=\"mouse_over\">over</selector><selector name=\"mouse_down\">down</selector>"
    "</selectors><corners>"
    "<point name=\"bottom-left\"><x ref=\"parent:right\" units=\"px\">-26</x>"
    "<y ref=\"parent:top\" units=\"px\">-26</y></point>"
    "<point name=\"top-right\"><x ref=\"parent:right\" units=\"px\">-6</x>"
    "<y ref=\"parent:top\" units=\"px\">-6</y></point></corners><content>"
    "<box id=\"up\" type=\"color\" color=\"#3A4A63\"/>"
    "<box id=\"over\" type=\"color\" color=\"#C0392B\"/>"
    "<box id=\"down\" type=\"color\" color=\"#7B241C\"/>"
    "</content></box></content></base_layer></content>";

// Drives one controller on the fixture's queue. open builds it and counts its events, advance
// moves the clock to its ticks, and composed looks into the last record.
struct startup_screen : frames_test::stage {
    void SetUp() override {
        stage::SetUp();
        screen(1920, 1063);
    }
    // The controller goes first, while the queue it was made on and the layout it holds are still
    // in place; the desktop is activated last, without this fixture's screen size.
    void TearDown() override {
        controller.reset();
        stage::TearDown();
        headless::activate();
    }

    static void screen(int width, int height) {
        headless::options o;
        o.screen_width = width;
        o.screen_height = height;
        headless::activate(o);
    }
    // Starts afresh, also within one test: the old controller goes before the counters and the
    // layout are replaced. The events must be bound before bind_layout, which raises the first
    // "updated", and the drain lets that work finish before the counters are read.
    void open(const std::string& body = screen_layout) {
        controller.reset();
        updated = exits = 0;
        layout = frames_test::bcf(body);
        controller = std::make_unique<vqm::bc::startup>(central, "/skin", layout);
        controller->events["updated"] = [this] { ++updated; };
        controller->events["exit"] = [this] { ++exits; };
        controller->bind_layout(true);
        drain();
    }
    // The id is a path below the root, such as "/button/up". Null means that the box was left out
    // of the last composition or that there is no valid one.
    const pui::element* composed(const std::string& id) const {
        const auto& record = controller->record;
        return record.valid ? pui::find_element(pui::element_of(record.root_box), id) : nullptr;
    }
    pui::ref<pui::base_layer> root() const {
        return std::get<pui::ref<pui::base_layer>>(controller->record.root_box);
    }
    static pui::mouse_event event(int action, int button = mouse::left_button, bool inside = true) {
        pui::mouse_event e;
        e.action = action;
        e.button = button;
        e.inside = inside;
        return e;
    }

    std::unique_ptr<vqm::bc::startup> controller;
    int updated = 0;
    int exits = 0;
};

TEST_F(startup_screen, AQuarterOfTheScreenAtMost400PixelsCentred) {
    struct row {
        int width, height; // the screen; its full-screen area is 23 pixels less high
        float unit;
        int x, y;
    };
    // The second row shows the rounding: 1280 / 4 is 320, half of 320.5 is cut to 160, the area is
    // 1024 - 23 = 1001 high, and (1001 - 160) / 2 is cut to 420.
    const row rows[] = {
        {1920, 1063, 400.5f, 760, 420}, // 480 capped at 400; 200 pixels high
        {1280, 1024, 320.5f, 480, 420}, // 160 pixels high
        {800, 623, 200.5f, 300, 250},   // 100 pixels high
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.width);
        screen(r.width, r.height);
        open();
        ASSERT_TRUE(controller->record.valid);
        EXPECT_FLOAT_EQ(controller->record.scale(1.f), r.unit);
        EXPECT_EQ(root()->window_x, r.x);
        EXPECT_EQ(root()->window_y, r.y);
        controller.reset();
    }
}

TEST_F(startup_screen, TheSweepStarts36msAfterTheFirstComposition) {
    open();
    // Neither the progress element nor the button at first.
    EXPECT_EQ(updated, 1);
    EXPECT_FALSE(composed("/progress"));
    EXPECT_FALSE(composed("/button"));
    // One millisecond short of the tick the first record must still stand; the next one brings the
    // tick, and with it the second "updated".
    advance(35);
    EXPECT_FALSE(composed("/progress"));
    advance(1);
    EXPECT_TRUE(composed("/progress"));
    EXPECT_FALSE(composed("/button"));
    EXPECT_EQ(updated, 2);
}

TEST_F(startup_screen, OneSweepIs224Steps) {
    open();
    std::vector<float> lefts;
    // 226 ticks cover one whole cycle of 224 and the first two of the next, enough to see the
    // counter wrap.
    for (int i = 0; i < 226; ++i) {
        advance(36);
        const auto* bar = composed("/progress");
        ASSERT_TRUE(bar);
        lefts.push_back(bar->attributes.bottom_left.x);
    }
    // From one bar width left of its place across the window and itself.
    const float a = 64.f / 400.5f;
    // The bar's layout place is x = 0, so its left corner equals the shift. Here a is about 0.1598
    // and s about 0.00522, which puts the middle tick, 111, at about 0.4201.
    const float s = (a + 1.f) / 222.f;
    EXPECT_NEAR(lefts[0], -a, 1e-5);
    EXPECT_NEAR(lefts[111], -a + 111 * s, 1e-5);
    // At 1 the bar's left edge meets the window's right edge, so the bar has just passed out of
    // view.
    EXPECT_NEAR(lefts[222], 1.f, 1e-5);
    // The counter stands at 223 here, over the limit; this tick resets it without counting, so the
    // next one, at step 0, lands on the same place.
    EXPECT_NEAR(lefts[223], -a, 1e-5); // the counter starts again
    EXPECT_NEAR(lefts[224], -a, 1e-5);
    EXPECT_NEAR(lefts[225], -a + s, 1e-5);
    EXPECT_EQ(updated, 1 + 226);
}

TEST_F(startup_screen, MoreThan64WaitingItemsEndTheSweep) {
    // Just before the step is due, `n` items come to wait on the queue.
    auto crowd = [this](int n) {
        // The items are posted by a delayed call due at 35 ms, one before the tick, on the very
        // queue whose length on_tick measures.
        controller->queue.post_delayed({35,
                                        [this, n] {
                                            for (int i = 0; i < n; ++i)
                                                controller->queue.post([] {});
                                        },
                                        {}});
        drain(); // scheduled now, due before the step
    };
    open();
    crowd(64);
    advance(36);
    EXPECT_EQ(updated, 2); // 64 still let the step run

    open();
    crowd(65);
    advance(36);
    // Still the one from open: the tick gives up before it composes anything.
    EXPECT_EQ(updated, 1);
    // The tick released its token before it looked at the queue, so the early return leaves none.
    EXPECT_TRUE(controller->delayed.tokens.empty()); // and no next step
    advance(360);
    EXPECT_EQ(updated, 1);
}

TEST_F(startup_screen, ALeftPressShowsTheButtonFromTheNextStep) {
    open();
    const auto button = bat::bc::find_box(layout, "button");
    controller->on_root_mouse(event(mouse::act_down, 2)); // right: nothing
    advance(36);
    EXPECT_FALSE(composed("/button"));
    controller->on_root_mouse(event(mouse::act_down));
    // The press has changed the layout's node at once, but the record is still the old
    // composition, so the box cannot be found until the tick.
    EXPECT_EQ(button->tag.selector, "default");
    EXPECT_FALSE(composed("/button"));
    advance(36);
    EXPECT_TRUE(composed("/button/up"));
    // The tick's composition found a selector on the button and so bound its handlers.
    EXPECT_TRUE(std::get<bat::node_state::mouse_slot>(button->tag.callbacks));

    // A new layout hides it again until the next press.
    controller->update(bat::update_info{}, true);
    EXPECT_FALSE(composed("/button"));
    advance(36);
    EXPECT_FALSE(composed("/button"));
}

// Each row sets a look, sends one event straight to the button's handler and checks the look and
// the number of exits after it.
TEST_F(startup_screen, TheButtonsLooksAndItsClick) {
    struct row {
        const char* what;
        std::string look;
        int action, button;
        bool inside;
        std::string then;
        int exits;
    };
    // A release on the pressed button raises "exit" and keeps "mouse_down". The moves show that a
    // pressed look survives leaving and entering, and that a right-button move still counts while
    // a right press does not. The last row gives its action as the plain number 1, which is
    // handled like a double click.
    const std::vector<row> rows = {
        {"press", "mouse_over", mouse::act_down, 0, true, "mouse_down", 0},
        {"release on it", "mouse_down", mouse::act_up, 0, true, "mouse_down", 1},
        {"release off it", "mouse_down", mouse::act_up, 0, false, "default", 0},
        {"release unpressed", "mouse_over", mouse::act_up, 0, true, "default", 0},
        {"over", "default", mouse::act_move, 0, true, "mouse_over", 0},
        {"over, no look yet", "", mouse::act_move, 0, true, "mouse_over", 0},
        {"over, pressed", "mouse_down", mouse::act_move, 0, true, "mouse_down", 0},
        {"away", "mouse_over", mouse::act_move, 0, false, "default", 0},
        {"away, pressed", "mouse_down", mouse::act_move, 0, false, "mouse_down", 0},
        {"move of the right button", "default", mouse::act_move, 2, true, "mouse_over", 0},
        {"right press", "default", mouse::act_down, 2, true, "default", 0},
        {"double click", "default", mouse::act_double_click, 0, true, "default", 1},
        {"double click (1)", "mouse_over", 1, 0, true, "mouse_over", 1},
    };
    open();
    const auto button = bat::bc::find_box(layout, "button");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        exits = 0;
        // Written by hand, so no row depends on the look that the row before left.
        button->tag.selector = r.look;
        controller->on_button_mouse(event(r.action, r.button, r.inside));
        drain();
        EXPECT_EQ(button->tag.selector, r.then);
        EXPECT_EQ(exits, r.exits);
    }
}

TEST_F(startup_screen, ClosingTheWindowRaisesExit) {
    open();
    // The state that closes comes last, after two that must be ignored; a total of 1 shows that
    // neither of them raised "exit".
    for (int state : {3, 4, 2}) {
        pui::state_change change;
        change.state = state;
        controller->on_root_state(change);
    }
    drain();
    EXPECT_EQ(exits, 1);
}

TEST_F(startup_screen, LayoutsWithoutTheirParts) {
    // No progress element: no sweep. No button: presses change nothing.
    open("<content><base_layer><corners><point name=\"bottom-left\"><x units=\"abs\">0</x>"
         "<y units=\"abs\">0</y></point><point name=\"top-right\"><x units=\"abs\">1</x>"
         "<y units=\"abs\">0.5</y></point></corners></base_layer></content>");
    // The root alone still composes, so "updated" comes once from bind_layout; with no progress
    // node no tick is ever scheduled to bring another.
    EXPECT_EQ(updated, 1);
    controller->on_root_mouse(event(mouse::act_down));
    advance(360);
    EXPECT_EQ(updated, 1);
    EXPECT_TRUE(controller->delayed.tokens.empty());

    // No root to compose: nothing is raised.
    open("<content/>");
    // Without a root compose returns an empty record, and bind_layout leaves before it raises
    // anything or starts the sweep.
    EXPECT_FALSE(controller->record.valid);
    EXPECT_EQ(updated, 0);
}

TEST_F(startup_screen, GoneItTakesTheWindowsCallbacksBack) {
    open();
    // The button has handlers only after a press and a composition, so both come first; otherwise
    // its slots would be empty from the start and prove nothing.
    controller->on_root_mouse(event(mouse::act_down));
    advance(36);
    const auto root = bat::bc::composer::find_root(layout);
    const auto button = bat::bc::find_box(layout, "button");
    ASSERT_TRUE(std::get<bat::node_state::state_slot>(root->tag.callbacks));
    ASSERT_TRUE(std::get<bat::node_state::mouse_slot>(button->tag.callbacks));
    // The fixture still holds the layout, so its nodes live on and their slots can be read after
    // the controller has gone.
    controller.reset();
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(root->tag.callbacks));
    EXPECT_FALSE(std::get<bat::node_state::state_slot>(root->tag.callbacks));
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(button->tag.callbacks));
    advance(360); // the pending step went with it
}

} // namespace
