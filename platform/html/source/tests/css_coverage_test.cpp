// The CSS the test books use, and what the page host does with it: each row
// draws a short page with the declaration and without it, and says whether
// the two differ (the host applies it) or not (the host leaves it out). A
// row that changes side is news: the table is brought up to date with it.
#include "platform/html/document/html_document.h"
#include "platform/html/tests/page_pixels.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace platform::html;

enum class coverage { applied, left_out };

struct css_row {
    const char* declaration; // as the books write it
    const char* books;       // where it is used
    coverage covered;
    const char* body = "<p class=\"t\">Sample text, <b>bold</b> and more. ab</p>";
};

// Where the page host parts with a browser, and why it may: vertical writing
// shows horizontally (readable, as the README says), multi-column text in
// one column, and shadows, transparency and transitions, which are looks,
// are not drawn.
const css_row rows[] = {
    {"text-align: right", "most", coverage::applied},
    {"text-indent: 2em", "moby-dick, childrens-literature", coverage::applied},
    {"text-transform: uppercase", "moby-dick", coverage::applied},
    {"font-variant: small-caps", "moby-dick, childrens-literature", coverage::applied},
    {"font-variant-caps: small-caps", "(the same, longhand)", coverage::applied},
    {"letter-spacing: 4px", "moby-dick, trees", coverage::applied},
    {"direction: rtl", "regime-anticancer-arabic (as dir)", coverage::applied},
    {"line-height: 3", "moby-dick, wasteland", coverage::applied},
    {"white-space: pre", "debmake-doc", coverage::applied, "<p class=\"t\">a     b</p>"},
    {"float: right", "wasteland, moby-dick", coverage::applied},
    {"visibility: hidden", "childrens-literature", coverage::applied},
    {"background-color: #C0FFC0", "most", coverage::applied},
    {"border: 2px solid red", "linear-algebra, debmake-doc", coverage::applied},
    {"max-width: 10px", "moby-dick, debmake-doc", coverage::applied,
     "<p><img class=\"t\" src=\"data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmc"
     "vMjAwMC9zdmciIHdpZHRoPSI0MCIgaGVpZ2h0PSI0MCI+PHJlY3Qgd2lkdGg9IjQwIiBoZWlnaHQ9IjQwIi8+PC9z"
     "dmc+\"/></p>"},
    {"box-shadow: 4px 4px 4px black", "debmake-doc", coverage::left_out},
    {"opacity: 0.5", "debmake-doc", coverage::left_out},
    {"border-radius: 8px", "debmake-doc (drawn square)", coverage::left_out,
     "<p class=\"t\" style=\"border: 1px solid black\">Boxed</p>"},
    {"transition: color 1s", "debmake-doc", coverage::left_out},
    {"column-count: 2", "trees", coverage::left_out},
    {"writing-mode: vertical-rl", "kusamakura (shown horizontally)", coverage::left_out},
    {"-epub-writing-mode: vertical-rl", "kusamakura (shown horizontally)", coverage::left_out},
    {"-epub-text-emphasis-style: filled sesame", "kusamakura", coverage::left_out},
    {"font-variant-numeric: oldstyle-nums", "moby-dick", coverage::left_out},
    {"page-break-before: always", "moby-dick (pages break where they fill)", coverage::left_out},
    {"word-wrap: break-word", "debmake-doc", coverage::applied,
     "<div style=\"width: 40px\"><p class=\"t\">Specification</p></div>"},
};

page_test::pixels page_with(const std::string& css, const std::string& body) {
    document d;
    d.set_viewport(300, 120);
    d.load_html("<html><head><style>body { margin: 4px; font: 16px 'DejaVu Serif'; } .t { " + css +
                    " }</style></head><body>" + body + "</body></html>",
                "");
    return page_test::draw(d);
}

TEST(css_coverage, what_the_page_host_does_with_the_books_css) {
    for (const css_row& r : rows) {
        SCOPED_TRACE(std::string(r.declaration) + " (" + r.books + ")");
        const bool differs = page_with(r.declaration, r.body).data != page_with("", r.body).data;
        EXPECT_EQ(differs, r.covered == coverage::applied);
    }
}

TEST(css_coverage, imports_written_as_strings_are_followed) {
    // @import "fonts.css" (wasteland) as well as @import url(...).
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_css_imports_");
    std::ofstream(dir / "main.css") << "@import \"red.css\";\n@import 'blue.css';\n";
    std::ofstream(dir / "red.css") << "p.r { color: #FF0000; }";
    std::ofstream(dir / "blue.css") << "p.b { color: #0000FF; }";
    document d;
    d.set_viewport(200, 100);
    d.load_html("<html><head><link rel=\"stylesheet\" href=\"main.css\"/><style>@import "
                "\"red.css\"; p.s { font-size: 30px }</style></head><body style=\"margin: 0\">"
                "<p class=\"r\" style=\"margin: 0\">xxxx</p><p class=\"b\" style=\"margin: 0\">"
                "xxxx</p></body></html>",
                platform::shell::file_url_from_path(dir.string()) + "/");
    page_test::pixels p = page_test::draw(d);
    int red = 0, blue = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* px = p.at(x, y);
            red += px[2] > 200 && px[0] < 50 && px[3] > 200;
            blue += px[0] > 200 && px[2] < 50 && px[3] > 200;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
    fs::remove_all(dir);
}

} // namespace
