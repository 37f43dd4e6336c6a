// The main window's chrome controller over the default skin's layout, its
// pictures given sizes by hand, on the headless desktop's metrics: the
// window's fit, composition, moves, resizes with their limits, hover
// looks, in-place updates and the window's state changes.
#include "shell/chrome/workspace_chrome.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/composer/composer.h"
#include "layout/controls/mouse_codes.h"
#include "platform/win/headless/headless_desktop.h"
#include "shell/frames/tests/frames_fixture.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/image_proxy.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace mouse = bat::bc::mouse;
namespace headless = platform::win::headless;
using vqm::bc::window_rect;
using vqm::bc::workspace;

// Each row puts a configured rectangle and a full-screen size into fit_window and lists the
// result. The share of a side is truncated, so 95 percent of 1920 is expected as 1823 and of 1040
// as 987.
TEST(window_fit, UnsetValuesTheScreenAndRepairs) {
    struct row {
        const char* what;
        window_rect view;
        vqm::bc::screen_area screen;
        window_rect fitted;
    };
    const row rows[] = {
        {"unset", {}, {1920, 1040}, {48, 26, 1823, 987}},
        {"unset, small screen", {}, {640, 480}, {16, 12, 607, 455}},
        {"kept", {100, 50, 800, 600}, {1920, 1040}, {100, 50, 800, 600}},
        {"too narrow", {100, 50, 40, 600}, {1920, 1040}, {48, 26, 1823, 987}},
        {"too low", {100, 50, 800, 12}, {1920, 1040}, {48, 26, 1823, 987}},
        {"under the minimum", {100, 50, 766, 63}, {1920, 1040}, {48, 26, 1823, 987}},
        {"at the minimum", {100, 50, 64, 64}, {1920, 1040}, {100, 50, 64, 64}},
        {"left of the screen", {-500, 50, 400, 600}, {1920, 1040}, {0, 50, 400, 600}},
        {"right of the screen", {1920, 50, 400, 600}, {1920, 1040}, {0, 50, 400, 600}},
        {"above the screen", {100, -700, 400, 600}, {1920, 1040}, {100, 0, 400, 600}},
        {"below the screen", {100, 1040, 400, 600}, {1920, 1040}, {100, 0, 400, 600}},
        {"a sliver on screen", {-395, -592, 400, 600}, {1920, 1040}, {0, 0, 400, 600}},
        {"half unset", {-1, 30, 500, -1}, {1000, 800}, {25, 30, 500, 759}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const window_rect got = vqm::bc::fit_window(r.view, r.screen);
        EXPECT_EQ(got.left, r.fitted.left);
        EXPECT_EQ(got.top, r.fitted.top);
        EXPECT_EQ(got.width, r.fitted.width);
        EXPECT_EQ(got.height, r.fitted.height);
    }
}

// The steps of a row run on one window, since each result depends on the length and anchor the
// step before left behind. The anchor is the pointer position that the next growth is measured
// from.
TEST(window_fit, DragsNeverGoBelow64PixelsNorPastTheScreensEdge) {
    struct step {
        std::int32_t pointer;
        std::int32_t length, edge, anchor; // after the step
    };
    struct row {
        const char* what;
        bool near;
        std::int32_t length, edge, anchor;
        std::vector<step> steps;
    };
    // In the second row the pointer goes from 500 to 400, which would leave 0 pixels, so the
    // length stops at 64 and the anchor at 500 - 100 + 64 = 464. At 420 the pointer is still short
    // of 464 and nothing changes; at 470 it is 6 past it, giving 70.
    const std::vector<row> rows = {
        {"right border grows and shrinks",
         false,
         300,
         0,
         500,
         {{520, 320, 0, 520}, {470, 270, 0, 470}}},
        {"right border past the minimum",
         false,
         100,
         0,
         500,
         {{400, 64, 0, 464}, {420, 64, 0, 464}, {470, 70, 0, 470}}},
        {"left border past the minimum, and back",
         true,
         200,
         100,
         100,
         {{300, 64, 236, 236}, {250, 64, 236, 236}, {200, 100, 200, 200}}},
        {"top border above the screen's edge",
         true,
         100,
         10,
         10,
         {{-20, 110, 0, 0}, {-30, 110, 0, 0}, {5, 105, 5, 5}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::int32_t length = r.length, edge = r.edge, anchor = r.anchor;
        for (const step& s : r.steps) {
            SCOPED_TRACE(s.pointer);
            if (r.near)
                vqm::bc::drag_near_border(length, edge, anchor, s.pointer);
            else
                vqm::bc::drag_far_border(length, anchor, s.pointer);
            EXPECT_EQ(length, s.length);
            EXPECT_EQ(edge, s.edge);
            EXPECT_EQ(anchor, s.anchor);
        }
    }
}

// The default skin's layout on a 1920 x 1063 screen (1920 x 1040 full
// screen), its pictures ready.
struct chrome : frames_test::stage {
    // The desktop is activated before the controller composes anything, because each composition
    // reads the full-screen size from it. The pictures are marked ready as well, since a missing
    // one makes bind_layout return early.
    void SetUp() override {
        stage::SetUp();
        headless::options o;
        o.screen_width = 1920;
        o.screen_height = 1063;
        headless::activate(o);
        layout = bat::bc::load_bcf_file(test_paths::source_dir() +
                                        "/resources/skins/default/layout.bcf");
        ASSERT_TRUE(layout);
        picture->width = 8;
        picture->height = 8;
        set_pictures(true);
        config = std::make_shared<vqm::user_config>();
        controller = std::make_unique<workspace>(central, layout, "/skin", config);
        // Counts each event by name; the tests call drain() before they read a count. There is no
        // handler for minimize_window, which the state test raises all the same.
        for (const char* name : {"updated", "exit", "resize", "move", "restore_window", "placed"})
            controller->events[name] = [this, name] { ++raised[name]; };
    }
    // The controller goes first: it was built on the stage's queue, and its destructor still walks
    // the layout to clear callbacks. The last call puts the desktop back to its default options.
    void TearDown() override {
        controller.reset();
        stage::TearDown();
        headless::activate();
    }
    void set_pictures(bool ready) {
        for (const auto& image : layout->select_descendants(bat::bc::bcf_name("image"))) {
            image->tag.image = ready ? picture : nullptr;
            image->tag.state = ready ? bat::node_state::ready : bat::node_state::preparing;
        }
    }
    pui::ref<pui::base_layer> root() const {
        return std::get<pui::ref<pui::base_layer>>(controller->record.root_box);
    }
    // Takes the full path of a box in the composed tree, such as /main_window/main/title_bar,
    // while node() below takes the plain id attribute of the layout.
    const pui::element* composed(const std::string& id) const {
        return pui::find_element(pui::element_of(controller->record.root_box), id);
    }
    jj::xml::layout_pointer node(const std::string& id) const {
        return bat::bc::find_by_attribute(layout, "id", id);
    }
    // Positions are screen pixels, not offsets in the window: a window at 100 that is 800 wide is
    // gripped by its right border at 900. The drag code takes differences from an anchor, and
    // these would go wrong if the coordinates moved along with the window.
    static pui::mouse_event at(int action, int x, int y, bool inside = true,
                               int button = mouse::left_button) {
        pui::mouse_event e;
        e.action = action;
        e.x = x;
        e.y = y;
        e.inside = inside;
        e.button = button;
        return e;
    }
    window_rect view() const { return {config->left, config->top, config->width, config->height}; }

    std::shared_ptr<bat::image_proxy> picture = std::make_shared<bat::image_proxy>();
    std::shared_ptr<vqm::user_config> config;
    std::unique_ptr<workspace> controller;
    std::map<std::string, int> raised;
};

// A fresh configuration leaves the rectangle unset, so 2.5 percent of 1920 by 1040 gives the
// corner 48, 26. The fitted values must also land in the configuration, which later drags start
// from.
TEST_F(chrome, AnUnsetWindowFillsMostOfTheScreen) {
    controller->bind_layout(true);
    drain();
    ASSERT_TRUE(controller->record.valid);
    // The scale is the shorter side, min(1920, 1040), so box sizes are fractions of 1040 and have
    // to be multiplied back to compare them with pixels.
    EXPECT_FLOAT_EQ(controller->record.scale(1.f), 1040.f);
    EXPECT_EQ(root()->window_x, 48);
    EXPECT_EQ(root()->window_y, 26);
    const pui::world_params window = pui::get_world_params(controller->record.root_box, nullptr);
    EXPECT_FLOAT_EQ(window.width * 1040.f, 1823.f);
    EXPECT_FLOAT_EQ(window.height * 1040.f, 987.f);
    EXPECT_EQ(view().width, 1823);
    EXPECT_EQ(view().height, 987);
    EXPECT_TRUE(composed("/main_window/main/title_bar"));
    EXPECT_TRUE(composed("/main_window/frame_top/top_look"));
    EXPECT_EQ(raised["updated"], 1);
}

TEST_F(chrome, NothingShowsUntilTheChromesPicturesAreIn) {
    // The title bar has to come last. A missing frame picture makes bind_layout return before it
    // resets the title's suppressed flag, so a flag set by an earlier title round would still be
    // up in a frame round and fail the check below.
    for (const char* piece : {"frame_left_top", "frame_right", "title_bar"}) {
        SCOPED_TRACE(piece);
        set_pictures(true);
        node(piece)->select_descendants(bat::bc::bcf_name("image"))[0]->tag.state =
            bat::node_state::preparing;
        // A bind that stops for a picture leaves the old record alone, so it is emptied here to
        // make its validity tell about this bind.
        controller->record = {};
        controller->bind_layout(true);
        EXPECT_FALSE(controller->record.valid);
        const bool frame_piece = std::string(piece) != "title_bar";
        EXPECT_EQ(node("main_window")->tag.suppressed, frame_piece);
        EXPECT_EQ(node("title_bar")->tag.suppressed, !frame_piece);
    }
    set_pictures(true);
    controller->bind_layout(true);
    EXPECT_TRUE(controller->record.valid);
    EXPECT_FALSE(node("main_window")->tag.suppressed || node("title_bar")->tag.suppressed);
}

// The pointer goes 30 right and 10 up, so the window goes from 48, 26 to 78, 16. The box and the
// configuration are both checked because a title drag changes them separately, without composing
// again.
TEST_F(chrome, TheTitleBarMovesTheWindow) {
    controller->bind_layout(true);
    controller->on_title_mouse(at(mouse::act_down, 500, 40));
    controller->on_title_mouse(at(mouse::act_move, 530, 30));
    controller->on_title_mouse(at(mouse::act_move, 530, 30)); // no move: nothing
    drain();
    EXPECT_EQ(root()->window_x, 78);
    EXPECT_EQ(root()->window_y, 16);
    EXPECT_EQ(view().left, 78);
    EXPECT_EQ(view().top, 16);
    EXPECT_EQ(raised["move"], 1);
    EXPECT_EQ(raised["updated"], 2);
    EXPECT_EQ(raised["placed"], 0) << "while the button is held";
    controller->on_title_mouse(at(mouse::act_up, 530, 30));
    controller->on_title_mouse(at(mouse::act_move, 600, 30));
    drain();
    EXPECT_EQ(view().left, 78);
    // The end of the move is told once, for the owner to save it.
    EXPECT_EQ(raised["placed"], 1);
    // A click that moves nothing tells nothing.
    controller->on_title_mouse(at(mouse::act_down, 600, 30));
    controller->on_title_mouse(at(mouse::act_up, 600, 30));
    drain();
    EXPECT_EQ(raised["placed"], 1);
    // A composition places it where the configuration says.
    controller->bind_layout(false);
    EXPECT_EQ(root()->window_x, 78);
}

TEST_F(chrome, BordersAndTheGripResize) {
    config->left = 100;
    config->top = 100;
    config->width = 800;
    config->height = 600;
    controller->bind_layout(true);
    // The right border, 50 pixels out.
    controller->on_border_mouse(workspace::right, at(mouse::act_down, 900, 300));
    controller->on_border_mouse(workspace::right, at(mouse::act_move, 950, 300));
    drain();
    EXPECT_EQ(view().width, 850);
    const pui::world_params window = pui::get_world_params(controller->record.root_box, nullptr);
    EXPECT_FLOAT_EQ(window.width * 1040.f, 850.f);
    controller->on_border_mouse(workspace::right, at(mouse::act_up, 950, 300));
    // The top border, 30 pixels up.
    controller->on_border_mouse(workspace::top, at(mouse::act_down, 400, 100));
    // A near border moves edge and length together: 30 pixels up takes top from 100 to 70 and
    // height from 600 to 630, so the bottom stays at 700.
    controller->on_border_mouse(workspace::top, at(mouse::act_move, 400, 70));
    controller->on_border_mouse(workspace::top, at(mouse::act_up, 400, 70));
    EXPECT_EQ(view().top, 70);
    EXPECT_EQ(view().height, 630);
    EXPECT_EQ(root()->window_y, 70);
    // The grip, both ways.
    controller->on_grip_mouse(at(mouse::act_down, 950, 700));
    // The grip runs both far borders at once: 50 left takes the width from 850 to 800, 60 down
    // takes the height from 630 to 690, and left stays as it was.
    controller->on_grip_mouse(at(mouse::act_move, 900, 760));
    controller->on_grip_mouse(at(mouse::act_up, 900, 760));
    EXPECT_EQ(view().width, 800);
    EXPECT_EQ(view().height, 690);
    drain();
    EXPECT_GT(raised["resize"], 0);
    EXPECT_EQ(view().left, 100);
    // Each drag's end is told once; a press and release that resize nothing
    // tell nothing.
    EXPECT_EQ(raised["placed"], 3);
    controller->on_grip_mouse(at(mouse::act_down, 900, 760));
    controller->on_grip_mouse(at(mouse::act_up, 900, 760));
    drain();
    EXPECT_EQ(raised["placed"], 3);
}

TEST_F(chrome, TheBordersLookUnderThePointer) {
    controller->bind_layout(true);
    const auto piece = node("frame_right");
    const window_rect before = view();
    // The window ends at 48 + 1823 = 1871, so 1868 lies on its right border. No button is down, so
    // only the look may change, yet that still raises resize, because a new look needs a new
    // composition.
    controller->on_border_mouse(workspace::right, at(mouse::act_move, 1868, 300));
    drain();
    EXPECT_EQ(piece->tag.selector, "mouse_over");
    EXPECT_TRUE(composed("/main_window/frame_right/right_hot"));
    EXPECT_EQ(raised["resize"], 1);
    EXPECT_EQ(raised["updated"], 3); // the first composition, the rebind, the change
    EXPECT_EQ(view().width, before.width);
    // Still over it: no change, nothing raised.
    controller->on_border_mouse(workspace::right, at(mouse::act_move, 1869, 300));
    drain();
    EXPECT_EQ(raised["resize"], 1);
    // Away from it: the look goes back.
    controller->on_border_mouse(workspace::right, at(mouse::act_move, 1800, 300, false));
    drain();
    EXPECT_EQ(piece->tag.selector, "default");
    EXPECT_EQ(raised["resize"], 2);
    // While it is dragged, leaving it keeps the look.
    controller->on_border_mouse(workspace::right, at(mouse::act_down, 1868, 300));
    // The press at 1868 made this border the current drag, and the look falls back outside the
    // border only when that border is not the one being dragged. The release then sets the default
    // look itself.
    controller->on_border_mouse(workspace::right, at(mouse::act_move, 1900, 300, false));
    EXPECT_EQ(piece->tag.selector, "mouse_over");
    controller->on_border_mouse(workspace::right, at(mouse::act_up, 1900, 300, false));
    EXPECT_EQ(piece->tag.selector, "default");
    EXPECT_EQ(controller->drag_kind, workspace::no_drag);
    // The grip's own look.
    controller->on_grip_mouse(at(mouse::act_move, 1860, 1000));
    EXPECT_EQ(node("size_rb")->tag.selector, "mouse_over");
}

TEST_F(chrome, UpdatesComposeTheNodeInPlaceWhenItIsComposed) {
    controller->bind_layout(true);
    const pui::box_variant first = controller->record.root_box;
    // A composed node: the same tree, the node anew.
    const auto title = node("title_bar");
    const pui::element* old_title = composed("/main_window/main/title_bar");
    controller->update(bat::update_info{title}, true);
    // The root element is still the same object, which shows that the tree was edited in place.
    EXPECT_EQ(pui::element_of(controller->record.root_box), pui::element_of(first));
    EXPECT_NE(composed("/main_window/main/title_bar"), old_title);
    // No node, a node without an id, a node not composed: everything anew.
    const std::vector<jj::xml::layout_pointer> others = {
        nullptr, bat::bc::find_by_attribute(layout, "id", "_book_front_cover"), node("top_hot")};
    // For each of these update() falls back to a full bind_layout. top_hot is a node of the
    // layout, but the current look composes top_look in its place, so the composed tree has no
    // match for it.
    for (const auto& other : others) {
        const pui::element* before = pui::element_of(controller->record.root_box);
        controller->update(bat::update_info{other}, true);
        EXPECT_NE(pui::element_of(controller->record.root_box), before);
    }
}

TEST_F(chrome, TheWindowsStateChanges) {
    controller->bind_layout(true);
    // States 2, 3 and 4 raise one event each; 5 matches no case in on_state_change and must raise
    // nothing.
    for (int state : {2, 3, 4, 5}) {
        pui::state_change change;
        change.state = state;
        controller->on_state_change(change);
    }
    drain(); // "minimize_window" has no handler: it is dropped
    EXPECT_EQ(raised["exit"], 1);
    EXPECT_EQ(raised["restore_window"], 1);
    // Every chrome part has its handler, the root and the body their state's.
    const auto root_node = bat::bc::composer::find_root(layout);
    // The flag stays true only if every part was found; one missing node would set it back to
    // false so that the next composition binds again.
    EXPECT_TRUE(controller->handlers_bound);
    EXPECT_TRUE(std::get<bat::node_state::state_slot>(root_node->tag.callbacks));
    EXPECT_TRUE(std::get<bat::node_state::state_slot>(node("body")->tag.callbacks));
    for (const char* id : {"title_bar", "size_rb", "right_size_border", "left_size_border",
                           "bottom_size_border", "top_size_border"})
        EXPECT_TRUE(std::get<bat::node_state::mouse_slot>(node(id)->tag.callbacks)) << id;
    // The window's first composition already carries the close.
    EXPECT_TRUE(std::get<bat::node_state::state_slot>(
        pui::element_of(controller->record.root_box)->attributes.callbacks));
}

} // namespace
