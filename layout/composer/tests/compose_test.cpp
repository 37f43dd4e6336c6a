/*
 * Parses small layout fragments, composes them as children of the fixture's page box and checks
 * which box comes out, with what id, attributes and log lines. A test picks its element with
 * first, fills in by hand the node state that composition waits for (a picture, a scene, ready
 * states), then passes the element to in_page and calls compose. The node keeps that state between
 * composers, so a test can change it and try again with a new composer. compose gives false when
 * no box was made, so created_box is unpacked only after a check that it gave true.
 */
#include "layout/composer/tests/composer_fixture.h"

#include "windowing/scene/scene.h"
#include "windowing/uiproxy/image_proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using composer_fixture::bcf;
using composer_fixture::first;

struct compose : composer_fixture::box_tree {
    // The counter belongs to the class, not to one composer, so it outlives a test. Without the
    // reset, the expected "page_$autoid_1" would depend on which tests ran earlier in the same
    // process.
    void SetUp() override {
        box_tree::SetUp();
        bat::bc::composer::auto_id_counter = 0;
    }

    // The composer of `node` as a child of the page box.
    bat::bc::composer in_page(const jj::xml::layout_pointer& node) {
        // The path "page" is the prefix of the ids composed here: "title" becomes "page/title".
        // The last argument is the layout's folder, which these fragments do not need.
        return bat::bc::composer::composer_for_child(node, page.get(), false, scale, root, "page",
                                                     "");
    }

    // Stands in for a finished image load. Tests must call it before composing an element with an
    // image child, because composition fails while the picture is absent.
    static void attach_picture(const jj::xml::layout_pointer& image) {
        auto picture = std::make_shared<bat::image_proxy>();
        picture->width = 40;
        picture->height = 30;
        image->tag.image = picture;
        image->tag.state = bat::node_state::ready;
    }
};

// One element with what every kind needs; only its type differs.
const char* const every_kind = "<image><path>a.png</path></image><scene/>"
                               "<source>&lt;p&gt;page&lt;/p&gt;</source>";

TEST_F(compose, TheTypeChoosesTheBox) {
    struct row {
        const char* type; // null: no type attribute
        int kind;         // box_variant index; -1: nothing composed
        bool virtual_group;
    };
    // An empty type and a missing one both give a group, but only the missing one makes it
    // virtual. Names are matched whole and by case: "Web" and "physicalx" compose nothing,
    // although "web" and "physical" are known. A "3d" box comes out as an image box.
    const row rows[] = {
        {"", pui::group_kind, false},
        {nullptr, pui::group_kind, true},
        {"p", pui::group_kind, false},
        {"physical", pui::group_kind, false},
        {"vir", pui::group_kind, true},
        {"virtual", pui::group_kind, true},
        {"v", pui::group_kind, true},
        {"Web", -1, false},
        {"web", pui::web_kind, false},
        {"img", pui::image_kind, false},
        {"image", pui::image_kind, false},
        {"3d", pui::image_kind, false},
        {"color", pui::color_kind, false},
        {"base", pui::base_layer_kind, false},
        {"x", -1, false},
        {"physicalx", -1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type ? std::string("\"") + r.type + "\"" : "none");
        const std::string type = r.type ? std::string(" type=\"") + r.type + "\"" : "";
        // The color, picture, scene and source are present in every row, so a failed composition
        // can come only from the type.
        auto box = first(
            bcf("<box id=\"b\" color=\"#102030\"" + type + ">" + every_kind + "</box>"), "box");
        attach_picture(first(box, "image"));
        auto scene = first(box, "scene");
        scene->tag.scene.set(grap::scene{});
        scene->tag.state = bat::node_state::ready;

        auto c = in_page(box);
        // A kind of -1 turns into an expected false; every other row must compose.
        ASSERT_EQ(c.compose(), r.kind >= 0);
        if (r.kind < 0) {
            EXPECT_TRUE(pui::box_empty(c.created_box));
            continue;
        }
        // The index is that of the variant's alternative, so the kind constants must keep the
        // order of the variant's types.
        EXPECT_EQ(static_cast<int>(c.created_box.index()), r.kind);
        EXPECT_EQ(c.tag, bat::bc::bcf_name("box"));
        if (r.kind == pui::group_kind) {
            EXPECT_EQ(std::get<pui::ref<pui::group_box>>(c.created_box)->virtual_group,
                      r.virtual_group);
        }
        // The fragment gives no title, so this one is supplied during composition.
        if (r.kind == pui::base_layer_kind) {
            EXPECT_EQ(std::get<pui::ref<pui::base_layer>>(c.created_box)->title, "Quarlo");
        }
    }
}

TEST_F(compose, IdsArePathsStoredOrAutomatic) {
    struct row {
        const char* element;
        const char* stored; // node state id from an earlier composition
        const char* id;
    };
    // The order of the rows matters, because the automatic ids share one counter: the rows without
    // a usable id take 1, 2 and 3 in turn, and a row that finds a stored id takes no number. An id
    // in the element beats a stored one, so "title" with "page/kept" stored gives "page/title". A
    // leading "#" keeps the id free of the path, and group_box uses its id as written. Base
    // layers, and an image_box with an empty id, get none.
    const row rows[] = {
        {"<box id=\"title\"/>", "", "page/title"},
        {"<box id=\"#title\"/>", "", "#title"},
        {"<box id=\"\"/>", "page/kept", "page/kept"},
        {"<box id=\"\"/>", "", "page_$autoid_1"},
        {"<box/>", "", "page_$autoid_2"},
        {"<box id=\"title\"/>", "page/kept", "page/title"},
        {"<box id=\"title\" type=\"base\"/>", "", ""},
        {"<image_box id=\"\"><image/></image_box>", "", ""},
        {"<image_box><image/></image_box>", "", "page_$autoid_3"},
        {"<image_box><image/></image_box>", "page/kept", "page/kept"},
        {"<group_box id=\"g\"/>", "", "g"},
        {"<base_layer id=\"main\"/>", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.element);
        auto node = bcf(r.element)->children.front().second;
        node->tag.id = r.stored;
        // Only the image_box rows have an image child, and they would not compose without its
        // picture.
        if (auto image = node->find_child(bat::bc::bcf_name("image")))
            attach_picture(image);
        auto c = in_page(node);
        ASSERT_TRUE(c.compose());
        EXPECT_EQ(c.id, r.id);
    }
    // Other elements compose nothing, a `window` root among them.
    auto window = bcf("<window/>")->children.front().second;
    auto c = in_page(window);
    EXPECT_FALSE(c.compose());
}

TEST_F(compose, ABoxWaitsForEveryDependency) {
    auto box = first(bcf("<box id=\"w\"><dep><path name=\"a\">a.css</path>"
                         "<path name=\"b\">b.css</path></dep></box>"),
                     "box");
    // The descendants come in document order, so index 0 is a.css and index 1 is b.css.
    auto paths = box->select_descendants(bat::bc::bcf_name("path"));
    paths[0]->tag.state = bat::node_state::ready;
    paths[1]->tag.state = bat::node_state::preparing;
    // One path still being prepared is enough to hold back the whole box, even with the other one
    // ready.
    EXPECT_FALSE(in_page(box).compose());
    paths[1]->tag.state = bat::node_state::ready;
    EXPECT_TRUE(in_page(box).compose());
}

TEST_F(compose, PicturesAndScenesMustBeThere) {
    // An image box without its picture, a base layer whose picture is
    // missing, a 3D box whose scene is not attached: none is composed yet.
    auto image = first(bcf("<box type=\"img\"><image><path>a.png</path></image></box>"), "box");
    EXPECT_FALSE(in_page(image).compose());
    attach_picture(first(image, "image"));
    EXPECT_TRUE(in_page(image).compose());

    auto base = first(bcf("<base_layer><image/></base_layer>"), "base_layer");
    EXPECT_FALSE(in_page(base).compose());
    // With no image element at all there is no picture to wait for, so this layer composes where
    // the previous one did not.
    auto bare = first(bcf("<base_layer/>"), "base_layer");
    auto c = in_page(bare);
    ASSERT_TRUE(c.compose());
    EXPECT_TRUE(c.is_base_layer);
    // No picture: a source that gives none rather than an empty function.
    EXPECT_FALSE(std::get<pui::ref<pui::base_layer>>(c.created_box)->source(10, 10));

    auto three_d = first(bcf("<box type=\"3d\"><scene key_color=\"00FF00\" key_alpha=\"0.5\">"
                             "<repeat>yes</repeat></scene></box>"),
                         "box");
    auto scene = first(three_d, "scene");
    // A ready state alone is not enough: the scene itself must also be attached, which happens
    // only after the next check.
    scene->tag.state = bat::node_state::ready;
    EXPECT_FALSE(in_page(three_d).compose());
    scene->tag.scene.set(grap::scene{});
    auto made = in_page(three_d);
    ASSERT_TRUE(made.compose());
    // This reference points into the composer's created_box, so the composer is kept in a named
    // variable while the box is read.
    const auto& box = std::get<pui::ref<pui::image_box>>(made.created_box);
    EXPECT_TRUE(box->repeat);
    ASSERT_TRUE(box->key_color);
    EXPECT_EQ(box->key_color->green, 255);
    EXPECT_FLOAT_EQ(box->key_alpha, 0.5f);
}

TEST_F(compose, Colours) {
    struct row {
        const char* text;
        int red, green, blue;
    };
    // The text is read as one hexadecimal number whose lowest byte is blue. "F80" is therefore
    // 0x000F80, giving 0, 15, 128, and not a short form of FF8800. Reading stops at the first
    // character that is not a hex digit: "#12G456" leaves 0x12, and "red" leaves 0.
    const row rows[] = {{"#FF8000", 255, 128, 0}, {"FF8000", 255, 128, 0}, {"F80", 0, 15, 128},
                        {"red", 0, 0, 0},         {"#12G456", 0, 0, 0x12}, {"", 0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto box = first(bcf(std::string("<box type=\"color\" color=\"") + r.text + "\"/>"), "box");
        auto c = in_page(box);
        // Unreadable color text still composes a box, a black one; only a missing attribute stops
        // it, as checked below.
        ASSERT_TRUE(c.compose());
        const auto& color = std::get<pui::ref<pui::color_box>>(c.created_box)->color;
        EXPECT_EQ(color.red, r.red);
        EXPECT_EQ(color.green, r.green);
        EXPECT_EQ(color.blue, r.blue);
    }

    // Without `color`: nothing, and an ERROR line.
    auto none = in_page(first(bcf("<box id=\"c\" type=\"color\"/>"), "box"));
    EXPECT_FALSE(none.compose());
    EXPECT_NE(log().find("ERROR  : bat:bat::bc::composer::create_color_box id=page/c"),
              std::string::npos);

    // A key colour shared by the options, a key alpha, defaults without.
    auto options = bat::bc::composer::read_image_options(
        first(bcf("<image key_color=\"#0000FF\" "
                  "key_alpha=\"0.25\"><aspect_ratio>yes</aspect_ratio></image>"),
              "image"));
    EXPECT_FALSE(options.repeat);
    EXPECT_TRUE(options.aspect_ratio);
    ASSERT_TRUE(options.key_color);
    EXPECT_EQ(options.key_color->blue, 255);
    EXPECT_FLOAT_EQ(options.key_alpha, 0.25f);
    // The alpha "x" is not a number and reads as 0, and without key_color the colour stays unset.
    auto plain = bat::bc::composer::read_color_key(first(bcf("<image key_alpha=\"x\"/>"), "image"));
    EXPECT_FALSE(plain.color);
    EXPECT_FLOAT_EQ(plain.alpha, 0.f);
}

TEST_F(compose, RepeatDirectionGoesIntoTheStyle) {
    struct row {
        const char* repeat;
        const char* style;
    };
    // The direction is appended to the element's own style only when repeat is yes and the
    // direction is not empty. In the third row the box still repeats, but the style stays as it
    // was.
    const row rows[] = {
        {"<repeat direction=\"x\">yes</repeat>", "a:b;repeat_direction:x;"},
        {"<repeat>yes</repeat>", "a:b;"},
        {"<repeat direction=\"\">yes</repeat>", "a:b;"},
        {"<repeat direction=\"y\">no</repeat>", "a:b;"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.repeat);
        auto box = first(bcf(std::string("<box type=\"image\" style=\"a:b;\"><image>") + r.repeat +
                             "</image></box>"),
                         "box");
        attach_picture(first(box, "image"));
        auto c = in_page(box);
        ASSERT_TRUE(c.compose());
        const auto& image = std::get<pui::ref<pui::image_box>>(c.created_box);
        EXPECT_EQ(image->attributes.style, r.style);
        // The expected flag is taken from the row's own text: true when the repeat element
        // contains "yes".
        EXPECT_EQ(image->repeat, std::string(r.repeat).find(">yes<") != std::string::npos);
    }
}

TEST_F(compose, ReadingErrorsAreLoggedAtError) {
    // Both coordinates of one point must use one kind of frame.
    auto box = first(bcf("<box id=\"bad\" type=\"color\" color=\"#FFFFFF\"><corners>"
                         "<point name=\"top-right\"><x ref=\"world\" units=\"abs\">10</x>"
                         "<y>1</y></point></corners></box>"),
                     "box");
    auto c = in_page(box);
    // The x names the world while the y, having no ref, is measured from the parent. The color is
    // valid, so the corner alone makes the composition fail, and the error ends in a false result
    // and a log line, not an exception.
    EXPECT_FALSE(c.compose());
    EXPECT_TRUE(pui::box_empty(c.created_box));
    // log() stops and restarts logging on each call, so the text is read once and used for both
    // the check and the failure message.
    const std::string text = log();
    EXPECT_NE(text.find("ERROR  : bat:ERROR: page/baddifferent reference frames are not "
                        "supported id=page/bad"),
              std::string::npos)
        << text;
}

} // namespace
