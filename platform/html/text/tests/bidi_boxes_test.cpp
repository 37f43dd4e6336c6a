// The boxes of inline elements in a page with right-to-left text cover
// their words where the lines put them, one box per line, through the
// inline elements nested in them.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace platform::html;

// Spans nested three deep around words of both directions over several
// lines, with padding and borders, and with a background each: where each
// span's box lies, and how many pixels of each background the page shows
// (drawn, every span asks for the boxes of those inside it).
TEST(bidi_boxes, nested_spans_cover_their_words_on_every_line) {
    std::string words;
    for (int i = 0; i < 12; ++i)
        words += "\u05d0\u05d1\u05d2 word" + std::to_string(i) + " ";
    document d;
    d.set_viewport(300, 600);
    d.load_html("<html><head><style>body { margin: 0; font: 16px/24px 'DejaVu Sans'; } "
                "#a { background: #ff0000; padding: 2px 4px; } "
                "#b { background: #00ff00; border: 2px solid #0000ff; } "
                "#c { background: #ffff00; }</style></head><body><p dir=\"rtl\">Start "
                "<span id=\"a\">" +
                    words + "<span id=\"b\">" + words + "<span id=\"c\">" + words +
                    "</span> after c</span> after b</span> end.</p></body></html>",
                "");
    const struct {
        const char* id;
        rect box;
        std::uint32_t colour;
        int pixels;
    } rows[] = {
        {"a", {33, 19, 300, 330}, 0xFFFF0000, 19786},
        {"b", {33, 115, 300, 330}, 0xFF00FF00, 14944},
        {"c", {37, 213, 300, 328}, 0xFFFFFF00, 14240},
    };
    const page_test::pixels page = page_test::draw(d);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        const rect got = d.get_element_by_id(r.id).bounding_client_rect();
        int count = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) {
                const std::uint8_t* px = page.at(x, y);
                const std::uint32_t c = 0xFF000000u | (std::uint32_t(px[2]) << 16) |
                                        (std::uint32_t(px[1]) << 8) | px[0];
                count += c == r.colour;
            }
        EXPECT_EQ(got.left, r.box.left);
        EXPECT_EQ(got.top, r.box.top);
        EXPECT_EQ(got.right, r.box.right);
        EXPECT_EQ(got.bottom, r.box.bottom);
        EXPECT_EQ(count, r.pixels);
    }
}

} // namespace
