#include "platform/html/common/css_text.h"
#include "platform/html/document/html_document.h"
#include "platform/html/layout/background_layers.h"
#include "platform/html/layout/page_container.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::html;
using platform::shell::file_url_from_path;

namespace {

// A div of 200 x 100 with a picture of 100 x 100 (red) at its right over a
// strip of 10 pixels high (blue) along its foot, over a cream colour.
const std::string folder =
    test_paths::source_dir() + "/platform/html/tests/fixtures/background_layers";

struct colour {
    int r, g, b;
};
constexpr colour cream{0xfd, 0xef, 0xc2}, red{200, 0, 0}, blue{0, 0, 200};

void expect_colour(const page_test::pixels& p, int x, int y, colour c) {
    const std::uint8_t* px = p.at(x, y);
    EXPECT_EQ((std::vector<int>{px[2], px[1], px[0], px[3]}),
              (std::vector<int>{c.r, c.g, c.b, 255}))
        << "at " << x << "," << y;
}

} // namespace

// Each layer goes where its own position, size and repeat put it, the first
// on top, the colour under all, however the style gives the lists.
TEST(background_layers, each_layer_is_drawn_where_its_own_lists_put_it) {
    const std::string div = "<div class=\"chapter\"></div>";
    const std::string sized = "div.chapter { width: 200px; height: 100px; ";
    const struct {
        const char* name;
        std::string page;          // empty: the fixture's page
        int viewport_height = 160; // over 100: the rows below the div are checked
    } pages[] = {
        {"longhands in a linked sheet", ""},
        {"shorthand in a linked sheet",
         "<html><head><link rel=\"stylesheet\" href=\"shorthand.css\"/></head><body>" + div +
             "</body></html>"},
        {"shorthand in a style element",
         "<html><head><style>body { margin: 0 } " + sized +
             "background: url(top.png) 100% / 50% no-repeat, url(strip.png) center bottom "
             "repeat-x rgb(253, 239, 194) }</style></head><body>" +
             div + "</body></html>"},
        // The engine takes a word of a layer ("no-repeat,") for the colour of
        // the shorthand and paints it black.
        {"shorthand without a colour over the body's",
         "<html><head><style>body { margin: 0; background: #fdefc2 } " + sized +
             "background: url(top.png) right / 50% no-repeat, url(strip.png) bottom repeat-x "
             "}</style></head><body>" +
             div + "</body></html>",
         100},
        {"shorthand in an inline style",
         "<html><head><style>body { margin: 0 }</style></head><body><div style=\"width: 200px; "
         "height: 100px; background: url(top.png) right center/50% auto no-repeat, "
         "url(strip.png) bottom repeat-x #fdefc2\"></div></body></html>"},
        // The body's background is the page's canvas.
        {"the body's layers as the canvas",
         "<html><head><style>html, body { margin: 0 } body { height: 100px; "
         "background-image: url(top.png), url(strip.png); background-position: right, bottom; "
         "background-size: 50%, auto; background-repeat: no-repeat, repeat-x; background-color: "
         "#fdefc2 }</style></head><body></body></html>",
         100},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        document d;
        d.set_viewport(200, page.viewport_height);
        if (page.page.empty())
            ASSERT_TRUE(d.navigate(file_url_from_path(folder + "/page.xhtml")));
        else
            d.load_html(page.page, file_url_from_path(folder + "/inline.xhtml"));
        const page_test::pixels p = page_test::draw(d);
        expect_colour(p, 50, 10, cream);
        expect_colour(p, 10, 60, cream);
        expect_colour(p, 150, 50, red); // the first picture, where it was put
        expect_colour(p, 105, 5, red);
        expect_colour(p, 50, 95, blue); // the second, along the foot
        expect_colour(p, 5, 91, blue);
        expect_colour(p, 150, 95, red); // the first above the second
        if (page.viewport_height > 100) {
            EXPECT_EQ(p.at(50, 130)[3], 0) << "nothing below the div";
        }
        // The page asked for its own files alone.
        for (const fetch_record& f : d.fetch_log())
            EXPECT_EQ(f.url.rfind("file:", 0), 0u) << f.url << ": " << f.outcome;
    }
}

// A layer whose picture cannot be had is left out; the others are drawn.
TEST(background_layers, a_picture_that_cannot_be_had_leaves_its_layer_out) {
    document d;
    d.set_viewport(200, 100);
    d.load_html("<html><head><style>body { margin: 0 } div { height: 100px; background-image: "
                "url(missing.png), url(strip.png), url(top.png); background-repeat: no-repeat, "
                "repeat-x, no-repeat; background-position: 0 0, bottom, right top; "
                "background-color: #fdefc2 }</style></head><body><div></div></body></html>",
                file_url_from_path(folder + "/inline.xhtml"));
    const page_test::pixels p = page_test::draw(d);
    expect_colour(p, 5, 5, cream);
    expect_colour(p, 100, 50, cream);
    expect_colour(p, 190, 5, red); // the third at its own size, top right
    expect_colour(p, 170, 5, cream);
    expect_colour(p, 190, 95, blue); // the second, along the foot
    expect_colour(p, 5, 95, blue);
}

TEST(background_layers, css_list_items_cut_outside_functions_strings_and_comments) {
    const struct {
        const char* value;
        char separator;
        std::vector<std::string> items;
    } cases[] = {
        {"url(a,b.png), url('c,d.png') , none", ',', {"url(a,b.png)", "url('c,d.png')", "none"}},
        {"rgb(1, 2, 3) /* a, b */", ',', {"rgb(1, 2, 3) /* a, b */"}},
        {"", ',', {""}},
        {"  right\n 10px\tbottom ", ' ', {"right", "10px", "bottom"}},
        {"url( a b ) x", ' ', {"url( a b )", "x"}},
        {"   ", ' ', {}},
        {"a)b, c", ',', {"a)b", "c"}}, // a stray closing parenthesis nests nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(css_list_items(c.value, c.separator), c.items);
    }
}

namespace {

litehtml::size size_of(int width, int height) {
    litehtml::size s;
    s.width = width;
    s.height = height;
    return s;
}

// Reads layers through a page's document, which converts the units.
struct layer_reader {
    page_container container;
    litehtml::context context;
    litehtml::document::ptr doc =
        litehtml::document::createFromUTF8("<html><body></body></html>", &container, &context);
    std::vector<background_layer> read(const background_lists& lists) {
        return background_layers_of(lists, "", *doc, 16);
    }
};

} // namespace

TEST(background_layers, a_layer_is_placed_by_its_position_and_size) {
    layer_reader reader;
    background_boxes boxes;
    boxes.border = litehtml::position(0, 0, 220, 120);
    boxes.padding = litehtml::position(10, 10, 200, 100);
    boxes.content = litehtml::position(20, 20, 180, 80);
    litehtml::size picture;
    picture.width = picture.height = 20;
    const struct {
        const char* name;
        background_lists lists;
        double x, y, width, height;
    } cases[] = {
        {"defaults", {"url(a)", "", "", "", "", ""}, 10, 10, 20, 20},
        {"one keyword", {"url(a)", "top", "", "", "", ""}, 100, 10, 20, 20},
        {"edges with offsets",
         {"url(a)", "right 10px bottom 20%", "", "", "", ""},
         180,
         74,
         20,
         20},
        {"lengths in em", {"url(a)", "1em 2px", "", "", "", ""}, 26, 12, 20, 20},
        {"cover", {"url(a)", "center", "cover", "", "", ""}, 10, -40, 200, 200},
        {"contain", {"url(a)", "center", "contain", "", "", ""}, 60, 10, 100, 100},
        {"width and auto", {"url(a)", "", "50% auto", "", "", ""}, 10, 10, 100, 100},
        {"auto and height", {"url(a)", "", "auto 50px", "", "", ""}, 10, 10, 50, 50},
        {"content box", {"url(a)", "right bottom", "", "", "content-box", ""}, 180, 80, 20, 20},
        {"border box", {"url(a)", "", "100% 100%", "", "border-box", ""}, 0, 0, 220, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<background_layer> layers = reader.read(c.lists);
        ASSERT_EQ(layers.size(), 1u);
        layer_place place;
        ASSERT_TRUE(place_background_layer(layers[0], boxes, picture, nullptr, place));
        EXPECT_DOUBLE_EQ(place.x, c.x);
        EXPECT_DOUBLE_EQ(place.y, c.y);
        EXPECT_DOUBLE_EQ(place.width, c.width);
        EXPECT_DOUBLE_EQ(place.height, c.height);
    }
}

TEST(background_layers, lists_are_repeated_bounded_and_read_as_browsers_read_them) {
    layer_reader reader;
    // The other lists repeat to the pictures' count; "none" draws nothing.
    std::vector<background_layer> layers =
        reader.read({"url(a), none, url('c'), url(\"d\")", "left, right", "",
                     "repeat no-repeat, no-repeat, "
                     "repeat-y, space round",
                     "", "padding-box, content-box"});
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].image, "a");
    EXPECT_EQ(layers[1].image, "c");
    EXPECT_EQ(layers[2].image, "d");
    EXPECT_EQ(layers[0].repeat, litehtml::background_repeat_repeat_x);
    EXPECT_EQ(layers[1].repeat, litehtml::background_repeat_repeat_y);
    EXPECT_EQ(layers[2].repeat, litehtml::background_repeat_repeat);
    EXPECT_FALSE(layers[1].x.from_end);
    EXPECT_FLOAT_EQ(layers[1].x.length.val(), 0);   // "left" again
    EXPECT_FLOAT_EQ(layers[2].x.length.val(), 100); // "right" again
    EXPECT_EQ(layers[1].clip, litehtml::background_box_padding);
    EXPECT_EQ(layers[2].clip, litehtml::background_box_content);
    // A page may list any number of pictures; so many are read.
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "url(p" + std::to_string(i) + "), ";
    layers = reader.read({many + "none", "", "", "", "", ""});
    ASSERT_EQ(layers.size(), max_background_layers);
    EXPECT_EQ(layers.back().image, "p" + std::to_string(max_background_layers - 1));
    // A tile too small or too large to draw is no tile.
    background_boxes boxes;
    boxes.border = boxes.padding = boxes.content = litehtml::position(0, 0, 100, 100);
    layer_place place;
    for (const char* size : {"0.001px", "5000000px", "0%"}) {
        SCOPED_TRACE(size);
        layers = reader.read({"url(a)", "", size, "", "", ""});
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_FALSE(place_background_layer(layers[0], boxes, size_of(20, 20), nullptr, place));
    }
    EXPECT_FALSE(place_background_layer(layers[0], boxes, size_of(0, 20), nullptr, place));
}
