// Mouse input and system commands reaching boxes through the views' windows.
#include <algorithm>

#include "windowing/boxes/tests/layout_fixture.h"
#include "windowing/notus/winobj.h"

using namespace layout_test;

namespace {

using events = std::vector<std::string>;

class mouse_stage : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        root = scene();
        watch(ref<color_box>(static_cast<color_box*>(find_element(root.get(), "red"))));
        watch(ref<image_box>(static_cast<image_box*>(find_element(root.get(), "picture"))));
        watch(root, false);
        std::get<mouse_slot>(root->attributes.callbacks) =
            nullptr; // only its state changes are recorded
        install(root);
        seen.clear();
    }
    ref<base_layer> root;
};

} // namespace

TEST_F(mouse_stage, a_drag_stays_with_the_pressed_box) {
    press({100, 80}); // on the red box only
    EXPECT_EQ(w::get_capture(), window_of("group"));
    move({200, 150}); // over the picture
    release({200, 150});
    EXPECT_EQ(seen.ids(), (events{"red:3+", "red:0-", "red:4-"}));
    EXPECT_EQ(w::get_capture(), nullptr); // nothing holds the mouse any more

    seen.clear();
    move({200, 150});
    EXPECT_EQ(seen.ids(), (events{"picture:0+"}));
    move({260, 210}); // off the picture: it hears of it once
    move({262, 212});
    EXPECT_EQ(seen.ids(), (events{"picture:0+", "picture:0-"}));
}

TEST_F(mouse_stage, a_transparent_pixel_passes_the_click_to_the_box_below) {
    press({135, 105}); // the picture's transparent corner, over the red box
    release({135, 105});
    EXPECT_EQ(seen.ids(), (events{"red:3+", "red:4+"}));
    move({145, 115}); // the opaque part of the picture
    seen.clear();
    press({145, 115});
    release({145, 115});
    EXPECT_EQ(seen.ids(), (events{"picture:3+", "picture:4+"}));
    // The world position of the event: the picture's bottom-left is world
    // (80, 60) and the pointer is 15 pixels right and 65 up from it.
    EXPECT_FLOAT_EQ(seen.mouse[0].local_x, 15.f);
    EXPECT_FLOAT_EQ(seen.mouse[0].local_y, 65.f);
    EXPECT_EQ(seen.mouse[0].x, 145);
}

TEST_F(mouse_stage, a_double_click_never_reaches_a_box_and_a_lone_button_up_reaches_nobody) {
    press({100, 80});
    release({100, 80});
    w::headless::mouse_down({100, 80}); // within the double-click time
    pump();
    release({100, 80});
    EXPECT_EQ(seen.ids(), (events{"red:3+", "red:4+"}));
}

TEST_F(mouse_stage, a_wheel_turn_is_followed_by_its_end) {
    w::headless::wheel({150, 120}, 240);
    pump();
    ASSERT_EQ(seen.mouse.size(), 2u);
    EXPECT_EQ(seen.mouse[0].id, "picture");
    EXPECT_EQ(seen.mouse[0].action, 5);
    EXPECT_EQ(seen.mouse[0].button, 3);
    EXPECT_EQ(seen.mouse[0].wheel, -2);
    EXPECT_EQ(seen.mouse[1].action, 6);
}

TEST_F(mouse_stage, a_press_captures_and_raises_only_for_the_left_button) {
    w::hwnd group = window_of("group");
    // Another program's window on top of ours.
    w::hwnd other = w::create_window_ex(0, "NotusGenericWindowClass", "", w::ws_popup, 0, 0, 10, 10,
                                        nullptr, nullptr, nullptr, nullptr);
    w::bring_window_to_top(other);
    auto above = [&] {
        auto z = w::top_level_windows();
        return std::find(z.begin(), z.end(), group) < std::find(z.begin(), z.end(), other);
    };
    ASSERT_FALSE(above());

    // A right press over the red box captures without raising.
    w::post_message(group, w::wm_rbuttondown, 0, w::make_lparam(30, 20));
    pump();
    EXPECT_EQ(w::get_capture(), group);
    EXPECT_FALSE(above());
    w::post_message(group, w::wm_rbuttonup, 0, w::make_lparam(30, 20));
    pump();
    EXPECT_EQ(w::get_capture(), group); // the pointer is still over a box that takes it

    // Off every box: the capture is given up.
    move({700, 700});
    EXPECT_EQ(w::get_capture(), nullptr);

    // A left press captures and raises.
    w::post_message(group, w::wm_lbuttondown, 0, w::make_lparam(30, 20));
    pump();
    EXPECT_EQ(w::get_capture(), group);
    EXPECT_TRUE(above());
    EXPECT_EQ(seen.ids(), (events{"red:3+", "red:4+", "red:0-", "red:3+"}));
    w::destroy_window(other);
}

TEST_F(mouse_stage, close_minimise_and_restore_reach_the_root_box) {
    w::hwnd main = window_of("$$root");
    w::hwnd pop = window_of("pop");
    w::send_message(main, w::wm_syscommand, w::sc_minimize, 0);
    EXPECT_TRUE(w::is_iconic(main));
    w::send_message(main, w::wm_syscommand, w::sc_restore, 0);
    EXPECT_FALSE(w::is_iconic(main));
    w::send_message(main, w::wm_syscommand, w::sc_maximize, 0);
    w::send_message(pop, w::wm_syscommand, w::sc_close, 0); // any view reports to the root box
    EXPECT_TRUE(w::is_window(pop));
    EXPECT_FALSE(w::is_zoomed(main));
    ASSERT_EQ(seen.states.size(), 3u);
    EXPECT_EQ(seen.states[0].state, 3);
    EXPECT_EQ(seen.states[1].state, 4);
    EXPECT_EQ(seen.states[2].state, 2);
    EXPECT_EQ(seen.states[0].id, "$$root");
}

TEST_F(mouse_stage, the_mouse_observer_sees_what_boxes_took) {
    std::vector<std::string> observed;
    set_mouse_observer(*layout, [&](const mouse_event& e) { observed.push_back(e.id); });
    press({100, 80});
    release({100, 80});
    EXPECT_EQ(observed, (std::vector<std::string>{"red", "red"}));
    set_mouse_observer(*layout, nullptr);
    press({100, 80});
    EXPECT_EQ(observed.size(), 2u);
}

TEST_F(mouse_stage, a_wheel_outside_the_pressed_box_clears_its_state) {
    press({100, 80}); // red pressed
    w::headless::wheel({200, 150}, -120);
    pump();
    release({200, 150});
    EXPECT_EQ(seen.ids(), (events{"red:3+", "picture:5+", "picture:6+"}));
    EXPECT_EQ(seen.mouse[1].wheel, 1);
    EXPECT_EQ(prim("red")->mouse_state, 0u);
}

TEST_F(stage, a_press_on_a_pass_through_box_also_reaches_the_trapping_box_below) {
    auto root = scene();
    auto* group = find_element(root.get(), "group");
    auto glass = make_box<color_box>(place(10, 100, 30, 30), green); // over the red box
    group->add_child("glass", glass);
    auto flat = make_box<color_box>(place(150, 0, 0, 20), green); // no width at all
    group->add_child("flat", flat);
    watch(glass, false);
    watch(ref<color_box>(static_cast<color_box*>(find_element(root.get(), "red"))));
    watch(flat);
    install(root);
    seen.clear();

    press({95, 100});
    EXPECT_EQ(seen.ids(), (std::vector<std::string>{"glass:3+", "red:3+"}));
    EXPECT_EQ(prim("glass")->mouse_state & primitive_base::mouse_pressed,
              primitive_base::mouse_pressed);
    EXPECT_EQ(prim("red")->mouse_state & primitive_base::mouse_pressed,
              primitive_base::mouse_pressed);
    release({95, 100});

    seen.clear();
    press({220, 215}); // where the zero-width box lies
    release({220, 215});
    for (const auto& m : seen.mouse)
        EXPECT_NE(m.id, "flat");
}

// A size grip as the skin makes it: a group box with a window of its own,
// under a picture (`look_id`) with a window of its own that passes the mouse
// on to it.
class grip_stage : public stage {
protected:
    ref<base_layer> tree(const char* look_id) {
        auto root = scene();
        auto grip = make_box<group_box>(place(230, 10, 60, 60), false);
        grip->attributes.force_window = true;
        grip->attributes.crop = false;
        auto look = make_box<color_box>(place(0, 0, 60, 60), green);
        look->attributes.force_window = true;
        grip->add_child(look_id, look);
        root->add_child("grip", grip);
        watch(grip);
        watch(look, false);
        return root;
    }
    // What the grip heard so far.
    events grip_events() {
        events out;
        for (const auto& id : seen.ids())
            if (id.rfind("grip:", 0) == 0)
                out.push_back(id);
        return out;
    }
};

// A box with a window of its own pressed through the window of a child that
// passes the mouse on (the size grip under its picture): the window that got
// the press takes the capture, so the drag's moves and its release reach the
// pressed box wherever the pointer goes, outside every window too.
TEST_F(grip_stage, a_box_pressed_through_a_childs_window_keeps_the_drag) {
    install(tree("look"));
    ASSERT_TRUE(window_of("grip") && window_of("look"));
    ASSERT_NE(window_of("grip"), window_of("look"));
    seen.clear();

    press({300, 200});
    EXPECT_NE(w::get_capture(), nullptr);
    move({700, 700});
    release({700, 700});
    EXPECT_EQ(grip_events(), (events{"grip:3+", "grip:0-", "grip:4-"}));
    EXPECT_EQ(w::get_capture(), nullptr);
}

// The pressed grip's look changes while its drag goes on (the tree is built
// again with another picture under the grip) on a busy program: the pointer
// already left every window, and the window that took the press goes with
// the old picture before the move is handled. The drag's moves and its
// release still reach the grip.
TEST_F(grip_stage, a_drag_goes_on_when_the_window_that_took_its_press_goes) {
    install(tree("look"));
    seen.clear();

    press({300, 200});
    ASSERT_EQ(w::get_capture(), window_of("look"));
    w::headless::mouse_move({700, 700}); // queued behind the new tree
    install(tree("hot"));
    ASSERT_EQ(prim("look"), nullptr);
    // As the program's loop takes it: a mouse message goes to the window
    // holding the capture as it is taken.
    for (w::msg m; w::peek_message(&m, nullptr, 0, 0, w::pm_remove);)
        notus::impl::process_message(m);
    move({710, 705});
    release({710, 705});
    EXPECT_EQ(grip_events(), (events{"grip:3+", "grip:0-", "grip:0-", "grip:4-"}));
    EXPECT_EQ(prim("grip")->mouse_state & primitive_base::mouse_pressed, 0u);
    EXPECT_EQ(w::get_capture(), nullptr);
}

// A press no box takes reaches the mouse observer with the box shown under
// the pointer: an empty virtual group laid over it draws nothing and is not
// that box.
TEST_F(stage, an_untaken_press_names_the_shown_box_not_an_empty_virtual_group_over_it) {
    auto root = scene();
    auto* group = find_element(root.get(), "group");
    auto glass = make_box<color_box>(place(10, 100, 30, 30), green); // over the red box
    group->add_child("glass", glass);
    root->add_child("empty", make_box<group_box>(place(0, 0, 300, 200), true));
    watch(glass, false); // passes the press on; nothing below takes it
    install(root);
    std::vector<std::string> observed;
    set_mouse_observer(*layout, [&](const mouse_event& e) { observed.push_back(e.id); });
    press({95, 100});
    release({95, 100});
    set_mouse_observer(*layout, nullptr);
    EXPECT_EQ(observed, (std::vector<std::string>{"glass"}));
}

// A page wider than the group that shows it: the group's bitmap cuts the
// page at the group's edge, so the paper beside the group takes the clicks
// there; a box with a window of its own is not cut by the group.
TEST_F(stage, a_group_cuts_the_mouse_of_children_that_stick_out) {
    auto root = make_box<base_layer>(place(0, 0, 400, 200), fixed(picture(400, 200, backdrop)),
                                     shared_color(), false, false, "Quarlo");
    auto paper = make_box<color_box>(place(0, 0, 400, 200), green);
    auto group = make_box<group_box>(place(0, 0, 100, 100), false);
    auto wide = make_box<color_box>(place(0, 0, 300, 100), red);
    wide->attributes.crop = false;
    auto pop = make_box<color_box>(place(250, 50, 50, 50), yellow);
    pop->attributes.crop = false;
    pop->attributes.force_window = true;
    group->add_child("wide", wide);
    group->add_child("pop", pop);
    root->add_child("paper", paper);
    root->add_child("group", group);
    watch(paper);
    watch(wide);
    watch(pop);
    install(root);
    seen.clear();

    const struct {
        w::point at;
        const char* taker;
    } cases[] = {
        {{50, 150}, "wide"},   // on the group: the page
        {{150, 150}, "paper"}, // right of the group, over the cut-away page
        {{275, 125}, "pop"},   // a window of its own, outside the group
    };
    for (const auto& c : cases) {
        seen.clear();
        press(c.at);
        release(c.at);
        // The box left by the previous click hears of it with `inside` false.
        events over;
        for (const auto& id : seen.ids())
            if (id.back() == '+')
                over.push_back(id);
        std::string s = c.taker;
        EXPECT_EQ(over, (events{s + ":3+", s + ":4+"})) << c.at.x;
    }
}

// The tree is replaced while the pointer stands still over a box (a screen
// closed, a sign-in done, a new box shown): the box now under the pointer
// hears it is there without a move, and the next press and release at that
// point reach it.
TEST_F(stage, a_new_tree_under_a_still_pointer_takes_the_next_click) {
    struct step {
        const char* name;
        bool screen_before; // the pointer was over a screen that closes
        bool box_after;     // a new box comes under the pointer
        events hover;
        events click;
    };
    const step steps[] = {
        {"a screen over them closed", true, false, {"red:0+"}, {"red:3+", "red:4+"}},
        {"a box came under the pointer", false, true, {"new:0+", "red:0-"}, {"new:3+", "new:4+"}},
    };
    auto add_box = [this](ref<base_layer>& root, const char* id, bool window) {
        auto b = make_box<color_box>(place(0, 0, 300, 200), green);
        b->attributes.force_window = window;
        watch(b);
        root->add_child(id, b);
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        auto root = scene();
        watch(ref<color_box>(static_cast<color_box*>(find_element(root.get(), "red"))));
        if (s.screen_before)
            add_box(root, "screen", true);
        install(root);
        move({100, 80});
        if (s.screen_before) { // its close button
            press({100, 80});
            release({100, 80});
        }
        seen.clear();

        auto next = scene();
        watch(ref<color_box>(static_cast<color_box*>(find_element(next.get(), "red"))));
        if (s.box_after)
            add_box(next, "new", false);
        install(next);
        pump();
        EXPECT_EQ(seen.ids(), s.hover); // its over look shows
        seen.clear();
        press({100, 80});
        release({100, 80});
        EXPECT_EQ(seen.ids(), s.click);
        install(scene());
        move({700, 700});
        seen.clear();
    }
}
