// The page menus and popups on the headless desktop over moby-dick.epub,
// each screen compared with an expected picture: the contents overlay, the
// action menu over a page, the settings popup, and a page zoomed to 2.0
// through the zoom popup, with its scroll bar.
#include "reading/menus/page_action.h"
#include "reading/menus/page_settings.h"
#include "reading/menus/page_zoom.h"
#include "reading/menus/toc.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/reading_stage.h"

#include "layout/tests/expect_screen.h"
#include "shell/frames/fragment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct menus_screen : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        live = true;
        controller->workspace->controller =
            std::make_shared<reading_test::composed_layout>(root, layout, record);
        load_skin_resources();
        show();
        settle();
        book = open(reading_test::test_book("moby-dick.epub"));
        ASSERT_TRUE(run_until([&] { return spread_complete(); }));
        settle();
    }
    void TearDown() override {
        popups.clear();
        book.reset();
        stage::TearDown();
    }
    static std::filesystem::path fixtures() {
        return reading_test::source_dir() / "reading" / "tests" / "fixtures";
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(platform::win::headless::screen(), fixtures(), name,
                                   screen_test::match::text);
    }
    vqm::frame::book_gadget* spread() const {
        return dynamic_cast<vqm::frame::book_gadget*>(book->find_child("book_page"));
    }
    vqm::frame::book_page* page(const char* name) const {
        auto* s = spread();
        return s ? dynamic_cast<vqm::frame::book_page*>(s->find_child(name)) : nullptr;
    }
    bool spread_complete() const {
        auto* right = page("right_page");
        return right && right->position;
    }
    // A small box at the foot of the reading frame, where a page gadget's
    // buttons would be: the popups of the page open above it.
    jj::xml::layout_pointer anchor() {
        if (const auto box = bat::bc::find_box(book->element, "test_anchor"))
            return box;
        add_fragment(book->element->find_child(bat::bc::bcf_name("content")),
                     "<box id=\"test_anchor\"><corners><point name=\"bottom-left\"><x "
                     "ref=\"parent:center\" units=\"px\">-260</x><y units=\"px\">40</y></point>"
                     "<point name=\"top-right\"><x ref=\"self\" units=\"px\">24</x><y ref=\"self\" "
                     "units=\"px\">24</y></point></corners></box>");
        return bat::bc::find_box(book->element, "test_anchor");
    }

    std::shared_ptr<vqm::frame::publication> book;
    std::vector<std::shared_ptr<vqm::frame::base>> popups;
};

TEST_F(menus_screen, TheContentsOfMobyDick) {
    book->on_goto_toc();
    auto* overlay = dynamic_cast<vqm::frame::document*>(book->find_child("toc"));
    ASSERT_TRUE(overlay);
    auto* control = dynamic_cast<vqm::frame::toc_control*>(overlay->find_child("toc_control"));
    ASSERT_TRUE(control && control->view);
    ASSERT_TRUE(run_until([&] { return control->view->extent.content_height > 0; }));
    settle();
    expect_screen("moby_dick_contents.png");
}

TEST_F(menus_screen, TheActionMenuOverAPage) {
    const auto at = anchor();
    show();
    ASSERT_FALSE(at->tag.id.empty());
    auto popup = std::make_shared<vqm::frame::page_action>(
        controller.get(), recorder(), "action_popup", "page_gadget_action", book->document,
        *book->position, layout, at, nullptr, nullptr, nullptr);
    popups.push_back(popup);
    show();
    ASSERT_TRUE(run_until([&] { return popup->menu->last_extent.content_height > 0; }));
    settle();
    expect_screen("page_action_menu.png");
}

TEST_F(menus_screen, ThePageSettings) {
    vqm::frame::page_settings::params p;
    p.controller = controller.get();
    p.single_page = book->single_page;
    p.style = static_cast<vqm::doc::book::page_style>(book->position->style);
    p.page_size = book->page_size;
    auto popup = std::make_shared<vqm::frame::page_settings>(recorder(), "page_settings", p, layout,
                                                             book->element, nullptr);
    popups.push_back(popup);
    show();
    settle();
    expect_screen("page_settings_popup.png");
}

TEST_F(menus_screen, APageZoomedToTwoWithItsScrollBars) {
    // A page of text: the first chapter.
    book->position->item_id = "xchapter_001";
    book->position->page = 0;
    book->commit_position();
    ASSERT_TRUE(run_until([&] {
        auto* right = page("right_page");
        return right && right->position && right->position->item_id == "xchapter_001";
    }));
    settle();
    vqm::frame::book_page* left = page("left_page");
    ASSERT_TRUE(left);
    const auto at = anchor();
    show();
    auto popup = std::make_shared<vqm::frame::page_zoom>(
        controller.get(), recorder(), "page_zoom_popup", "page_zoom_control", nullptr, layout, at,
        [left](float x) { left->set_page_zoom(x); });
    popups.push_back(popup);
    const float two = 2.5f / 3.f; // the slider's value of the zoom 2.0
    ASSERT_TRUE(popup->slider);
    popup->slider->set_position(two);
    popup->on_slide(two);
    drain();
    vqm::frame::page_body* body = left->get_page_body();
    ASSERT_TRUE(body);
    EXPECT_NEAR(body->view.zoom, 2.0f, 1e-5f);
    // The text is laid out again at the zoomed width: it scrolls down.
    ASSERT_TRUE(run_until([&] { return body->vbar != nullptr; }));
    EXPECT_GT(body->view.content_height, body->view.height);
    // ... and it is as wide as the zoom makes it, wider than the page.
    ASSERT_TRUE(run_until([&] { return body->hbar != nullptr; }));
    EXPECT_GT(body->view.content_width, body->view.width);
    settle();
    expect_screen("page_zoomed_2.png");
}

} // namespace
