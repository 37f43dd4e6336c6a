// A picture that could not be drawn shows its place as a browser shows it:
// its alt text, or a broken-picture mark in a thin frame, never white.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;
using page_test::pixels;

struct page_image_stage : ::testing::Test {
    fs::path dir = test_fixtures::fresh_test_folder("quarlo_page_image");
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // Lays the body out on a white 400 x 300 page and draws it.
    pixels drawn(document& d, const std::string& body) const {
        d.set_viewport(400, 300);
        d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>body { margin: "
                    "10px; background: white; color: black; font: 16px/20px 'DejaVu Sans'; } p "
                    "{ margin: 0 0 10px 0; }</style></head><body>" +
                        body + "</body></html>",
                    platform::shell::file_url_from_path(dir.string()) + "/");
        return page_test::draw(d);
    }
};

rect box_of(const document& d, const std::string& id) {
    element e = d.get_element_by_id(id);
    EXPECT_TRUE(e) << id;
    return e ? e.bounding_client_rect() : rect{};
}

// Pixels of the box that are not white; dark ones are ink or the frame.
struct box_ink {
    int coloured = 0, dark = 0, grey_edge = 0;
};
box_ink ink_in(const pixels& p, const rect& r) {
    box_ink ink;
    for (int y = std::max(0, r.top); y < std::min(p.height, r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(p.width, r.right); ++x) {
            const std::uint8_t* px = p.at(x, y);
            const bool white = px[0] > 245 && px[1] > 245 && px[2] > 245;
            if (white)
                continue;
            ++ink.coloured;
            if (px[0] < 100 && px[1] < 100 && px[2] < 100)
                ++ink.dark;
            const bool edge = x == r.left || y == r.top || x == r.right - 1 || y == r.bottom - 1;
            if (edge && std::abs(px[0] - px[2]) < 8 && px[0] > 120 && px[0] < 200)
                ++ink.grey_edge;
        }
    return ink;
}

TEST_F(page_image_stage, a_picture_that_cannot_be_drawn_shows_its_place_as_a_browser_does) {
    write("good.png", image_test::encoded_picture("image/png", 60, 40, 0xFF2040C0));
    // A PNG whose header gives its size and whose pixels are damaged: laid
    // out at its size, not drawn.
    write("damaged.png",
          image_test::encoded_picture("image/png", 120, 80, 0xFF2040C0).substr(0, 40) +
              std::string(200, 'x'));
    write("junk.png", "no picture at all");
    document d;
    const pixels page =
        drawn(d, "<p><img id=\"gone\" src=\"missing.png\" alt=\"A river at dawn\"/></p>"
                 "<p><img id=\"junk\" src=\"junk.png\" alt=\"Map\"/></p>"
                 "<p><img id=\"damaged\" src=\"damaged.png\" alt=\"Map of the river\"/></p>"
                 "<p><img id=\"plain\" src=\"missing.png\"/> <img id=\"bare\" src=\"missing.png\" "
                 "alt=\"\"/> <img id=\"good\" src=\"good.png\" alt=\"Good\"/></p>");

    // No size known: laid out as its alt text, set in the page's ink.
    for (const char* id : {"gone", "junk"}) {
        SCOPED_TRACE(id);
        const rect r = box_of(d, id);
        EXPECT_GT(r.right - r.left, 20);
        EXPECT_GE(r.bottom - r.top, 16);
        const box_ink ink = ink_in(page, r);
        EXPECT_GT(ink.dark, 20) << "its alt text";
        EXPECT_LT(ink.grey_edge, (r.right - r.left + r.bottom - r.top) / 2)
            << "no frame around words that stand in";
    }
    // Its place laid out: framed, the mark and the alt text in it.
    const rect damaged = box_of(d, "damaged");
    EXPECT_EQ(damaged.right - damaged.left, 120);
    EXPECT_EQ(damaged.bottom - damaged.top, 80);
    const box_ink framed = ink_in(page, damaged);
    EXPECT_GT(framed.grey_edge, 2 * (120 + 80) - 8) << "a thin grey frame all round";
    EXPECT_GT(framed.dark, 20) << "its alt text";
    bool mark = false; // the mark's green hill
    for (int y = damaged.top; y < damaged.top + 20 && !mark; ++y)
        for (int x = damaged.left; x < damaged.left + 20 && !mark; ++x) {
            const std::uint8_t* px = page.at(x, y);
            mark = px[1] > px[0] + 40 && px[1] > px[2] + 40;
        }
    EXPECT_TRUE(mark) << "the broken-picture mark at its start";

    // Without alt text: the mark alone, in its frame.
    const rect plain = box_of(d, "plain");
    EXPECT_EQ(plain.right - plain.left, 20);
    EXPECT_EQ(plain.bottom - plain.top, 20);
    EXPECT_GT(ink_in(page, plain).grey_edge, 60);
    // alt="": a picture of no meaning leaves no place.
    const rect bare = box_of(d, "bare");
    EXPECT_EQ(bare.right - bare.left, 0);
    // A picture that draws is the picture, without frame or mark.
    const rect good = box_of(d, "good");
    ASSERT_EQ(good.right - good.left, 60);
    const std::uint8_t* px = page.at(good.left + 1, good.top + 1);
    EXPECT_EQ(px[0], 0xC0);
    EXPECT_EQ(px[1], 0x40);
    EXPECT_EQ(px[2], 0x20);
}

} // namespace
