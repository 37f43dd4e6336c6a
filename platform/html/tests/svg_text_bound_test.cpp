// What librsvg is given of an SVG picture's text stays within bounds: text
// of entities and nesting that would take it minutes and gigabytes are
// refused, and the pictures books draw well draw as before.
#include "platform/html/svg_text_bound.h"

#include "platform/html/html_document.h"
#include "platform/html/page_container.h"
#include "platform/html/svg_picture.h"
#include "platform/html/tests/page_pixels.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::html;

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

TEST(svg_text_bound, text_of_entities_past_the_bound_is_refused) {
    struct row {
        const char* name;
        std::string svg;
        bool refused;
    };
    const row rows[] = {
        {"ten million characters of entities", entity_picture(100, 100, 1000), true},
        {"entities of a few words", entity_picture(3, 4, 20), false},
        {"just within the bound", entity_picture(20, 10, 100), false},
        {"just past the bound", entity_picture(20, 10, 101), true},
        // Entities that grow an attribute, not a text.
        {"an attribute of entities",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"" + repeat("M0 0 ", 1000) +
             "\"><!ENTITY b \"" + repeat("&a;", 100) + "\">]>" + svg_open + "<path d=\"" +
             repeat("&b;", 100) + "\"/></svg>",
         true},
        // A drawing program names its namespaces by entities.
        {"namespaces named by entities",
         "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns_svg "
         "\"http://www.w3.org/2000/svg\">]><svg xmlns=\"&ns_svg;\" width=\"600\" height=\"100\">" +
             repeat("<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/>", 10000) + "</svg>",
         false},
        {"many characters in many texts",
         svg_open + repeat("<text y=\"20\">" + repeat("abcd ", 100) + "</text>", 41) + "</svg>",
         true},
        {"nested past the bound",
         svg_open + repeat("<g>", max_svg_nesting) + "<text y=\"20\">deep</text>" +
             repeat("</g>", max_svg_nesting) + "</svg>",
         true},
        {"nested to the bound",
         svg_open + repeat("<g>", max_svg_nesting - 2) + "<text y=\"20\">deep</text>" +
             repeat("</g>", max_svg_nesting - 2) + "</svg>",
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const svg_text_check check = check_svg_text(r.svg);
        EXPECT_EQ(check.refused, r.refused) << check.why;
        EXPECT_LE(check.characters, max_svg_text_characters + 1000);
        if (r.refused) {
            EXPECT_EQ(svg_picture::load(r.svg, "file:///p.svg", nullptr), nullptr);
        }
    }
}

// A page whose picture is refused keeps its other content, and draws,
// the picture's box given a size of its own too: the picture is not given
// to the image loader instead, which would hand it to librsvg whole.
TEST(svg_text_bound, a_page_keeps_its_words_beside_a_refused_picture) {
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
TEST(svg_text_bound, svg_pictures_are_not_decoded_by_the_image_loader) {
    const std::string small = svg_open + "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></svg>";
    for (const std::string& bytes :
         {small, "\xEF\xBB\xBF \n" + small, "<?xml version=\"1.0\"?>" + small,
          std::string("\x1f\x8b\x08\x00", 4)}) {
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

} // namespace
