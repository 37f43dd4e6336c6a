/*
 * Checks how a composer turns the markup of a layout box into pui::box_attributes: flags, alpha,
 * callbacks and the two corners. Many cases parse a snippet with bcf, pick its node with first,
 * bind a composer to it under the fixture's page box with child_of, and compare what
 * read_box_attributes writes into a record. Others hand a coord_def straight to resolve_x or
 * resolve_y, which also report through a corner_kind and a self_ref_pair. The expected numbers
 * rest on the fixture's geometry, so moving or resizing its boxes changes them. Pictures and
 * callbacks must be set on the nodes before the read that uses them.
 */
#include "layout/composer/tests/composer_fixture.h"

#include "tests/fixtures/error_of.h"
#include "windowing/uiproxy/image_proxy.h"

#include <boost/function/function_base.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using composer_fixture::bcf;
using composer_fixture::first;
using test_fixtures::error_of;

using box_attributes = composer_fixture::box_tree;

// A record that is reused carries over what an earlier read wrote, so a test about untouched
// fields has to start from a new one.
pui::box_attributes fresh() {
    return pui::box_attributes(pui::corner{}, pui::corner{}, 1.f);
}

// The units are those of the finished corner, not of the markup: 0 is layout units and 1 a
// fraction. Pixels have no code of their own because reading scales them first, so 10 px arrives
// as 5 with unit 0. Frame 0 is relative to the parent, 1 absolute.
void expect_corner(const pui::corner& c, int frame, float x, int x_unit, float y, int y_unit) {
    EXPECT_EQ(c.frame, frame);
    EXPECT_FLOAT_EQ(c.x, x);
    EXPECT_EQ(c.x_unit, x_unit);
    EXPECT_FLOAT_EQ(c.y, y);
    EXPECT_EQ(c.y_unit, y_unit);
}

// Sets the size only, in pixels. The corner code halves these numbers to get layout units under
// the fixture's scale.
std::shared_ptr<bat::image_proxy> picture(unsigned width, unsigned height) {
    auto p = std::make_shared<bat::image_proxy>();
    p->width = width;
    p->height = height;
    return p;
}

TEST_F(box_attributes, CommonProperties) {
    struct row {
        const char* crop;
        bool value;
    };
    // A flag is not limited to yes and no: the number 2 counts as true, while text that is neither
    // a number nor a known word, such as "abc", ends up false.
    const row rows[] = {{"", true}, {"no", false}, {"2", true}, {"abc", false}, {"yes", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.crop);
        auto box = first(bcf(std::string("<box><crop>") + r.crop + "</crop></box>"), "box");
        auto c = child_of(page, "page", box);
        auto a = fresh();
        ASSERT_TRUE(c.read_box_attributes(a, true));
        EXPECT_EQ(a.crop, r.value);
    }

    // Alpha appears twice on purpose: the first element, 0.5, must win over the later 0.9. The
    // other flags are each given the value that the checks below can tell from a default.
    auto box = first(bcf("<box style=\"a:b;\"><alpha>0.5</alpha><activate>no</activate>"
                         "<force_window>yes</force_window><visible>0</visible>"
                         "<trap_mouse>yes</trap_mouse><alpha>0.9</alpha></box>"),
                     "box");
    int rendered = 0;
    // The callback is put on the box's node state, not in the markup; the read has to hand it on
    // to the record's callbacks.
    std::get<bat::node_state::rendered_slot>(box->tag.callbacks) = [&](const std::string&) {
        ++rendered;
    };
    auto c = child_of(page, "page", box);
    auto a = fresh();
    ASSERT_TRUE(c.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.alpha, 0.5f);
    EXPECT_FALSE(a.activate);
    EXPECT_TRUE(a.force_window);
    EXPECT_FALSE(a.visible);
    // The markup and the record have opposite senses here: trapping the mouse means not passing it
    // on.
    EXPECT_FALSE(a.pass_mouse);
    EXPECT_EQ(a.style, "a:b;");
    // Calling through the record shows that the slot holds the node's own callback, since it
    // raises the counter captured above.
    std::get<pui::rendered_slot>(a.callbacks)("x");
    EXPECT_EQ(rendered, 1);
    // A slot that the node leaves empty stays empty in the record, so code using the record must
    // test it before calling.
    EXPECT_FALSE(std::get<pui::mouse_slot>(a.callbacks));
    // Without corners the box covers its parent.
    expect_corner(a.bottom_left, 0, 0.f, 1, 0.f, 1);
    // Unit 1 makes these fractions of the parent: from 0, 0 to 1, 1 is the whole parent whatever
    // its size.
    expect_corner(a.top_right, 0, 1.f, 1, 1.f, 1);

    // Empty texts keep what the record holds; a non-number alpha is 0.
    box = first(bcf("<box><alpha/><trap_mouse></trap_mouse></box>"), "box");
    auto kept = child_of(page, "page", box);
    a = fresh();
    ASSERT_TRUE(kept.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.alpha, 1.f);
    EXPECT_TRUE(a.pass_mouse);
    box = first(bcf("<box><alpha>half</alpha></box>"), "box");
    auto zero = child_of(page, "page", box);
    // The record is not renewed here and still holds alpha 1 from the read before, so the 0 can
    // only come from this text.
    ASSERT_TRUE(zero.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.alpha, 0.f);
}

// One coordinate resolved in the page box (P = 100, 50, 300 x 400), one
// pixel being 0.5 layout units. "page/header/logo" is at (300, 360), 90 x 80.
TEST_F(box_attributes, UnitsFramesAndOriginsPerAxis) {
    // One row is one call of resolve_x or resolve_y. The value stays text, as in a parsed
    // definition, because the resolver does the number reading itself.
    struct row {
        int axis;
        int units; // 0 px, 1 abs, 2 frac
        int frame; // 0 parent, 1 world, 3 element
        int origin;
        const char* value;
        float expected;
        // An element frame still yields kind 0: the position of the named box is converted to the
        // parent's coordinates, so only the world frame makes a point absolute.
        int kind; // 0 relative, 1 absolute
    };
    // The same numbers as bat::bc::coord_origin, shortened to keep the table readable; the two
    // must stay equal.
    enum { right = 0, top = 1, center = 2, none = 3, bottom = 4, left = 5 };
    // The origin adds the edge's offset: parent right with 10 units is 300 + 10 = 310, with 10 px
    // 300 + 5 = 305. For an element, the page's corner is subtracted first: the logo's left edge
    // is 300 - 100 = 200, so 10 gives 210, and its centre 200 + 45 + 10 = 255. An origin of the
    // other axis gives 0, except for x in pixels, which then measures from the left edge. Pixel
    // text is cut to a whole number, so 10.9 counts as 10 and gives 5. In the world frame the
    // origin has no effect.
    const row rows[] = {
        // x, parent frame.
        {0, 1, 0, none, "10", 10, 0},
        {0, 1, 0, left, "10", 10, 0},
        {0, 1, 0, right, "10", 310, 0},
        {0, 1, 0, center, "10", 160, 0},
        {0, 1, 0, top, "10", 0, 0},
        {0, 2, 0, none, "0.25", 0.25f, 0},
        {0, 2, 0, right, "0.25", 1.25f, 0},
        {0, 2, 0, center, "0.25", 0.75f, 0},
        {0, 2, 0, top, "0.25", 0, 0},
        {0, 0, 0, none, "10", 5, 0},
        {0, 0, 0, right, "10", 305, 0},
        {0, 0, 0, center, "10", 155, 0},
        {0, 0, 0, top, "10", 5, 0},
        {0, 0, 0, bottom, "10.9", 5, 0},
        // x, world and element frames.
        {0, 1, 1, right, "10", 10, 1},
        {0, 2, 1, none, "0.5", 0.5f, 1},
        {0, 1, 3, none, "10", 210, 0},
        {0, 1, 3, right, "10", 300, 0},
        {0, 1, 3, center, "10", 255, 0},
        {0, 1, 3, top, "10", 0, 0},
        {0, 2, 3, none, "0.1", 200.f / 300.f + 0.1f, 0},
        {0, 2, 3, right, "0.1", 290.f / 300.f + 0.1f, 0},
        {0, 2, 3, center, "0.1", 245.f / 300.f + 0.1f, 0},
        {0, 2, 3, bottom, "0.1", 0, 0},
        {0, 0, 3, none, "10", 205, 0},
        {0, 0, 3, right, "10", 295, 0},
        {0, 0, 3, center, "10", 250, 0},
        {0, 0, 3, top, "10", 205, 0},
        // y, parent frame.
        {1, 1, 0, none, "10", 10, 0},
        {1, 1, 0, bottom, "10", 10, 0},
        {1, 1, 0, top, "10", 410, 0},
        {1, 1, 0, center, "10", 210, 0},
        {1, 1, 0, right, "10", 0, 0},
        {1, 2, 0, none, "0.25", 0.25f, 0},
        {1, 2, 0, top, "0.25", 1.25f, 0},
        {1, 2, 0, center, "0.25", 0.75f, 0},
        {1, 2, 0, left, "0.25", 0, 0},
        {1, 0, 0, none, "10", 5, 0},
        {1, 0, 0, top, "10", 405, 0},
        {1, 0, 0, center, "10", 205, 0},
        {1, 0, 0, right, "10", 0, 0},
        // y, world and element frames.
        {1, 1, 1, top, "-3", -3, 1},
        {1, 1, 3, none, "10", 320, 0},
        {1, 1, 3, top, "10", 400, 0},
        {1, 1, 3, center, "10", 360, 0},
        {1, 1, 3, left, "10", 0, 0},
        {1, 2, 3, none, "0.1", 310.f / 400.f + 0.1f, 0},
        {1, 2, 3, top, "0.1", 390.f / 400.f + 0.1f, 0},
        {1, 2, 3, center, "0.1", 350.f / 400.f + 0.1f, 0},
        {1, 0, 3, none, "10", 315, 0},
        {1, 0, 3, top, "10", 395, 0},
        {1, 0, 3, center, "10", 355, 0},
        {1, 0, 3, right, "10", 0, 0},
    };
    auto c = child_of(page, "page");
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "axis " << r.axis << " units " << r.units << " frame "
                                          << r.frame << " origin " << r.origin);
        bat::bc::coord_def d;
        d.axis = r.axis;
        d.units = r.units;
        d.frame = r.frame;
        d.origin = r.origin;
        // The id matters only for the element frame; it is the full path of the box, not the short
        // form used in markup.
        d.ref_id = r.frame == 3 ? "page/header/logo" : "";
        d.value = r.value;
        // Renewed for each row, because a kind set by a world row would clash with the next parent
        // row and raise the error about different frames.
        bat::bc::corner_kind kind{0, false, c.id};
        bat::bc::self_ref_pair self{};
        const float v = r.axis == 0 ? c.resolve_x(d, kind, self) : c.resolve_y(d, kind, self);
        // A tolerance is needed because the element fractions, such as 200 / 300 + 0.1, do not
        // come out exactly in float.
        EXPECT_NEAR(v, r.expected, 1e-4);
        EXPECT_TRUE(kind.set);
        EXPECT_EQ(kind.kind, r.kind);
        // Only the self frame may leave a definition behind; a stray one would make the corner be
        // computed again from the element's size.
        EXPECT_FALSE(self[0].present || self[1].present);
    }
}

TEST_F(box_attributes, ElementFrameEdgeCases) {
    bat::bc::corner_kind kind{0, false, "id"};
    bat::bc::self_ref_pair self{};
    // Fractions of a parent without width stay 0.
    auto in_flat = child_of(flat, "page/flat");
    bat::bc::coord_def d;
    d.frame = 3;
    d.ref_id = "page/header/logo";
    d.value = "0.1";
    // The fraction of an element's offset is a division by the parent's width, so a width of zero
    // has to be caught before it yields an infinity.
    EXPECT_FLOAT_EQ(in_flat.resolve_x(d, kind, self), 0.f);
    // An unknown id and the root's empty id measure from the root box.
    auto c = child_of(page, "page");
    // Absolute units, and origin 0, the right edge; with a value of 0 the result is the bare edge
    // position.
    d.units = 1;
    d.origin = 0;
    d.value = "0";
    for (const char* id : {"nothing/here", ""}) {
        d.ref_id = id;
        // The root's right edge is at 800 and the page starts at 100, so the edge lies at 700 in
        // the page's coordinates. A mistyped id therefore gives a position rather than an error.
        EXPECT_FLOAT_EQ(c.resolve_x(d, kind, self), 800.f - 100.f);
    }
    // The self frame records the definition and sets no kind.
    bat::bc::corner_kind fresh_kind{0, false, "id"};
    d.frame = 2;
    d.axis = 1;
    // The 0 is only a placeholder. The real coordinate is worked out later from the definition
    // kept in the pair.
    EXPECT_FLOAT_EQ(c.resolve_y(d, fresh_kind, self), 0.f);
    // Leaving the kind unset lets the point's other coordinate decide the frame, so a self-sized x
    // can go with a world y.
    EXPECT_FALSE(fresh_kind.set);
    // The slot follows the axis: index 1 is y.
    EXPECT_TRUE(self[1].present);
    EXPECT_EQ(self[1].definition.frame, 2);
}

TEST_F(box_attributes, ReadingErrors) {
    struct row {
        const char* name;
        const char* points;
        const char* error;
    };
    // Messages are compared whole, including the box id in front, so any change of wording or
    // spacing in the composer shows up here. The two cases with self on both corners fail because
    // neither edge is left to measure the other from; for x, a centred bottom-left is the way out,
    // as SelfSizedCorners shows.
    const row rows[] = {
        {"a point with one axis", "<point name=\"bottom-left\"><x>0</x></point>",
         "page/box: unable to find x or y coordintate"},
        {"world and parent in one point",
         "<point name=\"top-right\"><x ref=\"world\">5</x><y>1</y></point>",
         "page/boxdifferent reference frames are not supported"},
        {"world and an element in one point",
         "<point name=\"top-right\"><coord axis=\"y\"><ref>root</ref><value>1</value></coord>"
         "<coord axis=\"x\"><ref>world</ref><value>1</value></coord></point>",
         "page/boxdifferent reference frames are not supported"},
        {"pixels in the world",
         "<point name=\"top-right\"><x ref=\"world\" units=\"px\">5</x>"
         "<y ref=\"world\">1</y></point>",
         "page/box: unsupported combination, coord in pixels must be relative to parent"},
        {"two self x, bottom-left not centred",
         "<point name=\"bottom-left\"><x ref=\"self:left\"/><y>0</y></point>"
         "<point name=\"top-right\"><x ref=\"self\"/><y>1</y></point>",
         "page/box: undefined self reference for x"},
        {"two self y",
         "<point name=\"bottom-left\"><x>0</x><y ref=\"self\"/></point>"
         "<point name=\"top-right\"><x>1</x><y ref=\"self:center\"/></point>",
         "page/box: undefined self reference for y"},
        {"a bad reference", "<point name=\"top-right\"><x ref=\"parent:\">1</x><y>1</y></point>",
         "page/box: bad coord org"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto box = first(bcf(std::string("<box><corners>") + r.points + "</corners></box>"), "box");
        auto c = child_of(page, "page", box);
        auto a = fresh();
        EXPECT_EQ(error_of([&] { (void)c.read_box_attributes(a, true); }), r.error);
    }

    // Frame codes the reader never makes.
    auto c = child_of(page, "page");
    bat::bc::corner_kind kind{0, false, c.id};
    bat::bc::self_ref_pair self{};
    bat::bc::coord_def d;
    // No coord_frame value is 7, so this reaches the resolvers' fallback branches, which markup
    // cannot.
    d.frame = 7;
    EXPECT_EQ(error_of([&] { c.resolve_x(d, kind, self); }),
              "page/box: unsupported combination for x-coord");
    EXPECT_EQ(error_of([&] { c.resolve_y(d, kind, self); }),
              "page/box: unsupported combination for y-coord");
    // Pixels are handled in a branch of their own, and for x that branch has its own message; for
    // y both branches share one.
    d.units = 0;
    EXPECT_EQ(error_of([&] { c.resolve_x(d, kind, self); }),
              "page/box: unsupported combination for x-coord in pixels");
    EXPECT_EQ(error_of([&] { c.resolve_y(d, kind, self); }),
              "page/box: unsupported combination for y-coord");

    c.scale = pui::scale_function();
    d.frame = 0;
    // Units are still pixels from the case above, so the frame is valid and the resolver gets as
    // far as calling the empty scale, which throws.
    EXPECT_THROW(c.resolve_x(d, kind, self), boost::bad_function_call);
}

TEST_F(box_attributes, CornersFromPointsCoordsAndCornerChildren) {
    struct row {
        const char* name;
        const char* body;
        pui::corner bottom_left;
        pui::corner top_right;
    };
    // Corners are written as frame, then x, its fixed flag and unit, then the same for y. In the
    // first row 10 px becomes 5 units and 100 below the parent's top is 400 - 100 = 300, both with
    // unit 0, while -0.1 from the right edge stays a fraction, 1 - 0.1 = 0.9. A corner that the
    // markup omits keeps covering the parent, and coordinates are fixed unless the attribute says
    // otherwise.
    const row rows[] = {
        {"x and y elements in named points, searched in depth",
         "<corners><group><point name=\"top-right\"><x ref=\"parent:right\">-0.1</x><y>1</y>"
         "</point></group><point name=\"bottom-left\"><x units=\"px\">10</x>"
         "<y ref=\"parent:top\" units=\"abs\">-100</y></point></corners>",
         {0, 5.f, true, 0, 300.f, true, 0},
         {0, 0.9f, true, 1, 1.f, true, 1}},
        {"coord elements, a later one of an axis replaces an earlier one",
         "<corners><point name=\"top-right\">"
         "<coord axis=\"x\"><ref>parent</ref><value>0.2</value></coord>"
         "<coord axis=\"x\"><ref>parent</ref><value units=\"abs\">30</value></coord>"
         "<coord axis=\"y\"><ref>parent:top</ref><value units=\"px\">-4</value></coord>"
         "<coord axis=\"y\"><ref>parent</ref><value>0.7</value></coord>"
         "</point></corners>",
         {0, 0.f, true, 1, 0.f, true, 1},
         {0, 30.f, true, 0, 398.f, true, 0}},
        {"corner children without corners, not fixed",
         "<bottom_left><x fixed=\"no\">0.1</x><y fixed=\"0\">0.2</y></bottom_left>",
         {0, 0.1f, false, 1, 0.2f, false, 1},
         {0, 1.f, true, 1, 1.f, true, 1}},
        {"a world point",
         "<top_right><x ref=\"world\" units=\"abs\">640</x><y ref=\"world\">0.5</y></top_right>",
         {0, 0.f, true, 1, 0.f, true, 1},
         {1, 640.f, true, 0, 0.5f, true, 1}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto box = first(bcf(std::string("<box>") + r.body + "</box>"), "box");
        auto c = child_of(page, "page", box);
        auto a = fresh();
        ASSERT_TRUE(c.read_box_attributes(a, true));
        for (const auto& [got, want] :
             {std::pair{a.bottom_left, r.bottom_left}, std::pair{a.top_right, r.top_right}}) {
            expect_corner(got, want.frame, want.x, want.x_unit, want.y, want.y_unit);
            EXPECT_EQ(got.x_fixed, want.x_fixed);
            EXPECT_EQ(got.y_fixed, want.y_fixed);
        }
    }
}

TEST_F(box_attributes, SelfSizedCorners) {
    // Both x coordinates self-sized with a centred bottom-left: the box is
    // centred in its parent (width 300) with the given width.
    auto box = first(bcf("<box><corners>"
                         "<point name=\"bottom-left\"><x ref=\"self:center\" units=\"abs\">100</x>"
                         "<y>0</y></point>"
                         "<point name=\"top-right\"><x ref=\"self\" units=\"abs\">100</x><y>1</y>"
                         "</point></corners></box>"),
                     "box");
    // The margin is shared equally: (300 - 100) / 2 = 100 on the left, so the box runs from 100 to
    // 200.
    auto centred = child_of(page, "page", box);
    auto a = fresh();
    ASSERT_TRUE(centred.read_box_attributes(a, true));
    expect_corner(a.bottom_left, 0, 100.f, 0, 0.f, 1);
    expect_corner(a.top_right, 0, 200.f, 0, 1.f, 1);

    // A pixel extent against a corner in the world: 20 pixels of the parent's
    // scale (300 units are 600 pixels) left of the top-right corner.
    auto world = first(bcf("<box><corners>"
                           "<point name=\"bottom-left\"><x ref=\"self\" units=\"px\">20</x>"
                           "<y ref=\"world\">10</y></point>"
                           "<point name=\"top-right\"><x ref=\"world\" units=\"abs\">500</x>"
                           "<y ref=\"world\">0.5</y></point></corners></box>"),
                       "box");
    auto in_world = child_of(page, "page", world);
    ASSERT_TRUE(in_world.read_box_attributes(a, true));
    // 20 px are 10 units, so the left edge is 500 - 10 = 490. The self-sized x sets no frame; the
    // corner is absolute because its y is in the world.
    expect_corner(a.bottom_left, 1, 490.f, 0, 10.f, 1);

    // An image box sized by its picture: nothing until it is loaded, then
    // the picture's size in layout units (one pixel is 0.5 units).
    auto image_box = first(bcf("<box><image><path>a.png</path></image><corners>"
                               "<point name=\"bottom-left\"><x units=\"px\">10</x>"
                               "<y units=\"px\">0</y></point>"
                               "<point name=\"top-right\"><x ref=\"self\"/><y ref=\"self\"/>"
                               "</point></corners></box>"),
                           "box");
    auto image = first(image_box, "image");
    auto sized = child_of(page, "page", image_box);
    // A false result means not yet, not an error: the composer can read the same box again once
    // the picture has arrived.
    EXPECT_FALSE(sized.read_box_attributes(a, false));
    image->tag.image = picture(40, 30);
    // Having the picture is not enough; the image node's state must be ready as well.
    EXPECT_FALSE(sized.read_box_attributes(a, false)); // not ready yet
    image->tag.state = bat::node_state::ready;
    ASSERT_TRUE(sized.read_box_attributes(a, false));
    // The left edge is 10 px, or 5 units, and the picture adds 40 px, or 20 units; the height is
    // 30 px, or 15 units. An empty self value stands for the full size.
    expect_corner(a.top_right, 0, 5.f + 20.f, 0, 15.f, 0);
    // Sized from the images inside (a group): the largest of each extent.
    auto group_box = first(bcf("<box><content><box><image/></box><box><image/></box></content>"
                               "<corners><point name=\"bottom-left\"><x>0.5</x><y>0</y></point>"
                               "<point name=\"top-right\"><x ref=\"self\">2</x><y>1</y></point>"
                               "</corners></box>"),
                           "box");
    auto images = group_box->select_descendants(bat::bc::bcf_name("image"));
    // The widest and the tallest picture are different ones, so taking the first image's size
    // would give the wrong width.
    images[0]->tag.image = picture(10, 90);
    images[1]->tag.image = picture(60, 20);
    images[0]->tag.state = images[1]->tag.state = bat::node_state::ready;
    auto grouped = child_of(page, "page", group_box);
    ASSERT_TRUE(grouped.read_box_attributes(a, true));
    // The self value 2 multiplies the extent: 60 px are 30 units, doubled 60, and 60 / 300 = 0.2.
    // Because the opposite corner is a fraction, the size is turned into one too, giving 0.5 + 0.2
    // = 0.7 with unit 1.
    expect_corner(a.top_right, 0, 0.5f + 60.f * 0.5f * 2.f / 300.f, 1, 1.f, 1);
}

TEST_F(box_attributes, MinusOneIsHalfTheFirstImage) {
    struct row {
        int width; // 0: no picture loaded
        float x;   // -n * 0.5
    };
    // Here n is half the width in whole pixels, less one more when the width is odd: 100 gives 50
    // and -25, 4 gives 2 and -1, 5 gives 2 - 1 = 1 and -0.5, 1 gives 0 - 1 = -1 and so +0.5.
    // Without a picture -1 is an ordinary pixel value, -0.5 units.
    const row rows[] = {{100, -25.f}, {5, -0.5f}, {4, -1.f}, {1, 0.5f}, {0, -0.5f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        auto box = first(bcf("<box><content><box><image/></box></content><corners>"
                             "<point name=\"bottom-left\"><x units=\"px\">-1</x>"
                             "<y units=\"px\">-1</y></point></corners></box>"),
                         "box");
        if (r.width)
            first(box, "image")->tag.image = picture(r.width, 8);
        auto c = child_of(page, "page", box);
        auto a = fresh();
        // Unlike a self-sized corner, a value of -1 does not wait for the picture: the read
        // succeeds even when none is loaded.
        ASSERT_TRUE(c.read_box_attributes(a, true));
        EXPECT_FLOAT_EQ(a.bottom_left.x, r.x);
        // The height is 8 in each loaded row, so n is 4 and y is -4 * 0.5 = -2.
        EXPECT_FLOAT_EQ(a.bottom_left.y, r.width ? -2.f : -0.5f);
    }
}

// Only the x expression sits in an exp child; y is plain text. That difference decides whether a
// later read evaluates the expression again.
TEST_F(box_attributes, ExpressionsWithAnExpChildFollowTheBoxesTheyName) {
    auto box = first(bcf("<box><corners><point name=\"bottom-left\">"
                         "<x><exp>[:logo2:right]-100</exp></x>"
                         "<y units=\"abs\">[:logo2:top]-50</y>"
                         "</point></corners></box>"),
                     "box");
    auto c = child_of(page, "page", box);
    auto a = fresh();
    ASSERT_TRUE(c.read_box_attributes(a, true));
    // The result implies a right edge of 150 and, for y, a top edge of 100; after the move below
    // they are 250 and 200.
    EXPECT_FLOAT_EQ(a.bottom_left.x, 50.f);
    EXPECT_FLOAT_EQ(a.bottom_left.y, 50.f);

    // The named box moves by 100 on both axes.
    logo2->attributes.bottom_left = composer_fixture::at(100, 100);
    logo2->attributes.top_right = composer_fixture::at(150, 150);
    // A new composer on the same box node: y still gives its old value, so what is kept belongs to
    // the layout tree and outlives the composer that read it.
    auto again = child_of(page, "page", box);
    ASSERT_TRUE(again.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.bottom_left.x, 150.f);
    EXPECT_FLOAT_EQ(a.bottom_left.y, 50.f); // read once and kept

    // A composer that re-reads takes the new position for both.
    again.reparse = true;
    ASSERT_TRUE(again.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.bottom_left.y, 150.f);
}

// Two ways to leave the float range: 1/0 divides by zero, and -1e39 is beyond the largest float,
// about 3.4e38. Either would spoil later sums with the corner if it were stored.
TEST_F(box_attributes, NonFiniteCornerValuesBecomeZero) {
    auto box = first(bcf("<box><corners><point name=\"top-right\">"
                         "<x units=\"abs\">1/0</x><y units=\"abs\">-1e39</y>"
                         "</point></corners></box>"),
                     "box");
    auto c = child_of(page, "page", box);
    auto a = fresh();
    ASSERT_TRUE(c.read_box_attributes(a, true));
    EXPECT_FLOAT_EQ(a.top_right.x, 0.f);
    EXPECT_FLOAT_EQ(a.top_right.y, 0.f);
}

} // namespace
