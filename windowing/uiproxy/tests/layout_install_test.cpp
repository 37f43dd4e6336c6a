// Installing box trees through the UI proxy, mouse traps and deleting the
// layout.
#include "windowing/uiproxy/tests/uiproxy_fixture.h"

using namespace uiproxy_test;

namespace {

using install_stage = stage;

// Nothing runs between the three updates, because posted calls wait for run_ui. When the single
// call executes, all three trees have been handed over, and the last one has to win.
TEST_F(install_stage, three_quick_updates_install_only_the_newest_tree_once) {
    auto third = screen_tree({"third"});
    proxy.update_layout(screen_tree({"first"}), unit_scale());
    proxy.update_layout(screen_tree({"second"}), unit_scale());
    proxy.update_layout(third, unit_scale());
    EXPECT_EQ(calls.calls.size(), 1u) << "later updates join the call already posted";

    // The frame goes on changing its own tree; the installed copy is private.
    third->add_child("added later", make_box<color_box>(place(100, 100, 10, 10), red));

    run_ui();
    ASSERT_TRUE(proxy.layout);
    EXPECT_TRUE(installed("third"));
    EXPECT_FALSE(installed("first"));
    EXPECT_FALSE(installed("second"));
    EXPECT_FALSE(installed("added later"));
    // The root is compared by address as well as by content: the installed element has to be
    // another object than the one the frame still holds.
    EXPECT_NE(element_of(proxy.root), third.get());
    // The installation has to use up what was waiting, so that the next update starts from an
    // empty state and posts a call of its own, as the next test expects.
    EXPECT_TRUE(proxy.pending.lock()->empty());
}

// A second tree replaces the boxes inside the layout that exists, so the layout pointer taken
// after the first installation must still match after the second.
TEST_F(install_stage, an_update_after_an_installation_posts_a_new_call_into_the_same_layout) {
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    auto first_layout = proxy.layout;
    proxy.update_layout(screen_tree({"b"}), unit_scale());
    // The first call left the queue in run_ui, so the one counted here belongs to the second
    // update.
    EXPECT_EQ(calls.calls.size(), 1u);
    run_ui();
    EXPECT_EQ(proxy.layout, first_layout);
    EXPECT_TRUE(installed("b"));
    EXPECT_FALSE(installed("a"));
}

// The empty function takes the only place in the queue, so the call that update_layout posts is
// refused. If the proxy went on believing that a call was under way, later updates would join it
// and wait forever.
TEST_F(install_stage, an_installation_call_lost_to_a_full_queue_does_not_freeze_later_updates) {
    calls.capacity = 1;
    ASSERT_TRUE(calls.push([] {})); // the UI call queue is full
    proxy.update_layout(screen_tree({"lost"}), unit_scale());
    // This runs just the filler, which also frees the place that the next update needs.
    run_ui();
    EXPECT_FALSE(proxy.layout) << "the call was dropped, nothing installed it";

    proxy.update_layout(screen_tree({"next"}), unit_scale());
    EXPECT_EQ(calls.calls.size(), 1u) << "the next update posts again";
    run_ui();
    EXPECT_TRUE(installed("next"));
    EXPECT_FALSE(installed("lost"));
}

// With no target there is nowhere to post the installation call. The early update must not leave
// the proxy waiting for a call that was never queued, or the late one would post nothing.
TEST_F(install_stage, updates_without_a_tool_window_are_dropped_and_later_ones_still_arrive) {
    set_ui_call_target(nullptr);
    proxy.update_layout(screen_tree({"early"}), unit_scale());
    set_ui_call_target(&target);
    proxy.update_layout(screen_tree({"late"}), unit_scale());
    run_ui();
    EXPECT_TRUE(installed("late"));
}

TEST_F(install_stage, delete_layout_drops_pending_updates_and_keeps_the_style_sheet) {
    proxy.set_style_sheet("body{color:red}");
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    ASSERT_TRUE(proxy.layout);
    EXPECT_EQ(proxy.layout->style_sheet, "body{color:red}");

    // The deletion is asked for while the installation of "b" is still queued. After both have
    // run, "b" must not have brought the layout back.
    proxy.update_layout(screen_tree({"b"}), unit_scale()); // posted, not yet run
    proxy.delete_layout();
    run_ui();
    EXPECT_FALSE(proxy.layout);
    EXPECT_TRUE(box_empty(proxy.root));
    EXPECT_TRUE(proxy.pending.lock()->empty());

    // The sheet was set once, before the first layout. The layout made for "c" is a new object, so
    // its sheet can only come from what the proxy kept.
    proxy.update_layout(screen_tree({"c"}), unit_scale());
    run_ui();
    ASSERT_TRUE(proxy.layout);
    EXPECT_EQ(proxy.layout->style_sheet, "body{color:red}");
    EXPECT_TRUE(installed("c"));
}

// Here the sheet comes after the installation, the reverse of the order above, so it has to be
// passed on to a layout already in use, without another update_layout.
TEST_F(install_stage, a_style_sheet_reaches_the_existing_layout) {
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    proxy.set_style_sheet("p{}");
    run_ui();
    EXPECT_EQ(proxy.layout->style_sheet, "p{}");
}

// Two popups, each trapping the mouse through a relay to its own queue.
struct trap_stage : stage {
    void SetUp() override {
        stage::SetUp();
        older_queue = std::make_unique<tb::aqueue>("older");
        newer_queue = std::make_unique<tb::aqueue>("newer");
    }
    // The handler holds its own copy of the name and runs when the given queue is processed, not
    // when the mouse event is raised.
    bat::uiproxy::mouse_trap_item trap(tb::aqueue& q, const std::string& name) {
        auto handler = [this, name](const pui::mouse_event& e) {
            heard.push_back(name + ":" + e.id);
        };
        return {bat::uiproxy::relay_mouse_event(q.get_reference(), handler), name, nullptr};
    }
    // A mouse event handled by some box of the layout.
    void handled(const std::string& id) {
        // A failed ASSERT leaves just this helper, not the test that called it, but it does keep
        // the missing observer from being called below.
        ASSERT_TRUE(proxy.layout->mouse_observer) << "no observer set";
        pui::mouse_event e;
        e.id = id;
        proxy.layout->mouse_observer(e);
        // Both queues are drained, so an event that reached the wrong popup would also show up in
        // heard.
        older_queue->process(nullptr);
        newer_queue->process(nullptr);
    }
    std::unique_ptr<tb::aqueue> older_queue;
    std::unique_ptr<tb::aqueue> newer_queue;
    std::vector<std::string> heard;
};

// Of the traps registered, the newest alone hears an event. Taking it away hands the mouse back to
// the one below, and taking the last one away removes the observer from the layout.
TEST_F(trap_stage, stacked_popups_hear_the_mouse_newest_first) {
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    EXPECT_FALSE(proxy.layout->mouse_observer);
    proxy.post_register_mouse_trap(trap(*older_queue, "menu"));
    proxy.post_register_mouse_trap(trap(*newer_queue, "submenu"));
    run_ui();

    handled("a");
    EXPECT_EQ(heard, (std::vector<std::string>{"submenu:a"}));
    proxy.post_unregister_mouse_trap("submenu");
    run_ui();
    handled("b");
    // heard is not cleared between events, so the first entry is still there and "menu:b" is the
    // one addition.
    EXPECT_EQ(heard, (std::vector<std::string>{"submenu:a", "menu:b"}));
    proxy.post_unregister_mouse_trap("menu");
    run_ui();
    EXPECT_FALSE(proxy.layout->mouse_observer);
}

// Two traps under one name are told apart by age: one removal takes one entry, the older, and the
// newer goes on hearing the mouse.
TEST_F(trap_stage, removing_a_shared_name_removes_the_older_trap_only) {
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    proxy.register_mouse_trap(trap(*older_queue, "popup"));
    proxy.register_mouse_trap(trap(*newer_queue, "popup"));
    proxy.unregister_mouse_trap("popup");
    ASSERT_EQ(proxy.mouse_traps.size(), 1u);
    // The queues are not processed here. The relayed call stays in the queue of the trap that was
    // chosen, and the item counts of 1 and 0 show which one that was.
    proxy.on_trapped_mouse(pui::mouse_event{});
    EXPECT_EQ(newer_queue->items.size(), 1u);
    EXPECT_EQ(older_queue->items.size(), 0u);
}

// At registration there is no layout to carry an observer, so installing the first tree has to
// attach it for the traps already known.
TEST_F(trap_stage, traps_registered_before_the_layout_exists_get_the_clicks_once_it_does) {
    proxy.register_mouse_trap(trap(*older_queue, "menu"));
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    handled("a");
    EXPECT_EQ(heard, (std::vector<std::string>{"menu:a"}));
}

// The list of traps belongs to the proxy and not to the layout, so a trap registered once is heard
// again in the next layout without being registered anew.
TEST_F(trap_stage, traps_survive_a_deleted_layout_and_a_closing_popup_during_exit_touches_nothing) {
    proxy.update_layout(screen_tree({"a"}), unit_scale());
    run_ui();
    proxy.register_mouse_trap(trap(*older_queue, "menu"));
    proxy.delete_layout_();
    proxy.on_trapped_mouse(pui::mouse_event{}); // no layout: nobody hears it
    EXPECT_EQ(older_queue->items.size(), 0u);
    proxy.unregister_mouse_trap("unknown");
    EXPECT_EQ(proxy.mouse_traps.size(), 1u);

    proxy.update_layout(screen_tree({"b"}), unit_scale());
    run_ui();
    handled("b");
    EXPECT_EQ(heard, (std::vector<std::string>{"menu:b"}));
    proxy.delete_layout_();
    // This is the last trap, whose removal would otherwise clear the layout's observer. With the
    // layout already deleted, the trap must still leave the list.
    proxy.unregister_mouse_trap("menu");
    EXPECT_TRUE(proxy.mouse_traps.empty());
}

} // namespace
