// The 3D view: its first transform, the zoom's ends, the pan's bounds, a
// repeated step, and a drag that turns or moves nothing.
#include "cover3d/frames/view3d.h"

#include "shell/frames/tests/frames_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::frame::view3d;

// The turn the view applies for a trackball angle, as the matrix kit
// makes it.
grap::matrix44 turn(float angle, float x, float y, float z) {
    // The angle goes from radians to degrees and back in float, in these steps, because the result
    // is compared as text and a shorter formula could differ in the last digits. For 0.19634955
    // this gives about 0.4909 radians, then 28.125 degrees, then about 0.4909 again.
    float degrees = angle * 2.5f;
    degrees = degrees * 57.29577791868205f;
    return grap::rotation_matrix(degrees * 0.017453293005625408f, x, y, z);
}

// Reading stops at the first thing that is not a number, so the trailing space of a matrix text
// adds no extra value.
std::vector<float> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<float> values;
    for (float v; in >> v;)
        values.push_back(v);
    return values;
}

class view_test : public frames_test::stage {
protected:
    void SetUp() override {
        stage::SetUp();
        layout = frames_test::bcf("<content><box id=\"cover\"><content><box id=\"view3d\">"
                                  "<content><box id=\"scene\" type=\"3d\"><scene/></box>"
                                  "</content></box></content></box></content>");
        view = std::make_unique<view3d>(central, recorder(), "view3d", layout, box("cover"));
        ASSERT_TRUE(view->get_scene());
    }
    // The view was built on the stage's central object and recorder, so it goes before the stage
    // is torn down.
    void TearDown() override {
        view.reset();
        stage::TearDown();
    }
    // Needs a view with a scene; the test without a scene element must not call this.
    std::string param(const std::string& key) { return view->get_scene()->params[key].text; }
    // A drag of the rotation or of the pan over a 100 x 100 area.
    void drag(bool rotate, const std::vector<view3d::point>& points) {
        if (rotate)
            view->begin_rotate(100.f, 100.f);
        else
            view->begin_move(100.f, 100.f);
        // The first point only marks where the drag starts, and steps are applied from the second
        // on. The end call must follow in the same mode as the begin call.
        for (const auto& p : points)
            rotate ? view->rotate_to(p) : view->move_to(p);
        rotate ? view->end_rotate() : view->end_move();
    }

    std::unique_ptr<view3d> view;
};

TEST_F(view_test, starts_at_its_distance_turned_twice) {
    EXPECT_EQ(param("translation"), "0 0 -4.2");
    // Matrix products depend on order: the turn about negative x is the left factor and the one
    // about negative y the right.
    const grap::matrix44 expected =
        grap::multiply(turn(0.19634955f, -1.f, 0.f, 0.f), turn(0.22439948f, 0.f, -1.f, 0.f));
    EXPECT_EQ(param("rotation"), vqm::frame::matrix_text(expected));
    const std::string rotation = param("rotation");
    EXPECT_EQ(numbers(rotation).size(), 16u);
    // Sixteen spaces for sixteen numbers means that each number, the last included, is followed by
    // one. The translation text has no such trailing space.
    EXPECT_EQ(std::count(rotation.begin(), rotation.end(), ' '), 16);
    EXPECT_EQ(rotation.back(), ' ');
    EXPECT_EQ(view->scene_element->tag.state, bat::node_state::ready);
}

TEST_F(view_test, zoom_stops_at_both_ends) {
    struct zoom_case {
        float from;
        int steps;
        float to;
    };
    // One step is 0.8, as -30 to -29.2 shows. From -29.5 a step back would reach -30.3 and stops
    // at -30, and 200 steps forward stop at -2.2.
    const zoom_case cases[] = {
        {-4.2f, 200, -2.2f}, {-29.5f, -1, -30.f}, {-30.f, -5, -30.f}, {-30.f, 1, -29.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        view->move.position = {0.f, 0.f, c.from};
        view->zoom(c.steps);
        EXPECT_FLOAT_EQ(view->move.position[2], c.to);
        EXPECT_FLOAT_EQ(numbers(param("translation"))[2], c.to);
    }
}

TEST_F(view_test, a_pan_keeps_x_and_y_within_a_tenth_of_pi_and_never_moves_z) {
    const float limit = 0.31415927f;
    for (const auto& end : {view3d::point{99.f, 99.f}, view3d::point{1.f, 1.f},
                            view3d::point{99.f, 1.f}, view3d::point{1.f, 99.f}}) {
        // x and y start just inside the limit of about 0.314, so a small pan already presses
        // against it. The four end points push both axes in both directions.
        view->move.position = {0.3f, -0.3f, -7.f};
        drag(false, {{50.f, 50.f}, {75.f, 75.f}, end});
        const std::vector<float> t = numbers(param("translation"));
        ASSERT_EQ(t.size(), 3u);
        EXPECT_LE(std::fabs(t[0]), limit);
        EXPECT_LE(std::fabs(t[1]), limit);
        EXPECT_FLOAT_EQ(t[2], -7.f);
        EXPECT_FLOAT_EQ(view->move.position[2], -7.f);
    }
}

TEST_F(view_test, a_step_equal_to_the_last_writes_nothing) {
    view->begin_rotate(100.f, 100.f);
    // The first call sets the start and the second applies a step, which fills last_angle and
    // last_axis for the check below. The drag stays open, so the text is seen to change before any
    // end call.
    view->rotate_to({50.f, 50.f});
    view->rotate_to({70.f, 40.f});
    const std::string after_step = param("rotation");
    // An empty text is how apply reports that there is nothing new to write.
    EXPECT_EQ(view->rotation.apply(view->rotation.last_angle, view->rotation.last_axis), "");
    view->rotate_to({70.f, 40.f});
    EXPECT_EQ(param("rotation"), after_step);
}

// A drag whose moves apply no step (only its start, or no move at all)
// commits nothing: the model stays where the drag found it.
TEST_F(view_test, a_drag_without_a_step_changes_nothing) {
    // Two real drags come first so that a finished step is left over in both the rotation and the
    // pan; an empty drag must not commit it a second time.
    drag(true, {{50.f, 50.f}, {80.f, 30.f}});
    drag(false, {{50.f, 50.f}, {80.f, 30.f}});
    for (const auto& points :
         {std::vector<view3d::point>{{20.f, 20.f}}, std::vector<view3d::point>{}}) {
        // The zoom moves the position away from where the last pan left it, so a pan that
        // committed its old result would undo the zoom and show up below.
        view->zoom(2); // a zoom after the last pan
        const grap::matrix44 orientation = view->rotation.orientation;
        const grap::vector3 position = view->move.position;
        drag(true, points);
        drag(false, points);
        EXPECT_EQ(view->rotation.orientation, orientation);
        EXPECT_EQ(view->move.position, position);
    }
}

TEST_F(view_test, without_a_scene_element_the_drags_still_run_and_write_nothing) {
    layout = frames_test::bcf("<content><box id=\"cover\"><content><box id=\"view3d\"/>"
                              "</content></box></content>");
    view = std::make_unique<view3d>(central, recorder(), "view3d", layout, box("cover"));
    EXPECT_FALSE(view->get_scene());
    drag(true, {{50.f, 50.f}, {80.f, 30.f}});
    view->zoom(3);
    // The drag has to end properly without a scene too, or the view would go on believing it is
    // being dragged.
    EXPECT_FALSE(view->rotation.dragging);
    // A missing scene is only logged and leaves a usable view, while a missing view box makes the
    // constructor throw.
    EXPECT_NE(log().find("vqm::frame::view3d::view3d: scene not found, view3d"), std::string::npos);
    EXPECT_THROW(view3d(central, recorder(), "missing", layout, box("cover")), std::runtime_error);
}

} // namespace
