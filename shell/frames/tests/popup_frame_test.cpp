#include "shell/frames/popup_frame.h"
#include "shell/frames/tests/popup_stage.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using frames_test::main_layout;
using jj::xml::layout_pointer;
using vqm::frame::popup;

// The anchor sheet with a grey square in the corner that takes the mouse,
// and a bar under the anchor that takes it too, over a button of its own
// that lets it pass (as a title bar over its buttons).
const std::string boxes = frames_test::anchor_sheet(
    "<box id=\"other\" type=\"color\" color=\"#808080\"><trap_mouse>yes</trap_mouse><corners>"
    "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
    "<point name=\"top-right\"><x units=\"abs\">10</x><y units=\"abs\">10</y></point>"
    "</corners></box>"
    "<box id=\"bar\" type=\"color\" color=\"#404040\"><trap_mouse>yes</trap_mouse><corners>"
    "<point name=\"bottom-left\"><x units=\"abs\">100</x><y units=\"abs\">0</y></point>"
    "<point name=\"top-right\"><x units=\"abs\">200</x><y units=\"abs\">10</y></point>"
    "</corners><content><box id=\"button\" type=\"color\" color=\"#C0C0C0\"><corners>"
    "<point name=\"bottom-left\"><x units=\"abs\">40</x><y units=\"abs\">0</y></point>"
    "<point name=\"top-right\"><x units=\"abs\">60</x><y units=\"abs\">10</y></point>"
    "</corners></box></content></box>");

// The definitions: "pop", a body of 80 x 40 pixels whose x is an
// expression; "tall", a body of 80 x 300; "own", as "pop" with an element
// of an id of its own; "flat", a body of no height; "bare", a body without
// corners.
std::string definition(const std::string& id, const std::string& corners,
                       const std::string& face = "face") {
    return "<box id=\"_" + id +
           "\" type=\"p\"><corners>"
           "<point name=\"bottom-left\"><x>0</x><y>0</y></point>"
           "<point name=\"top-right\"><x>1</x><y>1</y></point></corners><content>"
           "<box id=\"body\" type=\"p\">" +
           corners + "<content><box id=\"" + face +
           "\" type=\"color\" color=\"#FFFFFF\"/></content></box>"
           "</content></box>";
}

std::string self_sized(const char* height) {
    return std::string("<corners><point name=\"bottom-left\"><x><exp>5+5</exp></x>"
                       "<y units=\"abs\">0</y></point><point name=\"top-right\">"
                       "<x ref=\"self\" units=\"px\">80</x><y ref=\"self\" units=\"px\">") +
           height + "</y></point></corners>";
}

const std::string definitions =
    definition("pop", self_sized("40")) + definition("tall", self_sized("300")) +
    definition("own", self_sized("40"), "#face") +
    definition("flat", "<corners><point name=\"bottom-left\"><x units=\"abs\">50</x>"
                       "<y units=\"abs\">50</y></point><point name=\"top-right\">"
                       "<x units=\"abs\">130</x><y units=\"abs\">50</y></point></corners>") +
    definition("bare", "");

struct popup_frame : frames_test::popup_stage {
    void SetUp() override {
        popup_stage::SetUp();
        use_layout(main_layout(boxes, definitions));
    }

    std::shared_ptr<popup> make(const std::string& name, const std::string& def = "pop") {
        return std::make_shared<popup>(&window, central, name, def, window.layout, box("anchor"),
                                       window.redraw(), nullptr,
                                       [this, name] { outside.push_back(name); });
    }
    // The written bottom-left corner of the popup's body.
    std::string corner(const std::shared_ptr<popup>& p, const char* axis) {
        const auto body = bat::bc::find_box(p->element, "body");
        const auto point =
            bat::bc::find_element(body, bat::bc::bcf_name("point"), "name", "bottom-left");
        const auto coord = point ? point->find_child(bat::bc::bcf_name(axis)) : nullptr;
        return coord ? coord->text() : "?";
    }
    pui::mouse_event press(const std::string& id, int action = bat::bc::mouse::act_down) {
        pui::mouse_event e;
        e.id = id;
        e.action = action;
        return e;
    }

    std::vector<std::string> outside;
};

TEST_F(popup_frame, PlacementKeepsTheBodyOnTheScreenAndInTheAnchor) {
    // The screen is 400 x 277 pixels below the caption; the anchor's origin
    // is at (20, 20) and it is 360 x 260; one unit is a pixel.
    struct row {
        const char* what;
        const char* def;
        pui::world_point at;
        const char* x;
        const char* y;
    };
    const std::vector<row> rows = {
        {"right of and below the point", "pop", {100, 200}, "100", "160"},
        {"left of a point near the right edge", "pop", {330, 200}, "250", "160"},
        {"above a point near the bottom edge", "pop", {100, 42}, "100", "42"},
        {"taller than the anchor, down from its upper half", "tall", {100, 200}, "100", "-100"},
        {"taller than the anchor, up from its lower half", "tall", {100, 100}, "100", "100"},
        {"pushed down to end at the anchor's top", "pop", {100, 280}, "100", "220"},
        {"a point below the anchor gives 0", "pop", {100, -10}, "100", "0"},
        {"never left of the anchor", "pop", {-30, 200}, "0", "160"},
        {"a body of no height stays at the point", "flat", {330, 200}, "330", "200"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto p = make("p", r.def);
        p->show("/sheet/anchor", r.at);
        EXPECT_FALSE(bat::bc::is_visible(p->element)); // until placed
        drain();
        EXPECT_EQ(corner(p, "x"), r.x);
        EXPECT_EQ(corner(p, "y"), r.y);
        EXPECT_TRUE(bat::bc::is_visible(p->element));
    }

    // An expression is replaced by the number, still in layout units.
    auto p = make("p");
    p->show("/sheet/anchor", {100, 200});
    drain();
    const auto x =
        bat::bc::find_corner_coord("bottom-left", "x", bat::bc::find_box(p->element, "body"));
    EXPECT_FALSE(x->find_child(bat::bc::bcf_name("exp")));
    EXPECT_EQ(bat::bc::get_attribute_or(x, "units", ""), "abs");
    EXPECT_EQ(window.record.valid, true);
    EXPECT_FLOAT_EQ(pui::get_world_params(window.record.root_box,
                                          pui::find_element(pui::element_of(window.record.root_box),
                                                            "/sheet/anchor/p/body"))
                        .x,
                    120);
}

TEST_F(popup_frame, APopupThatCannotBePlacedStaysHidden) {
    // Before the main window is composed: no error escapes to the thread's
    // fatal handler, the popup stays hidden and the fault is logged.
    window.composed = false;
    auto early = make("early");
    early->show("/sheet/anchor", {100, 200});
    EXPECT_NO_THROW(drain());
    EXPECT_FALSE(bat::bc::is_visible(early->element));
    EXPECT_NE(log().find("ERROR  : quarlo:vqm::frame::popup::position_: bad model, id=early"),
              std::string::npos);

    // Composed, but without the anchor in the tree: hidden too.
    window.composed = true;
    early->show("/sheet/nowhere", {100, 200});
    drain();
    EXPECT_FALSE(bat::bc::is_visible(early->element));

    // A body without a bottom-left point is shown where the layout has it.
    auto bare = make("bare", "bare");
    bare->show("/sheet/anchor", {100, 200});
    drain();
    EXPECT_TRUE(bat::bc::is_visible(bare->element));
    EXPECT_NE(log().find("vqm::frame::popup::position_:bottom-left not found id=bare"),
              std::string::npos);
}

TEST_F(popup_frame, OnlyPressesOutsideThePopupAndItsAnchorCount) {
    namespace m = bat::bc::mouse;
    auto p = make("p", "own");
    p->anchor_node = box("other");
    p->show("/sheet/anchor", {100, 200});
    drain();
    struct row {
        const char* what;
        std::string id;
        int action;
        bool counts;
    };
    const std::vector<row> rows = {
        {"a press elsewhere", "/sheet/anchor", m::act_down, true},
        {"a double click elsewhere", "/sheet/anchor", m::act_double_click, true},
        {"the other double click code", "/sheet/anchor", 1, true},
        {"a press on the root", "", m::act_down, true},
        {"a move", "/sheet/anchor", m::act_move, false},
        {"a release", "/sheet/anchor", m::act_up, false},
        {"the wheel", "/sheet/anchor", m::act_wheel, false},
        {"a press on the anchor", "/sheet/other", m::act_down, false},
        {"a press on a box inside the anchor", "/sheet/other/label", m::act_down, false},
        {"a press on a box beside the anchor", "/sheet/other_more", m::act_down, true},
        {"a press on the popup", "/sheet/anchor/p", m::act_down, false},
        {"a press inside it", "/sheet/anchor/p/body", m::act_down, false},
        {"a press on an element of its own id", "#face", m::act_down, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        outside.clear();
        p->on_outside_mouse(press(r.id, r.action));
        EXPECT_EQ(outside.size(), r.counts ? 1u : 0u);
    }

    // Kept open, or left out of composition: nothing counts.
    outside.clear();
    p->keep_open = true;
    p->on_outside_mouse(press("/sheet/anchor"));
    p->keep_open = false;
    p->exclude(true);
    p->on_outside_mouse(press("/sheet/anchor"));
    EXPECT_TRUE(outside.empty());
}

TEST_F(popup_frame, TheNewestPopupGetsThePressesUntilItCloses) {
    // Two popups over the screen; a real press on the grey square.
    auto first = make("first");
    first->show("/sheet/anchor", {100, 200});
    auto second = make("second");
    second->show("/sheet/anchor", {200, 100});
    drain();
    window.install();
    drain();
    click({5, 295});
    drain();
    EXPECT_EQ(outside, std::vector<std::string>{"second"});

    second.reset();
    drain();
    click({5, 295});
    drain();
    EXPECT_EQ(outside, (std::vector<std::string>{"second", "first"}));

    // The last one gone, the layout has no trap any more.
    first.reset();
    drain();
    EXPECT_TRUE(proxy.mouse_traps.empty());
}

TEST_F(popup_frame, APressOnTheAnchorThatABoxHoldingItReportsIsNotOutside) {
    // The popup of the bar's button: the bar reports the real presses on
    // the button under its own id.
    auto p = make("p");
    p->anchor_node = box("button");
    p->show("/sheet/anchor", {100, 200});
    drain();
    window.install();
    drain();
    // The pointer comes to the place first, as a hand brings it.
    const auto press_at = [this](platform::win::point at) {
        outside.clear();
        platform::win::headless::mouse_move(at);
        pump();
        click(at);
        drain();
        return outside.size();
    };
    struct row {
        const char* what;
        platform::win::point at;
        bool counts;
    };
    const std::vector<row> rows = {
        {"a press on the button", {150, 295}, false},
        {"a press on the bar beside it", {110, 295}, true},
        {"a press on the grey square", {5, 295}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(press_at(r.at), r.counts ? 1u : 0u);
    }

    // A hidden button is not there to be pressed.
    bat::bc::set_visible(false, box("button"));
    drain();
    EXPECT_EQ(press_at({150, 295}), 1u);
}

TEST_F(popup_frame, ACreatorMayCloseThePopupInItsOutsideCallback) {
    std::map<std::string, std::shared_ptr<popup>> open;
    std::vector<std::string> closed;
    const std::string name = "closing";
    open[name] = std::make_shared<popup>(
        &window, central, name, "pop", window.layout, box("anchor"), window.redraw(), nullptr,
        [&open, &closed, name] {
            open.erase(name);
            closed.push_back(name); // the callback's own copy is still whole
        });
    open[name]->on_outside_mouse(press("/sheet/other"));
    EXPECT_EQ(closed, std::vector<std::string>{"closing"});
    EXPECT_TRUE(open.empty());
    drain();
}

} // namespace
