#include "shell/frames/active_frame.h"
#include "shell/frames/box_corner.h"
#include "shell/frames/fader.h"
#include "shell/frames/tests/frames_fixture.h"

#include "layout/bcf/layout_readers.h"
#include "layout/bcf/number_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using jj::xml::layout_pointer;
using vqm::frame::active;

// A desk and two definitions: "plain" without an alpha of its own, "glass"
// with 0.55.
struct fading : frames_test::stage {
    void SetUp() override {
        stage::SetUp();
        layout = frames_test::bcf("<content><box id=\"desk\"/></content><definitions>"
                                  "<box id=\"_plain\"/><box id=\"_glass\"><alpha>0.55</alpha></box>"
                                  "</definitions>");
    }
    std::shared_ptr<active> frame(const std::string& definition) {
        return std::make_shared<active>(nullptr, definition, central, recorder(), definition,
                                        layout, box("desk"));
    }
    static layout_pointer alpha_of(const std::shared_ptr<active>& f) {
        return f->get_box()->find_child(bat::bc::bcf_name("alpha"));
    }
};

TEST_F(fading, FiveSecondsInStepsOfFiftyMilliseconds) {
    auto plain = frame("plain");
    int done = 0;
    plain->fade(
        5000, 50, 1.f, [&] { ++done; }, 0.f);
    drain(); // the frame's thread takes up the next step
    const auto alpha = alpha_of(plain);
    ASSERT_TRUE(alpha); // made for the fade, the end taken from the call
    EXPECT_FLOAT_EQ(plain->fader->target, 0.f);

    // The first value at once, the next ones every 50 ms.
    std::vector<std::string> values{alpha->text()};
    EXPECT_EQ(updates, std::vector<layout_pointer>{plain->get_box()});
    advance(49);
    EXPECT_EQ(alpha->text(), "0.99");
    advance(1);
    values.push_back(alpha->text());
    while (!done && values.size() < 200) {
        advance(50);
        if (!done)
            values.push_back(alpha->text());
    }
    // A hundred values: float sums land the 100th just above 0, and the
    // 101st step, which reaches 0, ends the fade without writing.
    ASSERT_EQ(values.size(), 100u);
    EXPECT_EQ(values[0], "0.99");
    EXPECT_EQ(values[1], "0.98");
    EXPECT_EQ(values[99], "6.70552e-07");
    EXPECT_EQ(alpha->text(), "6.70552e-07");
    EXPECT_EQ(updates.size(), 100u);
    EXPECT_EQ(done, 1);
    advance(1000);
    EXPECT_EQ(done, 1);
}

TEST_F(fading, EndsStartsAndASecondFade) {
    // A fade whose start is its end is done at its first step: no value is
    // written, nothing redrawn, the done callback posted.
    auto plain = frame("plain");
    int plain_done = 0;
    plain->fade(
        500, 50, 0.3f, [&] { ++plain_done; }, 0.3f);
    ASSERT_TRUE(alpha_of(plain));
    EXPECT_EQ(alpha_of(plain)->text(), "");
    EXPECT_TRUE(updates.empty());
    EXPECT_EQ(plain_done, 0);
    drain();
    EXPECT_EQ(plain_done, 1);

    // The element's own alpha is the end, whatever end the call names.
    auto glass = frame("glass");
    int glass_done = 0;
    glass->fade(
        500, 50, 0.f, [&] { ++glass_done; }, 1.f);
    drain();
    EXPECT_FLOAT_EQ(glass->fader->target, 0.55f);
    std::vector<float> written;
    for (int i = 0; i < 20 && !glass_done; ++i) {
        written.push_back(vqm::frame::string_to_float(alpha_of(glass)->text()));
        advance(50);
    }
    EXPECT_EQ(glass_done, 1);
    ASSERT_EQ(written.size(), 9u);
    EXPECT_EQ(alpha_of(glass)->text(), "0.495");
    for (float v : written)
        EXPECT_LT(v, 0.55f);

    // A second fade stops the first at once: its steps and its done
    // callback never come.
    int first_done = 0;
    int second_done = 0;
    glass->fade(
        1000, 50, 0.f, [&] { ++first_done; }, 1.f);
    drain();
    advance(100);
    const float reached = vqm::frame::string_to_float(alpha_of(glass)->text());
    glass->fade(
        200, 50, 1.f, [&] { ++second_done; }, 0.f);
    EXPECT_FLOAT_EQ(glass->fader->target, reached);
    EXPECT_EQ(frames_test::child_queues(glass->queue), 1);
    for (int i = 0; i < 40; ++i)
        advance(50);
    EXPECT_EQ(first_done, 0);
    EXPECT_EQ(second_done, 1);
}

TEST(BoxCorner, TheYOfAPointInPixelsOrLayoutUnits) {
    struct row {
        const char* what;
        const char* corners;
        const char* point;
        const char* expected_y; // of that point, "" when it has none
    };
    const std::vector<row> rows = {
        {"pixels", "<point name=\"top-right\"><x>1</x><y units=\"px\">24</y></point>", "top-right",
         "36"},
        {"layout units", "<point name=\"top-right\"><x>1</x><y>0.5</y></point>", "top-right",
         "0.18"},
        {"other units are layout units",
         "<point name=\"bottom-left\"><y units=\"abs\">3</y></point>", "bottom-left", "0.18"},
        {"no such point", "<point name=\"bottom-left\"><y>0.5</y></point>", "top-right", ""},
        {"a point without y", "<point name=\"top-right\"><x>1</x></point>", "top-right", ""},
        {"no corners", nullptr, "top-right", ""},
    };
    vqm::bc::root_layer_record root;
    root.scale = [](float v) { return v * 200.f; }; // 36 px are 0.18 units
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string corners =
            r.corners ? std::string("<corners>") + r.corners + "</corners>" : std::string();
        auto layout = frames_test::bcf("<box id=\"b\">" + corners + "</box>");
        const auto b = bat::bc::find_box(layout, "b");
        const auto other = bat::bc::find_corner_coord("bottom-left", "y", b);
        const std::string other_before = other ? other->text() : "";

        vqm::frame::set_box_corner(36, r.point, root, b);
        const auto y = bat::bc::find_corner_coord(r.point, "y", b);
        EXPECT_EQ(y ? y->text() : "", r.expected_y);
        if (std::string(r.point) != "bottom-left" && other) {
            EXPECT_EQ(other->text(), other_before);
        }
    }
}

} // namespace
