// First pages of real books on a 600 x 800 page, as the reading view's page
// host shows them (the item's page text with its position markers, or the
// page of a picture item), compared with expected pictures: right-to-left
// Arabic, pictures and SVG drawings in the reading order, a book's own
// obfuscated font, and small capitals.
#include "core/text/line_ends.h"
#include "core/text/picture_page.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/temp_file.h"
#include "layout/web/tests/web_page_fixture.h"

#include "platform/html/document/html_document.h"
#include "platform/shell/file_url.h"
#include "tests/fixtures/test_paths.h"

#include <fstream>
#include <sstream>

namespace {

using namespace web_test;

struct first_page {
    const char* book;
    const char* item; // below the book's root
    const char* media_type;
    const char* expected;
    int page = 0; // the page of the item (800 pixels each)
};

const first_page pages[] = {
    {"regime-anticancer-arabic.epub", "EPUB/Content/A_cover.xhtml", "application/xhtml+xml",
     "arabic_cover.png"},
    {"regime-anticancer-arabic.epub", "EPUB/Content/C_content.xhtml", "application/xhtml+xml",
     "arabic_chapter.png"},
    {"page-blanche-bitmaps-in-spine.epub", "EPUB/Image/cover.jpg", "image/jpeg",
     "bitmap_in_spine.png"},
    {"svg-in-spine.epub", "OPS/Images/cover.svg", "image/svg+xml", "svg_in_spine.png"},
    {"wasteland-otf-obf.epub", "EPUB/wasteland-content.xhtml", "application/xhtml+xml",
     "wasteland_obfuscated_font.png"},
    {"moby-dick.epub", "OPS/introduction_001.xhtml", "application/xhtml+xml",
     "moby_dick_etymology.png"},
};

platform::win::headless::image screen_of(platform::html::document& d) {
    platform::win::headless::image screen;
    screen.width = d.viewport_width();
    screen.height = d.viewport_height();
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(screen.width) * screen.height * 4);
    d.draw({screen.width, screen.height, screen.width * 4, bgra.data()});
    // On white paper, as the reading view shows pages.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const int a = bgra[i + 3];
        for (int c = 0; c < 3; ++c)
            bgra[i + c] = static_cast<std::uint8_t>(bgra[i + c] + (255 - a));
        bgra[i + 3] = 255;
    }
    screen.bgra = std::move(bgra);
    return screen;
}

TEST(book_pages_screen, FirstPagesAsTheirAuthorsMadeThem) {
    for (const first_page& p : pages) {
        SCOPED_TRACE(p.expected);
        const fs::path file = unpacked_book(p.book) / p.item;
        const std::string base =
            platform::shell::file_url_from_path(file.parent_path().string()) + "/";
        std::string text;
        if (is_picture_type(p.media_type)) {
            text = picture_page(platform::shell::file_url_from_path(file.string()));
        } else {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            text = fold_line_ends(all.str());
        }
        const pui::temp_file prepared(base, text, true);
        platform::html::document d;
        d.set_viewport(600, 800);
        d.load_html(prepared.html, prepared.base);
        d.scroll_to(0, p.page * 800);
        screen_test::expect_screen(
            screen_of(d), fs::path(test_paths::source_dir()) / "layout/web/tests/fixtures/books",
            p.expected, screen_test::match::text);
    }
}

} // namespace
