// Buttons: the looks of each state, the state machine of the pointer, and
// the labeled button's mouse surface.
#include "layout/controls/button.h"
#include "layout/controls/tests/controls_fixture.h"

namespace {

using namespace controls_test;
using bat::bc::button;

// Turns states into words so that a whole run can be compared as one string; a value outside the
// three shows up as "?" and fails the comparison.
const char* state_name(int s) {
    switch (s) {
    case button::up:
        return "up";
    case button::down:
        return "down";
    case button::mouseover:
        return "over";
    default:
        return "?";
    }
}

class buttons : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        load();
    }
    // Without with_click the callback stays an empty std::function, the case of a button that has
    // nothing to call.
    std::unique_ptr<button> make(const std::string& id, bool with_click = true) {
        std::function<void()> click;
        if (with_click)
            click = [this] { ++clicks; };
        return std::make_unique<button>(*owner, updater(), click, false, box(id));
    }
    // Which looks are shown, as "up", "down" or "over" joined by "+".
    std::string looks(const std::string& id) {
        // Looks that the box lacks are skipped, and two shown at once would give "up+down", so
        // comparing with a single word also proves that the others are hidden.
        std::string out;
        for (const char* look : {"up", "down", "mouseover"})
            if (auto b = box(box(id), look); b && visible(b) == "yes")
                out += std::string(out.empty() ? "" : "+") + (look[0] == 'm' ? "over" : look);
        return out;
    }
    int clicks = 0;
};

// One run of the state machine on a fresh button. The states string holds one word for each event,
// in order, so a wrong step in the middle fails even if the last state is right.
struct event_row {
    const char* name;
    bool keep_pressed;
    std::vector<pui::mouse_event> events;
    const char* states; // after each event
    int clicks;
};

TEST_F(buttons, StateMachine) {
    // The arguments of mouse() are the action, the button (2 is the right one) and whether the
    // pointer is inside. The names ending in "_out" and right_move are events off the button.
    const pui::mouse_event down_in = mouse(press), up_in = mouse(release),
                           up_out = mouse(release, 0, false), move_in = mouse(move),
                           move_out = mouse(move, 0, false), right_down = mouse(press, 2),
                           right_up = mouse(release, 2), right_move = mouse(move, 2, false),
                           twice = mouse(double_click), wheel = mouse(6, 3);
    // In the first two rows the events are equal and keep_pressed decides. When set, the press
    // survives the trip outside and the release clicks; when not, leaving cancels the press, so
    // the later release inside shows "over" without a click. In the double click row the extra
    // event counts as a click of its own and leaves the button up.
    const event_row rows[] = {
        {"held while the pointer leaves and returns",
         true,
         {down_in, move_out, move_in, up_in},
         "down down down over",
         1},
        {"a press without keep_pressed ends when the pointer leaves",
         false,
         {down_in, move_out, move_in, up_in},
         "down up over over",
         0},
        {"released off the button", true, {down_in, up_out}, "down up", 0},
        {"the right button changes nothing, its moves count",
         true,
         {move_in, right_down, right_up, right_move},
         "over over over up",
         0},
        {"a double click is a second click", true, {down_in, up_in, twice}, "down over up", 2},
        {"the wheel changes nothing", true, {move_in, wheel}, "over over", 0},
    };
    for (const event_row& r : rows) {
        SCOPED_TRACE(r.name);
        clicks = 0;
        auto b = make("ok");
        // Set after construction and before the first event, since it is read while the events are
        // handled.
        b->keep_pressed = r.keep_pressed;
        std::string states;
        for (const auto& e : r.events) {
            fire(b->node, e);
            // Read after fire has returned, so the word is the state the event led to.
            states += std::string(states.empty() ? "" : " ") + state_name(b->state);
        }
        EXPECT_EQ(states, r.states);
        EXPECT_EQ(clicks, r.clicks);
    }
}

TEST_F(buttons, LooksFollowTheState) {
    auto b = make("ok");
    EXPECT_EQ(looks("ok"), "up");
    EXPECT_EQ(visible(box("ok")), "yes");
    fire(b->node, mouse(move));
    EXPECT_EQ(looks("ok"), "over");
    fire(b->node, mouse(press));
    EXPECT_EQ(looks("ok"), "down");

    // A button with only "up" shows it in every state.
    auto plain = make("plain");
    // The state still runs through over, down and over; the looks fall back to "up" since there is
    // no other box to show.
    for (const auto& e : {mouse(move), mouse(press), mouse(release)}) {
        fire(plain->node, e);
        EXPECT_EQ(looks("plain"), "up") << state_name(plain->state);
    }
}

TEST_F(buttons, ResetAsksForAnUpdateOnlyWhenItChangesTheState) {
    auto b = make("ok");
    // Construction may ask for updates of its own, so the test compares with a count taken here
    // and not with 0.
    const int at_start = updates_of(box("ok"));
    // The button is already up: nothing changes and no update may be asked for.
    b->reset();
    EXPECT_EQ(updates_of(box("ok")), at_start);
    fire(b->node, mouse(move));
    const int hovered = updates_of(box("ok"));
    b->reset();
    EXPECT_EQ(b->state, button::up);
    EXPECT_EQ(looks("ok"), "up");
    // Exactly one more: going from over to up is a single change of looks.
    EXPECT_EQ(updates_of(box("ok")), hovered + 1);
}

TEST_F(buttons, EmptyClickCallbackIsNeverPostedButTheLooksChange) {
    auto b = make("ok", false);
    // Calling an empty std::function throws, so it must not reach the queue. The events go
    // straight to on_mouse and the queue is looked at afterwards: a posted click would still be
    // waiting there.
    b->on_mouse(mouse(press));
    b->on_mouse(mouse(release));
    EXPECT_EQ(b->queue->items.size(), 0u);
    EXPECT_EQ(looks("ok"), "over");
}

TEST_F(buttons, ClickRunsAfterTheEventThatMadeIt) {
    auto b = make("ok");
    // No state the test expects, so a click that did not run is told apart from one that ran.
    int state_at_click = -1;
    b->on_click = [&] { state_at_click = b->state; };
    fire(b->node, mouse(press));
    fire(b->node, mouse(release));
    // The click is queued and runs once the release has been handled. It therefore sees the state
    // after the release; called directly from the handler, it could still have seen the button
    // down.
    EXPECT_EQ(state_at_click, button::mouseover);

    // A destroyed button's relay drops the events it still gets.
    auto relay = std::get<bat::node_state::mouse_slot>(b->node->tag.callbacks);
    b.reset();
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(box("ok")->tag.callbacks));
    relay(mouse(press));
    serve();
}

TEST_F(buttons, LabeledButtonSurfaceByTrapMouse) {
    int clicks_seen = 0;
    auto click = [&] { ++clicks_seen; };
    // "Yes" is not "yes": the whole labeled button is the surface.
    bat::bc::labeled_button loose(*owner, updater(), click, "<p>Go</p>", box("labeled"));
    // In this case the outer box takes the mouse: the inner button has no slot of its own and is
    // passive, yet the click on the outer box still counts.
    auto loose_button = box(box("labeled"), "button");
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(loose_button->tag.callbacks));
    EXPECT_TRUE(loose.inner->passive);
    fire(box("labeled"), mouse(press));
    fire(box("labeled"), mouse(release));
    EXPECT_EQ(clicks_seen, 1);
    EXPECT_EQ(*box(box("labeled"), "label")->tag.html, "<p>Go</p>");

    // Here the trap is on and the roles are swapped: the inner button listens and the outer box
    // has no slot. The counter is shared with the first button, so its next value is 2.
    bat::bc::labeled_button strict(*owner, updater(), click, "", box("labeled_trap"));
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(box("labeled_trap")->tag.callbacks));
    EXPECT_FALSE(strict.inner->passive);
    fire(box(box("labeled_trap"), "button"), mouse(press));
    fire(box(box("labeled_trap"), "button"), mouse(release));
    EXPECT_EQ(clicks_seen, 2);
    // The queue is named after the path of ids down to the inner button, not after the labeled
    // button.
    EXPECT_EQ(strict.inner->queue->name, "frame/labeled_trap/button");
}

TEST_F(buttons, ButtonsMadeUnderAHoldAskForOneUpdateOfTheBoxHoldingThem) {
    // The hold stands between the buttons and the real updater: until release, requests are just
    // remembered, so building many controls costs one update of the box around them.
    bat::bc::update_hold hold(updater());
    auto ok = std::make_unique<button>(*owner, hold.updater(), nullptr, false, box("ok"));
    auto plain = std::make_unique<button>(*owner, hold.updater(), nullptr, false, box("plain"));
    EXPECT_TRUE(updated.empty());
    hold.release(document);
    EXPECT_EQ(updated, std::vector<layout_pointer>{document});
    // Released, the buttons' updates pass straight on; a second release
    // has nothing to pass.
    ok->update();
    hold.release(document);
    EXPECT_EQ(updated, (std::vector<layout_pointer>{document, ok->node}));

    updated.clear();
    // Nothing was asked for under this hold, so its release must not invent an update.
    bat::bc::update_hold idle(updater());
    idle.release(document);
    EXPECT_TRUE(updated.empty());
}

} // namespace
