/*
 * Checks how a composer turns coordinate texts into definitions, one stage at a time.
 * map_coord_ref splits a reference into a frame, an origin and a box id, using find_ref_id to
 * complete short ids; parse_coord_value evaluates the number or expression; read_coord_def joins
 * both with axis, units and the fixed flag. The composers come from child_of, so their id is the
 * parent's path plus "/box", and that id appears in the error texts. The stages fail differently:
 * bad references and definitions throw, while a bad value is logged and its text kept.
 */
#include "layout/composer/box_lookup.h"
#include "layout/composer/tests/composer_fixture.h"

#include "platform/gdi/gdi.h"
#include "tests/fixtures/error_of.h"

#include "core/shell/font_height.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bat::bc::coord_ref;
using composer_fixture::bcf;
using composer_fixture::first;
using test_fixtures::error_of;

using coord_defs = composer_fixture::box_tree;

TEST_F(coord_defs, ReferenceTexts) {
    // Read inside the title box: short ids look outwards from its children.
    auto c = child_of(title, "page/header/title");
    // Frame is 0 for the parent, 1 for the world, 2 for self and 3 for a box named by ref_id, or
    // the root when that is empty. Origin is 0 right, 1 top, 2 center, 3 when none is given, 4
    // bottom and 5 left.
    struct row {
        const char* text;
        int frame;
        int origin;
        const char* ref_id;
    };
    // A leading colon makes the next word a box id even if it is a keyword, so ":self:left" refers
    // to a box called "self" and not to the self frame. An id that matches no box is kept as
    // written. A third part, as in "parent:right:extra", is ignored.
    const row rows[] = {
        {"parent", 0, 3, ""},
        {"parent:right", 0, 0, ""},
        {"parent:right:extra", 0, 0, ""},
        {"world", 1, 3, ""},
        {"self:center", 2, 2, ""},
        {"root:top", 3, 1, ""},
        {":self:left", 3, 5, "self"},
        {":parent", 3, 3, "parent"},
        {"logo:bottom", 3, 4, "page/header/logo"},
        {":logo2:top", 3, 1, "page/logo2"},
        {"#abs", 3, 3, "#abs"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const coord_ref ref = c.map_coord_ref(r.text);
        EXPECT_EQ(ref.frame, r.frame);
        EXPECT_EQ(ref.origin, r.origin);
        EXPECT_EQ(ref.ref_id, r.ref_id);
    }
    // A colon promises an origin, so an empty one is an error, unlike leaving out the colon.
    // Origins are matched by case and cannot be combined.
    for (const char* bad : {"parent:", "parent:bottom-left", "root:Top", ":logo:"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_of([&] { c.map_coord_ref(bad); }), "page/header/title/box: bad coord org");
    }
    EXPECT_NE(
        log().find("bat:bat::bc::composer::map_coord_ref: bad coord org page/header/title/box"),
        std::string::npos);

    // A bare ":" names no box: logged, the root stands in.
    const coord_ref none = c.map_coord_ref(":");
    // This is the same result as for "root", and nothing is thrown.
    EXPECT_EQ(none.frame, 3);
    EXPECT_EQ(none.ref_id, "");
    EXPECT_NE(log().find("bat::bc::composer::map_coord_ref: bad reference page/header/title/box"),
              std::string::npos);
}

TEST_F(coord_defs, ShortIdsResolveToTheNearestBox) {
    // Seen from the children of the title box: a sibling of title, then a
    // child of page, then the id itself.
    auto ref_id = [&](const std::string& id) {
        // The arguments are the tree's root, the full path of the parent box, that box itself and
        // the short id to complete.
        return bat::bc::find_ref_id(root, "page/header/title", title.get(), id);
    };
    // "page/header/title/logo" does not exist, so the search moves out one level and finds
    // "page/header/logo". For logo2 it has to go one level further.
    EXPECT_EQ(ref_id("logo"), "page/header/logo");
    EXPECT_EQ(ref_id("logo2"), "page/logo2");
    EXPECT_EQ(ref_id("nowhere"), "nowhere");
    EXPECT_EQ(bat::bc::find_ref_id(root, "", page.get(), "logo"), "logo");
    // "page/logo2" exists, yet without a parent box the search is not made and the id comes back
    // unchanged.
    EXPECT_EQ(bat::bc::find_ref_id(root, "page", nullptr, "logo2"), "logo2");
    // A path the tree does not know ends the search.
    auto detached = composer_fixture::group(composer_fixture::at(0, 0), composer_fixture::at(1, 1));
    EXPECT_EQ(bat::bc::find_ref_id(root, "ghost", detached.get(), "logo2"), "logo2");
}

TEST_F(coord_defs, ValueTexts) {
    struct row {
        const char* name;
        const char* xml;
        std::string value;
    };
    // The height depends on the font of the machine, so the expected values are computed from it
    // and not written as constants.
    const int font = pui::get_font_height();
    // Edges are world positions: the page spans 100 to 400 across and 50 to 450 upwards. So
    // [parent:right]-20 is 400 - 20 = 380, and [parent:top]*2 is 900. The header's centre on x is
    // (100 + 400) / 2 = 250, plus 600 / 2 for the root's top, which gives 550. The search for logo
    // runs outwards from the page and never down into the header, so the root's right edge, 800,
    // is used.
    const row rows[] = {
        {"a plain number", "<x>0.5</x>", "0.5"},
        {"a negative number is an expression", "<x>-10</x>", "-10"},
        {"an edge of the parent", "<x>[parent:right]-20</x>", "380"},
        {"edges of other boxes, world positions", "<x>[:header:center] + [root:top] / 2</x>",
         "550"},
        {"a box not found stands for the root", "<x>[:logo:right]</x>", "800"},
        {"the exp child is the expression", "<x>7<exp>[parent:top]*2</exp></x>", "900"},
        {"an exp child without operators is read as written", "<x>7<exp>3</exp></x>", "7"},
        {"six significant digits", "<x>2/3</x>", "0.666667"},
        {"an unclosed reference is left to the evaluator", "<x>[parent:right</x>", "[parent:right"},
        {"font units", "<x units=\"em\">2</x>", std::to_string(2 * font)},
        {"font units truncate", "<x units=\"char\">0.5</x>", std::to_string(font / 2)},
        {"font units of a non-number", "<x units=\"em\">wide</x>", std::to_string(font)},
        {"units other than font units", "<x units=\"px\">12</x>", "12"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto c = child_of(page, "page");
        EXPECT_EQ(c.parse_coord_value(first(bcf(r.xml), "x")), r.value);
    }
}

TEST_F(coord_defs, FontUnitsFallBackWhenTheFontCannotBeMeasured) {
    auto c = child_of(page, "page");
    // The failure is armed for the next measurement, so nothing that measures the font may come
    // between this line and the parse. The fallback height is 16, which makes 2 em 32.
    platform::gdi::fail_next(platform::gdi::operation::get_text_metrics, 6);
    EXPECT_EQ(c.parse_coord_value(first(bcf("<x units=\"em\">2</x>"), "x")), "32");
}

TEST_F(coord_defs, ValueErrorsAreLoggedAndKeepTheOwnText) {
    struct row {
        const char* xml;
        const char* value;
        const char* logged;
    };
    const row rows[] = {
        {"<x>[world]+1</x>", "[world]+1", ":  unsupporeted ref type page/box"},
        {"<x>[self:left]</x>", "[self:left]", ":  unsupporeted ref type page/box"},
        {"<x>[parent:middle]-1</x>", "[parent:middle]-1", ": page/box: bad coord org"},
        {"<x>3*/2<exp>2+</exp></x>", "3*/2", ": Unexpected end of expression"},
        {"<x>(7%0)</x>", "(7%0)", ": Remainder by zero in operator %"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.xml);
        auto c = child_of(page, "page");
        EXPECT_EQ(c.parse_coord_value(first(bcf(r.xml), "x")), r.value);
        const std::string text = log();
        EXPECT_NE(
            text.find(std::string("ERROR  : bat:bat::bc::composer::parse_coord_value") + r.logged),
            std::string::npos)
            << text;
    }
}

TEST_F(coord_defs, XyDefinitions) {
    struct row {
        const char* name;
        const char* xml;
        bool base_layer;
        bat::bc::coord_def expected;
    };
    // The expected fields run axis (0 x, 1 y), frame, origin, ref_id, units, value, fixed. Units
    // are 0 for pixels, 1 for absolute and 2 for a fraction. An exp child changes the default from
    // fraction to absolute, and font units end as pixels because the value is already multiplied
    // by the font height.
    const row rows[] = {
        {"a fraction by default", "<x>0.5</x>", false, {0, 0, 3, "", 2, "0.5", true}},
        {"absolute with an exp child", "<y><exp>1+1</exp></y>", false, {1, 0, 3, "", 1, "2", true}},
        {"units and fixed",
         "<y units=\"px\" fixed=\"no\">12</y>",
         false,
         {1, 0, 3, "", 0, "12", false}},
        {"font units are pixels",
         "<x units=\"char\" fixed=\"\">1</x>",
         false,
         {0, 0, 3, "", 0, std::to_string(pui::get_font_height()), true}},
        {"a reference",
         "<x ref=\":logo2:right\" units=\"abs\">-4</x>",
         false,
         {0, 3, 0, "page/logo2", 1, "-4", true}},
        {"a base layer is in the world", "<x>10</x>", true, {0, 1, 3, "", 2, "10", true}},
        {"its references still hold",
         "<x ref=\"parent\">10</x>",
         true,
         {0, 0, 3, "", 2, "10", true}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto c = child_of(page, "page");
        // Must be set before reading, because it changes the default frame from the parent to the
        // world.
        c.is_base_layer = r.base_layer;
        auto doc = bcf(r.xml);
        const auto d = c.read_coord_def(doc->children.front().second);
        EXPECT_EQ(d.axis, r.expected.axis);
        EXPECT_EQ(d.frame, r.expected.frame);
        EXPECT_EQ(d.origin, r.expected.origin);
        EXPECT_EQ(d.ref_id, r.expected.ref_id);
        EXPECT_EQ(d.units, r.expected.units);
        EXPECT_EQ(d.value, r.expected.value);
        EXPECT_EQ(d.fixed, r.expected.fixed);
    }
}

TEST_F(coord_defs, CoordDefinitions) {
    auto c = child_of(page, "page");
    // In this form the reference and the value are child elements and the axis is an attribute.
    // The value is not evaluated, whereas an x or y with 1+1 in its exp child yields "2".
    auto d = c.read_coord_def(first(
        bcf("<coord axis=\"y\"><ref>:logo2:top</ref><value units=\"px\">-1+2</value></coord>"),
        "coord"));
    EXPECT_EQ(d.axis, 1);
    EXPECT_EQ(d.frame, 3);
    EXPECT_EQ(d.origin, 1);
    EXPECT_EQ(d.ref_id, "page/logo2");
    EXPECT_EQ(d.units, 0);
    EXPECT_EQ(d.value, "-1+2"); // taken as written
    EXPECT_TRUE(d.fixed);
    d = c.read_coord_def(
        first(bcf("<coord axis=\"x\"><ref>parent</ref><value>0.5</value></coord>"), "coord"));
    // Without units a coord is a fraction too, as x and y are.
    EXPECT_EQ(d.units, 2);
}

TEST_F(coord_defs, DefinitionErrors) {
    struct row {
        const char* xml;
        std::string error;
    };
    const row rows[] = {
        {"<coord><ref>parent</ref><value>1</value></coord>", "page/box: axis attribute is missing"},
        {"<coord axis=\"z\"><ref>parent</ref><value>1</value></coord>",
         "page/box: bad axis attribute: z"},
        {"<coord axis=\"x\"><value>1</value></coord>",
         "page/box: <ref> is missing from the coord definition"},
        {"<coord axis=\"x\"><ref>parent</ref></coord>",
         "page/box: <value> is missing from the coord definition"},
        {"<coord axis=\"x\"><ref>parent</ref><value units=\"pt\">1</value></coord>",
         "page/box: bad coord untis: pt"},
        {"<x units=\"Px\">1</x>", "page/box: bad coord untis: Px"},
        {"<x ref=\"parent:\">1</x>", "page/box: bad coord org"},
        {"<z>1</z>", "page/box: bad point tag: " + bat::bc::bcf_name("z")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.xml);
        auto c = child_of(page, "page");
        auto doc = bcf(r.xml);
        // The errors leave read_coord_def as exceptions, and error_of turns each into its text.
        // That includes the one raised in map_coord_ref for "parent:".
        EXPECT_EQ(error_of([&] { c.read_coord_def(doc->children.front().second); }), r.error);
    }
    auto c = child_of(page, "page");
    // Goes one level deeper than the other cases, to the text node inside x, which is not an
    // element and so has no tag to examine.
    auto text = bcf("<x>1</x>")->children.front().second->children.front().second;
    EXPECT_EQ(error_of([&] { c.read_coord_def(text); }), "page/box: bad element type");
}

} // namespace
