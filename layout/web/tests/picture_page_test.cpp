// Pictures in a book's reading order, each a page holding the picture:
// JPEG, PNG, GIF, WebP and SVG pictures, large and small, shown whole on
// one page of a paged web box.
#include "layout/web/tests/web_page_fixture.h"

#include "core/text/picture_page.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/shell/file_url.h"

#include <string>
#include <vector>

namespace {

using namespace web_test;

// A picture of one colour, #2040C0.
std::string picture_bytes(const std::string& mime_type, int width, int height) {
    return image_test::encoded_picture(mime_type, width, height, 0xFF2040C0);
}

// An 8 x 8 WebP picture (lossless) of one colour, #2040C0.
std::string webp_bytes() {
    static const unsigned char bytes[] = {
        0x52, 0x49, 0x46, 0x46, 0x1e, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56,
        0x50, 0x38, 0x4c, 0x11, 0x00, 0x00, 0x00, 0x2f, 0x07, 0xc0, 0x01, 0x00, 0x07,
        0x50, 0xa0, 0x82, 0x14, 0xb8, 0xff, 0x81, 0x88, 0xe8, 0x7f, 0x00, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(picture_page, the_media_types_of_pictures) {
    for (const char* type : {"image/jpeg", "image/png", "image/gif", "image/webp", "image/svg+xml",
                             "IMAGE/JPEG", "image/png; charset=binary"})
        EXPECT_TRUE(is_picture_type(type)) << type;
    for (const char* type : {"application/xhtml+xml", "image/tiff", "text/css", "", "image/"})
        EXPECT_FALSE(is_picture_type(type)) << type;
    // The picture's address stays inside its attribute.
    const std::string page = picture_page("file:///a/b&c\"d.png");
    EXPECT_NE(page.find("src=\"file:///a/b&amp;c&quot;d.png\""), std::string::npos) << page;
}

class picture_pages : public cached_page_stage {
protected:
    ref<web_box> box;
    int pages = -1;
};

TEST_F(picture_pages, each_picture_is_one_page_holding_it) {
    struct row {
        const char* file;
        std::string bytes;
    };
    const row rows[] = {
        {"scan.jpg", picture_bytes("image/jpeg", 1200, 1700)},
        {"plate.png", picture_bytes("image/png", 3000, 4000)},
        {"small.png", picture_bytes("image/png", 60, 40)},
        {"wide.png", picture_bytes("image/png", 900, 200)},
        {"web.webp", webp_bytes()},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" height=\"100%\" "
                        "viewBox=\"0 0 1571 2068\"><rect width=\"1571\" height=\"2068\" "
                        "fill=\"#2040C0\"/></svg>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path file = write_file(r.file, r.bytes);
        const std::string page = picture_page(platform::shell::file_url_from_path(file.string()));
        box = page_box(html_page(page, platform::shell::file_url_from_path(dir.string()) + "/"),
                       300, 400);
        std::get<pagination_slot>(box->attributes.callbacks) = [this](const pagination_count& c) {
            pages = c.pages;
        };
        pages = -1;
        web_page& h = show(box, 300, 400);
        pump();
        auto request = std::make_shared<pagination_info::pagination>();
        request->page = 0;
        box->pagination = request;
        layout->update_all();
        pump();
        EXPECT_EQ(pages, 1);
        // The picture fills the page's width or its height (but for the
        // row the page shares with the next), in the middle of the page,
        // and shows.
        const platform::html::rect shown =
            h.browser->element_from_point(150, 200).bounding_client_rect();
        EXPECT_TRUE(shown.right - shown.left == 300 || shown.bottom - shown.top == 399)
            << shown.left << " " << shown.top << " " << shown.right << " " << shown.bottom;
        EXPECT_LE(shown.bottom, 399);
        ASSERT_TRUE(h.primitive.composed);
        const platform::gdi::bitmap& picture = *h.primitive.composed->bitmap;
        const std::uint8_t* mid =
            picture.row((shown.top + shown.bottom) / 2) + (shown.left + shown.right) / 2 * 4;
        EXPECT_NEAR(mid[0], 0xC0, 6);
        EXPECT_NEAR(mid[1], 0x40, 6);
        EXPECT_NEAR(mid[2], 0x20, 6);
    }
}

// A page that is only a picture says so when the picture cannot be shown
// (its bytes broken, or no helper to draw it): its place shows the
// broken-picture mark rather than a white page.
TEST_F(picture_pages, a_picture_that_cannot_be_shown_leaves_its_mark_on_its_page) {
    const std::string whole = picture_bytes("image/png", 1200, 1700);
    const struct {
        const char* file;
        std::string bytes;
    } rows[] = {
        {"cut.png", whole.substr(0, 120)}, // its size read, its pixels lost
        {"junk.png", "these bytes are no picture"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path file = write_file(r.file, r.bytes);
        const std::string page = picture_page(platform::shell::file_url_from_path(file.string()));
        box = page_box(html_page(page, platform::shell::file_url_from_path(dir.string()) + "/"),
                       300, 400);
        web_page& h = show(box, 300, 400);
        pump();
        ASSERT_TRUE(h.primitive.composed);
        const platform::gdi::bitmap& shown = *h.primitive.composed->bitmap;
        int marked = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 300; ++x) {
                const std::uint8_t* px = shown.row(y) + x * 4;
                marked += px[0] < 0xE0 || px[1] < 0xE0 || px[2] < 0xE0;
            }
        EXPECT_GT(marked, 20);
    }
}

} // namespace
