// A page cannot scroll: what it holds is shown inside its edges. A picture
// styled inline is laid out and drawn.
#include "platform/html/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;
using image_test::encoded_picture;
using page_test::draw;
using page_test::pixels;

// A folder of pictures of one colour each, for the pages of a test.
struct picture_folder {
    fs::path dir;
    explicit picture_folder(const std::string& name)
        : dir(test_fixtures::fresh_test_folder("quarlo_page_edges_" + name)) {}
    ~picture_folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void add(const std::string& name, int width, int height, std::uint32_t argb) const {
        std::ofstream(dir / name, std::ios::binary)
            << encoded_picture("image/png", width, height, argb);
    }
    std::string base() const { return platform::shell::file_url_from_path(dir.string()) + "/"; }
};

void load(document& d, const picture_folder& folder, int width, int height, const std::string& css,
          const std::string& body) {
    d.set_viewport(width, height);
    d.load_html("<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>body { margin: 10px; "
                "font: 16px/20px 'DejaVu Sans'; } p { margin: 0 0 10px 0; } " +
                    css + "</style></head><body>" + body + "</body></html>",
                folder.base());
}

rect box(const document& d, const std::string& id) {
    element e = d.get_element_by_id(id);
    EXPECT_TRUE(e) << id;
    return e ? e.bounding_client_rect() : rect{};
}

std::uint32_t colour_at(const pixels& p, int x, int y) {
    const std::uint8_t* px = p.at(x, y);
    return static_cast<std::uint32_t>((px[2] << 16) | (px[1] << 8) | px[0]);
}

// A picture styled `display: inline` (a drawing beside a chapter's heading,
// sized `width: auto; height: auto; max-width: 100%; max-height: 100%`) is
// laid out and drawn as a browser shows it, at its own size: a percentage
// max-height against a block whose height is its content's means none. Its
// paragraph makes room for it; the page's width still bounds it.
TEST(page_edges, pictures_styled_inline_are_laid_out_and_drawn) {
    picture_folder folder("inline");
    folder.add("drawing.png", 189, 100, 0xFF2040C0);
    folder.add("wide.png", 800, 200, 0xFF2040C0);
    const std::string style =
        "img.inline { display: inline; width: auto; height: auto; max-width: 100%; "
        "max-height: 100%; }";
    struct row {
        const char* name;
        std::string body;
        int width, height; // of the picture as laid out
    };
    const row rows[] = {
        {"in a paragraph",
         "<p id=\"b\"><img id=\"i\" class=\"inline\" src=\"drawing.png\" alt=\"\"/></p>", 189, 100},
        {"between words",
         "<p id=\"b\">A <img id=\"i\" class=\"inline\" src=\"drawing.png\"/> b</p>", 189, 100},
        {"in a block of a height of its own",
         "<div id=\"b\" style=\"height: 50px\"><img id=\"i\" class=\"inline\" "
         "src=\"drawing.png\"/></div>",
         94, 50},
        {"wider than the page", "<p id=\"b\"><img id=\"i\" class=\"inline\" src=\"wide.png\"/></p>",
         380, 95},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        document d;
        load(d, folder, 400, 600, style, r.body);
        const rect i = box(d, "i");
        EXPECT_NEAR(i.right - i.left, r.width, 1) << i.left << " " << i.right;
        EXPECT_NEAR(i.bottom - i.top, r.height, 1) << i.top << " " << i.bottom;
        EXPECT_GE(box(d, "b").bottom, i.bottom) << "its block makes room for it";
        const pixels p = draw(d);
        EXPECT_EQ(colour_at(p, (i.left + i.right) / 2, (i.top + i.bottom) / 2), 0x2040C0u);
    }
}

} // namespace
