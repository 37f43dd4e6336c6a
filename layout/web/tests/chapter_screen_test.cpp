// End to end: a composed layout whose web box, in the base layer, shows the
// chapter of a real book, opaque and half transparent, with a key-colour
// hole, compared with the expected screens.
#include "layout/tests/expect_screen.h"
#include "layout/tests/skin_fixture.h"
#include "layout/web/tests/web_page_fixture.h"

#include "core/xml/namespaces.h"
#include "layout/bcf/layout_file.h"
#include "layout/walker/layout_walker.h"

#include "tests/fixtures/test_paths.h"

#include <fstream>

namespace {

using namespace web_test;

// The base layer fills a 400 x 300 screen: a blue colour box below the web
// box, which shows the chapter with a margin of 20 pixels. Headings get the
// key colour as their background, so each leaves a hole; the page's fonts
// are named, so that the picture does not depend on which fonts the
// machine's defaults pick.
std::string chapter_layout(const std::string& chapter_url, const std::string& alpha) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<layout xmlns=\"" +
           bcf_namespace +
           "\"><content><base_layer id=\"main\">"
           "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y>"
           "</point><point name=\"top-right\"><x units=\"abs\">400</x><y units=\"abs\">300</y>"
           "</point></corners><content>"
           "<box id=\"under\" type=\"color\" color=\"#3060A0\"><corners>"
           "<point name=\"bottom-left\"><x>0</x><y>0</y></point>"
           "<point name=\"top-right\"><x>1</x><y>1</y></point></corners></box>"
           "<box id=\"chapter\" type=\"web\" key_color=\"#FF00FF\" key_alpha=\"0\">"
           "<source url=\"yes\">" +
           chapter_url + "</source><alpha>" + alpha +
           "</alpha><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">20</x><y units=\"abs\">20</y></point>"
           "<point name=\"top-right\"><x units=\"abs\">380</x><y units=\"abs\">280</y></point>"
           "</corners></box></content></base_layer></content></layout>";
}

const char* const chapter_style = "h1 { background-color: rgb(255,0,255); }"
                                  " * { font-family: 'DejaVu Serif' !important; }";

class chapter_screen : public page_stage {
protected:
    void SetUp() override {
        page_stage::SetUp();
        w::headless::activate({400, 300, desktop});
        clock.install();
        const std::string book = test_paths::testdata_dir() + "/epub/wasteland.epub";
        for (const char* entry : {"EPUB/wasteland-content.xhtml", "EPUB/wasteland.css"})
            ASSERT_TRUE(skin_fixture::extract_entry(book, entry, dir / "book" / entry)) << entry;
    }

    // Composes the layout and shows it; the web box's page is drawn once its
    // repaint request has arrived.
    void show_chapter(const std::string& alpha) {
        const fs::path file = dir / "layout.bcf";
        std::ofstream(file) << chapter_layout(
            "file://" + (dir / "book/EPUB/wasteland-content.xhtml").string(), alpha);
        document = bat::bc::load_bcf_file(file.string());
        for (const auto& box : document->select_descendants(bat::bc::bcf_name("box")))
            if (const auto* id = bat::bc::get_attribute(box, "id"); id && id->value == "chapter")
                box->tag.style = chapter_style;
        auto record = vqm::bc::compose_layout(document, dir.string(), false, unit_scale());
        ASSERT_TRUE(record.valid);
        layout = create_layout("");
        update_layout(*layout, record.root_box, record.scale);
        pump();
    }

    void expect_screen(const std::string& name) {
        screen_test::expect_screen(w::headless::screen(),
                                   fs::path(test_paths::source_dir()) / "layout/web/tests/fixtures",
                                   name);
    }

    jj::xml::layout_pointer document;
};

TEST_F(chapter_screen, OpaqueWithAKeyColourHole) {
    show_chapter("1");
    web_page& h = host("/chapter");
    EXPECT_EQ(h.load_state, 3);
    EXPECT_TRUE(h.browser->get_element_by_id("ch1"));
    // Through the hole of the heading: the colour box below.
    expect_screen("chapter_opaque.png");
}

TEST_F(chapter_screen, HalfTransparent) {
    show_chapter("0.5");
    expect_screen("chapter_half.png");
}

} // namespace
