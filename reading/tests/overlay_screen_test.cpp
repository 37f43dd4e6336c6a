// The book menu over a spread and the first page of the all-notes book, on
// the headless desktop with real pages, compared with expected screens.
#include "reading/frames/notes_book_frame.h"
#include "reading/frames/tests/overlay_stage.h"

#include "layout/tests/expect_screen.h"
#include "shell/frames/fragment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// The main window's layout controller as the popups see it: the stage's
// composed layout.
struct composed_layout : vqm::bc::fragment {
    composed_layout(tb::aqueue& parent, jj::xml::layout_pointer layout, std::string folder,
                    const vqm::bc::root_layer_record& composed)
        : fragment(parent, std::move(layout), std::move(folder)), record(composed) {}
    void update(const bat::update_info&, bool) override {}
    void bind_layout(bool) override {}
    vqm::bc::root_layer_record root_layer() override { return record; }
    const vqm::bc::root_layer_record& record;
};

struct overlay_screen : overlay_test::stage {
    void SetUp() override {
        overlay_test::stage::SetUp();
        live = true;
        load_skin_resources();
        controller->workspace->controller =
            std::make_shared<composed_layout>(root, layout, skin_folder, record);
        show();
        settle();
    }
    void expect_screen(const std::string& name) {
        screen_test::expect_screen(platform::win::headless::screen(),
                                   reading_test::source_dir() / "reading" / "tests" / "fixtures",
                                   name, screen_test::match::text);
    }
};

TEST_F(overlay_screen, TheBookMenuOverASpread) {
    auto f = open(reading_test::test_book("moby-dick.epub"));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    f->on_menu();
    settle();
    ASSERT_TRUE(f->find_child("book_menu"));
    expect_screen("book_menu_spread.png");
}

TEST_F(overlay_screen, TheFirstPageOfTheAllNotesBook) {
    const std::string a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const std::string b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    store_notes(a, {"n1", "n2"});
    store_notes(b, {"m1"});
    const auto entry = [](const std::string& docid, const std::string& title) {
        auto d = std::make_shared<hicl::item>("document", "entry_" + docid);
        d->values["docid"] = hicl::item::value(docid);
        d->values["title"] = hicl::item::value(title);
        return d;
    };
    vqm::frame::notes_book::params p;
    p.documents = {entry(b, "Second book"), entry(a, "First book")};
    p.author = "Reader";
    auto f = std::make_shared<vqm::frame::notes_book>(recorder(), nullptr, controller.get(),
                                                      "$$notes_book_frame$$", "document_frame",
                                                      layout, document_box, p);
    frames.push_back(f);
    ASSERT_TRUE(run_until([&] { return f->document && f->document->locator; }));
    settle();
    // The count as the pager ends it.
    const auto format = f->page_formats().front();
    std::int32_t pvs = 0;
    ASSERT_TRUE(run_until([&] { return controller->find_page_view_size(pvs, 100); }));
    f->on_pager_completed(format, vqm::frame::book::page_volume(format, pvs));
    ASSERT_TRUE(run_until([&] { return spread_made(f); }));
    settle();
    expect_screen("all_notes_first_page.png");
}

} // namespace
