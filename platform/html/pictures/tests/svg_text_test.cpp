// What librsvg is given of an SVG picture's text: long lines and placed
// glyphs are cut into pieces that draw as the whole did, and a picture
// whose text of entities or copies would take librsvg minutes and
// gigabytes costs the picture helper its limit, the picture an empty place.
#include "platform/html/pictures/raster_picture.h"

#include "platform/html/common/page_warnings.h"
#include "platform/html/document/html_document.h"
#include "platform/html/layout/page_container.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/pictures/svg_placed_glyphs.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/pictures/picture_helper.h"
#include "platform/pictures/tests/picture_limits_for_tests.h"
#include "tests/fixtures/gzipped.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace platform::html;
using namespace platform::pictures;

const std::string svg_open =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"100\">";

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// A picture of 1.7 KB whose text is 100 references to an entity of 100
// references to one of 1000 characters: ten million characters.
std::string entity_picture(std::size_t outer, std::size_t inner, std::size_t letters) {
    return "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" + repeat("x", letters) +
           "\"><!ENTITY b \"" + repeat("&a;", inner) + "\">]>" + svg_open +
           "<text x=\"0\" y=\"50\">" + repeat("&b;", outer) + "</text></svg>";
}

// An <image> of `inner` as a data: URL (packed with gzip when `packed`).
std::string image_of(const std::string& inner, bool packed = false) {
    const std::string bytes = packed ? test_fixtures::gzipped(inner) : inner;
    return "<image width=\"9\" height=\"9\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "xlink:href=\"" +
           data_url_of("image/svg+xml", bytes) + "\"/>";
}

// A picture whose one <image> holds `inner`.
std::string holding(const std::string& inner, bool packed = false) {
    return svg_open + image_of(inner, packed) + "</svg>";
}

// The longest run of characters between two tags of `svg`'s texts.
std::size_t longest_run(const std::string& svg) {
    std::size_t longest = 0;
    for (std::size_t at = svg.find('>'); at != std::string::npos; at = svg.find('>', at + 1)) {
        const std::size_t next = svg.find('<', at);
        if (next == std::string::npos)
            break;
        longest = std::max(longest, next - at - 1);
    }
    return longest;
}

std::size_t count_of(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// <use> of groups of `fan_out` <use>, `levels` deep, of one rectangle.
std::string use_tree(int levels, int fan_out) {
    std::string groups = "<rect id=\"g0\" width=\"1\" height=\"1\"/>";
    for (int level = 1; level <= levels; ++level) {
        groups += "<g id=\"g" + std::to_string(level) + "\">";
        for (int i = 0; i < fan_out; ++i)
            groups += "<use href=\"#g" + std::to_string(level - 1) + "\" x=\"" + std::to_string(i) +
                      "\"/>";
        groups += "</g>";
    }
    return svg_open + "<defs>" + groups + "</defs><use href=\"#g" + std::to_string(levels) +
           "\"/></svg>";
}

// `count` <use> of one path of `points` points.
std::string path_used(std::size_t points, std::size_t count) {
    std::string d = "M0 0";
    for (std::size_t i = 0; i < points; ++i)
        d += " L" + std::to_string(i % 600) + " " + std::to_string(i % 97);
    return svg_open + "<defs><path id=\"p\" d=\"" + d + "\"/></defs>" +
           repeat("<use href=\"#p\"/>", count) + "</svg>";
}

// A line of 15 000 characters that an entity gives the picture as a whole
// text element, which cannot be written again in pieces: seconds of
// librsvg.
std::string uncut_line() {
    return "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY t \"<text y='50'>" +
           repeat("word ", 3000) + "</text>\">]>" + svg_open + "&t;</svg>";
}

using picture_test::limits_for_test;

// Whether the picture is drawn at 600 x 100: false when it is an empty
// place (not read, or not drawn).
bool drawn(const std::string& svg) {
    auto picture = svg_picture::load(svg, "file:///p.svg", nullptr);
    return picture && picture->surface(600, 100) != nullptr;
}

const std::string words_svg = svg_open + "<text x=\"0\" y=\"50\">words</text></svg>";

// A picture whose text of entities, copies of <use> or pictures held would
// cost librsvg minutes and gigabytes, or seconds, ends at the helper's
// limit and is an empty place, and the next picture draws; pictures as
// books draw them (entities, copies and held pictures of their own size)
// are drawn, and those librsvg refuses itself are empty places. Each
// hostile picture is tried under a short limit it costs ten times or more,
// the others under limits far above their cost: no machine is so slow or
// so fast that a row comes out otherwise.
TEST(svg_text, pictures_past_the_helpers_limits_are_empty_places) {
    const limits_for_test limits(picture_test::roomy_limits());
    const std::string blank_picture = svg_open + std::string(12u * 1024 * 1024, ' ') + "</svg>";
    const std::string held_blank = image_of(blank_picture, true);
    std::string chain = svg_open;
    for (int i = 0; i < 100000; ++i)
        chain +=
            "<use id=\"u" + std::to_string(i) + "\" href=\"#u" + std::to_string(i + 1) + "\"/>";
    chain += "<rect id=\"u100000\" width=\"1\" height=\"1\"/></svg>";
    struct row {
        const char* name;
        std::string svg;
        bool drawn;
        bool hostile = false; // tried under the short limit
    };
    const row rows[] = {
        // Past the helper's limits.
        {"ten million characters of entities", entity_picture(100, 100, 1000), false, true},
        {"a picture holding a picture of entities", holding(entity_picture(100, 100, 1000)), false,
         true},
        {"a picture holding it through an entity",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY u \"" +
             data_url_of("image/svg+xml", entity_picture(100, 100, 1000)) + "\">]>" + svg_open +
             "<image width=\"9\" height=\"9\" href=\"&u;\"/></svg>",
         false, true},
        {"a picture holding a packed one of entities",
         holding(entity_picture(100, 100, 1000), true), false, true},
        {"ten levels of ten <use>", use_tree(10, 10), false, true},
        {"a picture holding one of <use> of ten levels", holding(use_tree(10, 10)), false, true},
        {"a line of 15 000 characters that cannot be cut", uncut_line(), false, true},
        // librsvg follows the chain to its end, one call deeper for each.
        {"a chain of 100 000 <use>, each drawing the next", chain, false, true},
        // Refused by librsvg itself.
        {"an attribute of entities",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" + repeat("M0 0 ", 1000) +
             "\"><!ENTITY b \"" + repeat("&a;", 100) + "\">]>" + svg_open + "<path d=\"" +
             repeat("&b;", 100) + "\"/></svg>",
         false},
        {"groups nested 256 deep",
         svg_open + repeat("<g>", 256) + "<text y=\"20\">deep</text>" + repeat("</g>", 256) +
             "</svg>",
         false},
        // Drawn.
        {"entities of a few words", entity_picture(3, 4, 20), true},
        {"20 000 characters of entities", entity_picture(20, 10, 100), true},
        {"20 200 characters of entities", entity_picture(20, 10, 101), true},
        // A drawing program names its namespaces by entities.
        {"namespaces named by entities",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns_svg "
         "\"http://www.w3.org/2000/svg\">]><svg xmlns=\"&ns_svg;\" width=\"600\" "
         "height=\"100\">" +
             repeat("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>", 10000) + "</svg>",
         true},
        {"many characters in many texts",
         svg_open + repeat("<text y=\"20\">" + repeat("abcd ", 100) + "</text>", 41) + "</svg>",
         true},
        {"groups nested 254 deep",
         svg_open + repeat("<g>", 254) + "<text y=\"20\">deep</text>" + repeat("</g>", 254) +
             "</svg>",
         true},
        {"three levels of ten <use>", use_tree(3, 10), true},
        {"a symbol drawn for each of 5000 glyphs",
         svg_open +
             "<defs><symbol id=\"a\"><path d=\"M0 0 L5 0 L5 9 L0 9 Z M1 1 L4 1 L4 4 Z\"/>"
             "</symbol></defs>" +
             repeat("<use href=\"#a\" x=\"12.5\" y=\"40\" width=\"6\" height=\"10\"/>", 5000) +
             "</svg>",
         true},
        {"a path of 90 KB drawn 20 times", path_used(12000, 20), true},
        {"a path of 90 KB drawn 50 times", path_used(12000, 50), true},
        // librsvg finds the circle and draws what it can.
        {"<use> of the group it is in",
         svg_open + "<g id=\"g\"><rect width=\"1\" height=\"1\"/><use href=\"#g\"/></g></svg>",
         true},
        {"<use> of groups that use each other",
         svg_open + "<defs><g id=\"a\"><use href=\"#b\"/></g><g id=\"b\"><use href=\"#c\"/></g>"
                    "<g id=\"c\"><rect width=\"1\" height=\"1\"/><use href=\"#a\"/></g></defs>"
                    "<use href=\"#a\"/></svg>",
         true},
        {"<use> of what no element is", svg_open + repeat("<use href=\"#none\"/>", 1000) + "</svg>",
         true},
        // Pictures held by data: URLs, which librsvg reads and draws as
        // pictures of their own.
        {"a picture holding a line too long to be cut",
         holding(svg_open + "<text y=\"50\">" + repeat("word ", 200) + "</text></svg>"), true},
        {"a picture holding many pictures of some text",
         svg_open +
             repeat(image_of(svg_open + "<text y=\"50\">" + repeat("word ", 60) + "</text></svg>"),
                    80) +
             "</svg>",
         true},
        {"pictures held three deep",
         holding(holding(holding(svg_open + "<text y=\"50\">deep</text></svg>"))), true},
        {"a picture holding a picture and a raster picture",
         svg_open + "<image href=\"data:image/png;base64,iVBORw0KGgo=\"/>" +
             image_of(holding(svg_open + "<text y=\"50\">words</text></svg>")) + "</svg>",
         true},
        {"a picture holding one in windows-1252",
         holding("<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + svg_open +
                 "<text y=\"50\">caf\xE9</text></svg>"),
         true},
        {"a packed picture of 12 MB held", holding(blank_picture, true), true},
        {"three packed pictures of 12 MB held", svg_open + repeat(held_blank, 3) + "</svg>", true},
        {"a packed picture of 12 MB held by one held by the picture",
         svg_open + held_blank + image_of(svg_open + held_blank + held_blank + "</svg>") + "</svg>",
         true},
        {"<use> of a picture holding one of many copies",
         svg_open + "<defs><g id=\"h\">" + image_of(use_tree(3, 10)) + "</g></defs>" +
             repeat("<use href=\"#h\"/>", 200) + "</svg>",
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_picture_limits(r.hostile ? picture_test::short_limits() : picture_test::roomy_limits());
        EXPECT_EQ(drawn(r.svg), r.drawn);
        set_picture_limits(picture_test::roomy_limits());
        EXPECT_TRUE(drawn(words_svg)) << "the next picture";
    }
}

// The SVG files a picture names are carried into it as librsvg would read
// them: in UTF-8, and no more bytes all together than one picture may hold.
TEST(svg_text, svg_files_a_picture_names_are_carried_in_utf8_within_the_size_bound) {
    // Five pictures of 6 MB carried in take librsvg some time to read.
    const limits_for_test limits(picture_test::roomy_limits());
    std::vector<std::string> warnings;
    const std::string latin = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + svg_open +
                              "<rect width=\"600\" height=\"100\" fill=\"#ff0000\"/>"
                              "<text y=\"99\" font-size=\"2\">caf\xE9</text></svg>";
    const std::string large = svg_open + "<!--" + std::string(6u * 1024 * 1024, ' ') + "--></svg>";
    const svg_fetch fetch = [&](const std::string& url, std::string& bytes) {
        if (url == "file:///book/latin.svg")
            bytes = latin;
        else
            bytes = large;
        return true;
    };
    const auto not_drawn = [&](const std::string& svg, std::unique_ptr<svg_picture>& picture) {
        warnings.clear();
        set_warning_sink([&](const std::string& text) { warnings.push_back(text); });
        picture = svg_picture::load(svg, "file:///book/p.svg", fetch);
        set_warning_sink(nullptr);
        std::string names;
        for (const std::string& w : warnings)
            if (const std::size_t at = w.find("file:///book/");
                at != std::string::npos &&
                w.find("of an SVG picture is not drawn") != std::string::npos)
                names += w.substr(at + 13, w.find(' ', at) - at - 13) + " ";
        return names;
    };
    std::unique_ptr<svg_picture> picture;
    EXPECT_EQ(not_drawn(svg_open + "<image width=\"600\" height=\"100\" href=\"latin.svg\"/></svg>",
                        picture),
              "");
    ASSERT_NE(picture, nullptr) << testing::PrintToString(warnings);
    cairo_surface_t* surface = picture->surface(60, 10);
    ASSERT_NE(surface, nullptr);
    const unsigned char* at = cairo_image_surface_get_data(surface) +
                              5 * cairo_image_surface_get_stride(surface) + 30 * 4;
    EXPECT_EQ(at[2], 0xff); // the picture in windows-1252, drawn red
    EXPECT_EQ(at[1], 0x00);
    std::string larges = svg_open;
    for (int i = 1; i <= 6; ++i)
        larges += "<image width=\"60\" height=\"10\" href=\"large" + std::to_string(i) + ".svg\"/>";
    EXPECT_EQ(not_drawn(larges + "</svg>", picture), "large6.svg ");
}

// A page whose picture is refused keeps its other content, and draws,
// the picture's box given a size of its own too: the picture is not given
// to the image loader instead, which would hand it to librsvg whole.
TEST(svg_text, a_page_keeps_its_words_beside_a_refused_picture) {
    const std::string picture = data_url_of("image/svg+xml", entity_picture(100, 100, 1000));
    document d;
    d.set_viewport(600, 400);
    d.load_html("<html><body style=\"background: #ffffff\"><p>A picture:</p><img src=\"" + picture +
                    "\" alt=\"\" style=\"width: 300px; height: 100px\"/><p>The "
                    "end.</p></body></html>",
                "file:///page/");
    const std::string text = d.body_range().text();
    EXPECT_NE(text.find("A picture:"), std::string::npos) << text;
    EXPECT_NE(text.find("The end."), std::string::npos) << text;
    const page_test::pixels p = page_test::draw(d);
    EXPECT_EQ(p.at(300, 200)[0], 0xff); // the page's background, not junk
}

// The image loader, which would give an SVG picture to librsvg whole, is
// given none: XML text and packed bytes are refused before it sees them.
TEST(svg_text, svg_pictures_are_not_decoded_by_the_image_loader) {
    const std::string small = svg_open + "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></svg>";
    for (const std::string& bytes :
         {small, "\xEF\xBB\xBF \n" + small, "<?xml version=\"1.0\"?>" + small,
          std::string("\x1f\x8b\x08\x00", 4), std::string("\x00<\x00?\x00x", 6),
          std::string("\x00\x00\x00<", 4)}) {
        SCOPED_TRACE(bytes);
        EXPECT_TRUE(may_be_svg(bytes));
        cairo_surface_t* decoded = decode_image(bytes);
        EXPECT_EQ(decoded, nullptr);
        if (decoded)
            cairo_surface_destroy(decoded);
    }
    EXPECT_FALSE(may_be_svg("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(may_be_svg("\xff\xd8\xff\xe0"));
    // The picture itself is drawn.
    auto picture = svg_picture::load(small, "file:///p.svg", nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_NE(picture->surface(60, 10), nullptr);
}

// A long line reaches librsvg in pieces of bounded length, cut after
// blanks; a line of no blank is cut all the same.
TEST(svg_text, a_long_line_is_given_in_pieces) {
    struct row {
        const char* name;
        std::string text;
    };
    const row rows[] = {
        {"words", repeat("word ", 4000)},
        {"no blank", repeat("x", 20000)},
        {"in a tspan", "<tspan class=\"a\">" + repeat("words and ", 2000) + "</tspan>"},
        {"of entities", "&b;&b;"}, // declared below: 2 x 20 x 100 characters
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string svg = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" +
                                repeat("y", 100) + "\"><!ENTITY b \"" + repeat("&a;", 20) +
                                "\">]>" + svg_open + "<text x=\"0\" y=\"50\">" + r.text +
                                "</text></svg>";
        const std::string given = svg_with_placed_glyphs(svg);
        EXPECT_LE(longest_run(given), 2 * max_svg_text_run);
        EXPECT_GE(count_of(given, "<tspan>"), 5u);
    }
    // A long line that cannot be written again (an entity gives the picture
    // its whole text element) is given to librsvg as it is: it costs the
    // helper its limit (svg_text.pictures_past_the_helpers_limits_are_empty_places).
    EXPECT_EQ(svg_with_placed_glyphs(uncut_line()), uncut_line());

    // A text whose list is no list is cut all the same, its list kept.
    const std::string no_list = svg_with_placed_glyphs(
        svg_open + "<text x=\"1 2 three\" y=\"50\">" + repeat("word ", 4000) + "</text></svg>");
    EXPECT_LE(longest_run(no_list), 2 * max_svg_text_run);
    EXPECT_NE(no_list.find(" x=\"1 2 three\""), std::string::npos);
}

// The picture librsvg draws of a line, as it is written.
std::vector<unsigned char> drawn_by_librsvg(const std::string& svg, int width, int height) {
    std::vector<unsigned char> pixels;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
    if (!handle)
        return pixels;
    rsvg_handle_set_dpi(handle, 96);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (rsvg_handle_render_document(handle, cr, &viewport, nullptr)) {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        pixels.assign(data, data + cairo_image_surface_get_stride(surface) * height);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return pixels;
}

// A line cut into pieces after its blanks draws as the whole line did: its
// kerned pairs, its letters and its blanks in the same places.
TEST(svg_text, a_line_cut_into_pieces_draws_as_it_did_whole) {
    const std::string words = "AVAST ye, To Wave: a line of words that kerns. ";
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" "
                            "height=\"60\"><text x=\"5\" y=\"30\" style=\"font-family: 'DejaVu "
                            "Sans'; font-size: 10px\">" +
                            repeat(words, 12) + "</text></svg>";
    const std::string given = svg_with_placed_glyphs(svg);
    ASSERT_NE(given, svg);
    ASSERT_LE(longest_run(given), 2 * max_svg_text_run);
    const auto whole = drawn_by_librsvg(svg, 4000, 60);
    const auto cut = drawn_by_librsvg(given, 4000, 60);
    ASSERT_FALSE(whole.empty());
    // The same glyphs in the same places: a piece's start rounds a pixel's
    // ink by a step at most.
    ASSERT_EQ(whole.size(), cut.size());
    int most = 0;
    for (std::size_t i = 0; i < whole.size(); ++i)
        most = std::max(most, std::abs(int(whole[i]) - int(cut[i])));
    EXPECT_LE(most, 2);
}

// Placed glyphs past the bound are not given pieces of their own: the texts
// past it keep their lists, and their long runs are cut all the same.
TEST(svg_text, placed_glyphs_past_the_bound_keep_their_lists) {
    const auto placed_text = [](std::size_t glyphs) {
        std::string xs, letters;
        for (std::size_t i = 0; i < glyphs; ++i) {
            xs += std::to_string(i % 600) + " ";
            letters += static_cast<char>('a' + i % 26);
        }
        return "<text x=\"" + xs + "\" y=\"50\">" + letters + "</text>";
    };
    const std::size_t within = max_svg_placed_glyphs / 2;
    const std::string svg = svg_open + placed_text(within) + placed_text(within) +
                            placed_text(max_svg_placed_glyphs) + "</svg>";
    const std::string given = svg_with_placed_glyphs(svg);
    EXPECT_EQ(count_of(given, "<tspan x="), 2 * within);
    // The third text keeps its list, its letters in pieces of no position.
    EXPECT_EQ(count_of(given, " x=\"0 1 2 "), 1u);
    EXPECT_LE(longest_run(given), 2 * max_svg_text_run);

    // One text of more glyphs than the bound is given no pieces at all.
    const std::string one = svg_with_placed_glyphs(svg_open + placed_text(140000) + "</svg>");
    EXPECT_EQ(count_of(one, "<tspan x="), 0u);
    EXPECT_LE(longest_run(one), 2 * max_svg_text_run);
}

} // namespace

// A picture's <image> of an SVG file of entities or copies past what
// librsvg draws in time (in UTF-8 or in another encoding) is carried in,
// and the picture holding it ends at the helper's limit: an empty place,
// after a warning; the next picture draws.
TEST(svg_text, a_picture_naming_an_svg_file_past_the_limits_is_an_empty_place) {
    const limits_for_test limits(picture_test::roomy_limits());
    std::vector<std::string> warnings;
    set_warning_sink([&](const std::string& text) { warnings.push_back(text); });
    const svg_fetch fetch = [](const std::string& url, std::string& bytes) {
        if (url == "file:///book/entities.svg")
            bytes = entity_picture(100, 100, 1000);
        else if (url == "file:///book/entities-1252.svg")
            bytes = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" +
                    entity_picture(100, 100, 1000).substr(21);
        else if (url == "file:///book/copies.svg")
            bytes = use_tree(10, 10);
        else
            bytes = words_svg;
        return true;
    };
    for (const std::string name : {"entities.svg", "entities-1252.svg", "copies.svg"}) {
        SCOPED_TRACE(name);
        warnings.clear();
        set_picture_limits(picture_test::short_limits());
        const std::string svg = svg_open + "<image width=\"60\" height=\"10\" href=\"" + name +
                                "\"/><image width=\"60\" height=\"10\" href=\"words.svg\"/></svg>";
        auto picture = svg_picture::load(svg, "file:///book/p.svg", fetch);
        EXPECT_TRUE(!picture || !picture->surface(60, 10));
        EXPECT_FALSE(warnings.empty());
        set_picture_limits(picture_test::roomy_limits());
        const std::string words =
            svg_open + "<image width=\"60\" height=\"10\" href=\"words.svg\"/></svg>";
        auto next = svg_picture::load(words, "file:///book/q.svg", fetch);
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next->surface(60, 10), nullptr);
    }
    set_warning_sink(nullptr);
}
