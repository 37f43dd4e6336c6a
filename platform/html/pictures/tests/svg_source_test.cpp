// An SVG picture reaches librsvg through one gate, whatever its prologue and
// whether it is packed: a long doctype or comment before its <svg> root, or
// a picture packed with gzip (SVGZ), is drawn within the bounds; a packing
// that unpacks past them is refused.
#include "platform/html/pictures/svg_source.h"

#include "platform/html/document/html_document.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/html/tests/page_pixels.h"
#include "tests/fixtures/gzipped.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::html;

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

using test_fixtures::gzipped;

// A picture of one red square of 100 x 100 after `prologue`.
std::string red_square(const std::string& prologue) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + prologue +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
           "<rect width=\"100\" height=\"100\" fill=\"#ff0000\"/></svg>";
}

// A comment and a doctype of a drawing program, each past 10 KB.
const std::string long_comment = "<!-- " + repeat("Generator notes. ", 700) + "-->";
// (librsvg keeps the entities a doctype declares past the picture's end,
// so the doctype's length is a comment of its internal subset.)
const std::string long_doctype = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                 "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [" +
                                 long_comment + "]>";

struct source_row {
    const char* name;
    std::string bytes;
    bool svg;       // an SVG document, once unpacked
    bool drawn_red; // drawn on a page
};

const std::vector<source_row>& source_rows() {
    const std::string plain = red_square("");
    // The text past the bound is a comment, so that nothing else refuses it.
    const std::string too_large = red_square("<!--" + std::string(max_svg_bytes, ' ') + "-->");
    const std::string packed = gzipped(red_square(long_comment));
    static const std::vector<source_row> rows{
        {"plain", plain, true, true},
        {"a comment of 10 KB before the root", red_square(long_comment), true, true},
        {"a doctype of 10 KB before the root", red_square(long_doctype), true, true},
        {"packed", packed, true, true},
        {"packed, damaged", packed.substr(0, packed.size() / 2), false, false},
        {"packed, no SVG", gzipped("<html><body>no picture</body></html>"), false, false},
        {"packed, unpacking past the bound", gzipped(too_large), false, false},
    };
    return rows;
}

TEST(svg_source, svg_documents_are_found_past_long_prologues_and_packings) {
    for (const source_row& r : source_rows()) {
        SCOPED_TRACE(r.name);
        std::string bytes = r.bytes;
        EXPECT_TRUE(may_be_svg(bytes));
        EXPECT_EQ(unpack_svg_document(bytes), r.svg);
        if (r.svg) {
            EXPECT_TRUE(looks_like_svg(bytes)); // unpacked
            std::string given, why;
            EXPECT_TRUE(svg_for_librsvg(bytes, given, why)) << why;
        } else {
            EXPECT_EQ(bytes, r.bytes); // left as it was
        }
    }
}

// A doctype's internal subset may hold markup in its entities, quoted, and
// comments; the root is found past them.
TEST(svg_source, the_root_is_found_past_a_doctype_of_entities_holding_markup) {
    const struct {
        const char* prologue;
        bool svg;
    } rows[] = {
        {"<!DOCTYPE svg [<!ENTITY t \"<text y='50'>words</text>\">]>", true},
        {"<!DOCTYPE svg [<!-- a ']' and a \" --><!ENTITY a '>'>]>", true},
        {"<!DOCTYPE svg [<!ENTITY t \"<html>\">]><html/>", false},
        {"<!DOCTYPE svg [<!ENTITY t \"<svg>", false}, // never closed
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.prologue);
        EXPECT_EQ(looks_like_svg(red_square(r.prologue)), r.svg);
    }
}

// The pictures are drawn on a page, as an <img> of their own; the page of
// a refused one keeps its words and its background where the picture was.
TEST(svg_source, long_prologues_and_packed_pictures_draw_on_a_page) {
    for (const source_row& r : source_rows()) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(300, 200);
        d.load_html("<html><body style=\"margin: 0; background: #ffffff\"><img src=\"" +
                        data_url_of("image/svg+xml", r.bytes) +
                        "\" alt=\"\" style=\"display: block; width: 100px; height: 100px\"/>"
                        "<p>After the picture.</p></body></html>",
                    "file:///page/");
        EXPECT_NE(d.body_range().text().find("After the picture."), std::string::npos);
        const page_test::pixels p = page_test::draw(d);
        const std::uint8_t* middle = p.at(50, 50); // B, G, R, A
        if (r.drawn_red) {
            EXPECT_EQ(middle[0], 0x00);
            EXPECT_EQ(middle[2], 0xff);
        } else {
            EXPECT_EQ(middle[0], 0xff); // the background, not junk
        }
    }
}

// Bytes of 8-bit text (ASCII and Latin-1 letters) in UTF-16, little-endian
// or big-endian.
std::string utf16(const std::string& latin1, bool little_endian) {
    std::string out;
    for (const char c : latin1) {
        const std::string unit = {c, '\0'};
        out += little_endian ? unit : std::string{'\0', c};
    }
    return out;
}

// A red square whose text says "café", written in the encoding of its
// declaration `declaration` (the é as `e_acute` in it).
std::string cafe_square(const std::string& declaration, const std::string& e_acute) {
    return declaration +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
           "<rect width=\"100\" height=\"100\" fill=\"#ff0000\"/><text y=\"98\" "
           "font-size=\"3\">caf" +
           e_acute + "</text></svg>";
}

// Ten million characters of entities: a minute of librsvg.
std::string entity_square(const std::string& declaration) {
    return declaration + "<!DOCTYPE svg [<!ENTITY a \"" + repeat("x", 1000) + "\"><!ENTITY b \"" +
           repeat("&a;", 100) +
           "\">]><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
           "<text y=\"50\">" +
           repeat("&b;", 100) + "</text></svg>";
}

// librsvg reads a picture in the encoding its byte-order mark, its first
// bytes or its XML declaration name: each is brought to UTF-8 first and
// given to librsvg so (its declaration then naming UTF-8), and one that
// cannot be read in its encoding is refused. Text of entities that would
// cost librsvg minutes is read whatever its encoding and ends at the
// picture helper's limit: an empty place.
TEST(svg_source, pictures_in_other_encodings_are_read_in_utf8) {
    const std::string latin1_declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    const struct {
        const char* name;
        std::string bytes;
        bool drawn;      // as a red square whose text reads "café"
        const char* why; // why it is refused; null for one read and not drawn
    } rows[] = {
        {"windows-1252", cafe_square(latin1_declaration, "\xE9"), true, ""},
        {"ISO-8859-1 in single quotes",
         cafe_square("<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>", "\xE9"), true,
         ""},
        {"UTF-16 with a byte-order mark",
         "\xFF\xFE" +
             utf16(cafe_square("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xE9"), true),
         true, ""},
        {"UTF-16 big-endian without a byte-order mark",
         utf16(cafe_square("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xE9"), false), true,
         ""},
        {"a byte-order mark of UTF-8 before a declaration of windows-1252",
         "\xEF\xBB\xBF" + cafe_square(latin1_declaration, "\xC3\xA9"), true, ""},
        {"an encoding no one knows",
         cafe_square("<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?>", "e"), false,
         "x-no-such-encoding"},
        {"bytes not of their encoding",
         cafe_square("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "\xE9"), false, "US-ASCII"},
        {"EBCDIC", "\x4C\x6F\xA7\x94" + cafe_square("", "e"), false, "EBCDIC"},
        {"entities in windows-1252", entity_square(latin1_declaration), false, nullptr},
        {"entities in UTF-16",
         "\xFF\xFE" + utf16(entity_square("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"), true),
         false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string given, why;
        const bool taken = svg_for_librsvg(r.bytes, given, why);
        EXPECT_EQ(taken, r.drawn || !r.why) << why;
        if (!r.drawn && r.why) {
            EXPECT_NE(why.find(r.why), std::string::npos) << why;
            EXPECT_EQ(svg_picture::load(r.bytes, "file:///p.svg", nullptr), nullptr);
            continue;
        }
        if (!r.drawn) {
            EXPECT_EQ(given.find("UTF-16"), std::string::npos) << given.substr(0, 100);
            auto picture = svg_picture::load(r.bytes, "file:///p.svg", nullptr);
            EXPECT_TRUE(!picture || !picture->surface(100, 100));
            continue;
        }
        EXPECT_NE(given.find("caf\xC3\xA9</text>"), std::string::npos) << given;
        // A page takes it for an SVG picture too, in whatever encoding.
        std::string on_page = r.bytes;
        EXPECT_TRUE(unpack_svg_document(on_page));
        EXPECT_EQ(given.find("encoding=\"windows"), std::string::npos) << given;
        EXPECT_EQ(given.find("UTF-16"), std::string::npos) << given;
        auto picture = svg_picture::load(r.bytes, "file:///p.svg", nullptr);
        ASSERT_NE(picture, nullptr);
        cairo_surface_t* surface = picture->surface(100, 100);
        ASSERT_NE(surface, nullptr);
        const unsigned char* middle = cairo_image_surface_get_data(surface) +
                                      50 * cairo_image_surface_get_stride(surface) + 50 * 4;
        EXPECT_EQ(middle[2], 0xff); // B, G, R, A
        EXPECT_EQ(middle[1], 0x00);
    }
}

// An SVG picture larger than the bound is refused, not given to librsvg.
TEST(svg_source, a_picture_past_the_bound_is_refused) {
    const std::string svg = red_square("<!--" + std::string(max_svg_bytes, ' ') + "-->");
    std::string given, why;
    EXPECT_FALSE(svg_for_librsvg(svg, given, why));
    EXPECT_NE(why.find("larger"), std::string::npos) << why;
    EXPECT_EQ(svg_picture::load(svg, "file:///p.svg", nullptr), nullptr);
}

} // namespace
