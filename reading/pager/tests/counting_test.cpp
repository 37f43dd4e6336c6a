// Counting a book's pages from the reading frame: the progress frame
// "paginator" with its pager, the total it shows, the count installed in the
// locator, and what closing, replacing or hiding the frame does. The test
// plays the web box the pager lays its items out in: it answers each page
// request with a scripted count.
#include "reading/frames/book_frame.h"
#include "reading/pager/package_pager.h"
#include "reading/pages/book_gadget.h"
#include "reading/tests/reading_stage.h"

#include "documents/locator/locator.h"
#include "documents/pager/page_box.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "shell/frames/dialog_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;
using vqm::frame::package_pager;

struct page_counting : reading_test::stage {
    void SetUp() override {
        stage::SetUp();
        vqm::applet::set_page_wait_scale(0);
    }
    void TearDown() override {
        stage::TearDown();
        vqm::applet::set_page_wait_scale(1);
    }
    frame_pointer shown() {
        auto f = open(reading_test::fixture_book());
        EXPECT_TRUE(loaded(f));
        if (pvs_box())
            report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }
    static package_pager* pager(const frame_pointer& f) {
        return dynamic_cast<package_pager*>(f->find_child("paginator"));
    }
    // Starts counting the book shown in `f`: the progress frame's box
    // "progress", null without a progress frame.
    static jj::xml::layout_pointer start_count(const frame_pointer& f) {
        f->on_count_pages(true, false);
        return pager(f) ? bat::bc::find_box(pager(f)->element, "progress") : nullptr;
    }
    // Whether `progress` shows, with `part` in its text.
    static bool shows(const jj::xml::layout_pointer& progress, const std::string& part) {
        return bat::bc::is_visible(progress) && progress->tag.html &&
               progress->tag.html->find(part) != std::string::npos;
    }
    // Answers the page request in the progress frame's box, if one waits:
    // chapter 1 has 4 pages, chapter 2 has 6.
    static void answer(const frame_pointer& f) {
        auto* p = pager(f);
        const auto html = p ? bat::bc::find_box(p->element, "html") : nullptr;
        if (!html)
            return;
        const auto& report = std::get<bat::node_state::pagination_slot>(html->tag.callbacks);
        const auto* request = html->tag.pagination.get<pui::pagination_info::pagination>();
        const auto* content = html->tag.content.get<pui::web_box::content>();
        if (!report || !request || !content)
            return;
        const std::int32_t total = fs::path(content->source).filename() == "chapter1.xhtml" ? 4 : 6;
        pui::pagination_count c;
        c.pages = total <= request->page ? total : request->page + 1;
        c.width = 300;
        c.height = 400;
        report(c);
    }
    // Answers until the progress frame shows its total.
    bool count_to_end(const frame_pointer& f) {
        const bool done = run_until([&] {
            answer(f);
            return pager(f) && pager(f)->done;
        });
        drain();
        return done;
    }
    static std::int32_t page_count(const frame_pointer& f) {
        return f->document->locator->get_page_count(f->position->style, f->position->volume);
    }
    int lines(const std::string& text) {
        const std::string all = log();
        int n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(page_counting, ACountShowsTheTotalAndOpensTheWayToTheDialog) {
    auto f = shown();
    f->on_change_size(90);
    drain();
    f->on_goto_page(); // not counted yet: asks
    EXPECT_FALSE(f->find_child("goto_page_dialog"));

    f->on_count_pages(true, false);
    auto* p = pager(f);
    ASSERT_TRUE(p);
    // The format of the position's style for the double layout at 90 %.
    const auto formats = vqm::doc::book::get_page_format_sizes(true, 90, 0.8f, 0.8f);
    const auto format = std::find_if(formats.begin(), formats.end(), [&](const auto& x) {
        return static_cast<std::int32_t>(x.style) == f->position->style;
    });
    ASSERT_NE(format, formats.end());
    EXPECT_EQ(p->format.width, format->width);
    EXPECT_EQ(p->format.height, format->height);
    EXPECT_EQ(p->pager->delay, 0);
    EXPECT_TRUE(bat::bc::is_visible(p->element));
    EXPECT_TRUE(f->element->tag.suppressed) << "the progress frame stands in the book's place";

    ASSERT_TRUE(count_to_end(f));
    const auto html = bat::bc::find_box(pager(f)->element, "html");
    ASSERT_TRUE(html && html->tag.html);
    EXPECT_EQ(*html->tag.html,
              "<body><div class=\"msg_total_pages\">Pages in the book: 10</div></body>");
    EXPECT_FALSE(html->tag.pagination.get<pui::pagination_info::pagination>());
    EXPECT_EQ(page_count(f), 10);
    EXPECT_NE(log().find("vqm::frame::book::on_pager_completed: total=10"), std::string::npos);
    // It stays up until it is closed.
    ASSERT_TRUE(pager(f));
    pager(f)->on_close();
    drain();
    EXPECT_FALSE(pager(f));
    EXPECT_FALSE(f->element->tag.suppressed);

    f->on_goto_page();
    EXPECT_TRUE(f->find_child("goto_page_dialog"));
}

// While it counts, the frame's box "progress" shows how far it is: the
// items counted and a bar as full as the fraction the pager reports; at the
// end the total takes its place.
TEST_F(page_counting, TheProgressShowsUntilTheTotal) {
    auto f = shown();
    const auto progress = start_count(f);
    ASSERT_TRUE(progress);
    EXPECT_TRUE(shows(progress, "chapters counted: 0</p>"))
        << progress->tag.html.value_or("(none)");
    EXPECT_TRUE(shows(progress, "width: 0%"));

    ASSERT_TRUE(run_until([&] {
        answer(f);
        return pager(f)->items.size() == 1;
    }));
    advance(package_pager::progress_interval_ms);
    EXPECT_TRUE(shows(progress, "chapters counted: 1</p>"))
        << progress->tag.html.value_or("(none)");
    // Half the book done, as the pager reports it.
    pager(f)->pager->results.on_progress(0.5f);
    ASSERT_TRUE(run_until([&] {
        advance(package_pager::progress_interval_ms);
        return shows(progress, "width: 50%");
    })) << progress->tag.html.value_or("(none)");

    ASSERT_TRUE(count_to_end(f));
    EXPECT_FALSE(bat::bc::is_visible(progress));
    const auto html = bat::bc::find_box(pager(f)->element, "html");
    ASSERT_TRUE(html && html->tag.html);
    EXPECT_NE(html->tag.html->find("Pages in the book: 10"), std::string::npos);
}

// The progress is drawn again at most every progress_interval_ms: the
// reports that come meanwhile show together, as the last of them, once the
// time is up; a report after a quiet while shows at once.
TEST_F(page_counting, TheProgressIsDrawnAFewTimesASecond) {
    auto f = shown();
    const auto progress = start_count(f);
    ASSERT_TRUE(progress);
    const auto shown_html = [&] { return progress->tag.html.value_or("(none)"); };
    ASSERT_TRUE(shows(progress, "width: 0%")) << shown_html();
    for (const float fraction : {0.1f, 0.2f, 0.3f}) {
        pager(f)->on_progress(fraction);
        advance(10);
    }
    EXPECT_TRUE(shows(progress, "width: 0%")) << shown_html();
    advance(package_pager::progress_interval_ms);
    EXPECT_TRUE(shows(progress, "width: 30%")) << shown_html();
    advance(2 * package_pager::progress_interval_ms);
    pager(f)->on_progress(0.4f);
    drain();
    EXPECT_TRUE(shows(progress, "width: 40%")) << shown_html();
}

TEST_F(page_counting, ClosingDuringTheCountInstallsNothing) {
    auto f = shown();
    f->on_count_pages(true, false);
    ASSERT_TRUE(pager(f));
    // The first item answered, then the frame closed.
    ASSERT_TRUE(run_until([&] {
        answer(f);
        return pager(f)->items.size() == 1;
    }));
    pager(f)->on_close();
    drain();
    EXPECT_FALSE(pager(f));
    EXPECT_EQ(page_count(f), -1);
    EXPECT_FALSE(f->element->tag.suppressed);
    ASSERT_TRUE(f->find_child("book_page"));
    auto* spread = dynamic_cast<vqm::frame::book_gadget*>(f->find_child("book_page"));
    EXPECT_EQ(spread->position, *f->position);
    EXPECT_EQ(lines("vqm::frame::book::on_pager_completed: total="), 0);
}

TEST_F(page_counting, ASecondCountReplacesTheFirst) {
    auto f = shown();
    f->on_count_pages(true, false);
    const std::weak_ptr<vqm::frame::active> first = *f->children.at("paginator").as_active();
    f->on_count_pages(true, false);
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(count_to_end(f));
    EXPECT_EQ(page_count(f), 10);
    EXPECT_EQ(lines("vqm::frame::book::on_pager_completed: total="), 1);
}

TEST_F(page_counting, AnInvisibleCountLeavesTheBookShown) {
    auto f = shown();
    const auto formats = f->page_formats();
    f->open_pagination_frame(formats.front(), f->position->volume, f->position->zoom, false, false);
    ASSERT_TRUE(pager(f));
    EXPECT_FALSE(bat::bc::is_visible(pager(f)->element));
    EXPECT_FALSE(f->element->tag.suppressed);
    ASSERT_TRUE(count_to_end(f));
    EXPECT_EQ(page_count(f), 10);
}

TEST_F(page_counting, AnIncrementalCountStoresEachItemWithAMeasuredPageViewSize) {
    auto f = shown();
    const auto format = f->page_formats().front();
    const auto style = static_cast<std::int32_t>(format.style);
    // The volume of the format at zoom 100's page-view size (77).
    const std::int32_t volume = vqm::frame::book::page_volume(format, 77);
    const auto& tables = f->document->locator->tables;
    for (const std::int32_t zoom : {130, 100}) {
        SCOPED_TRACE(zoom);
        f->open_pagination_frame(format, volume, zoom, false, true);
        ASSERT_TRUE(pager(f));
        EXPECT_EQ(pager(f)->pager->delay, package_pager::incremental_pause_ms);
        ASSERT_TRUE(run_until([&] {
            answer(f);
            return pager(f)->items.size() == 1;
        }));
        drain();
        if (zoom == 130) {
            // Never measured: the item's count is dropped.
            EXPECT_TRUE(tables.empty());
        } else {
            EXPECT_EQ(f->document->locator->get_item_page_count(style, volume, "chapter1"), 4);
        }
        f->remove_child("paginator");
        drain();
    }
}

TEST_F(page_counting, ASkinWithoutTheBoxesCountsNothingAndStillCloses) {
    for (const char* missing : {"paginator_body", "html"}) {
        SCOPED_TRACE(missing);
        auto f = shown();
        // The definition as a skin without that box has it.
        const auto definition = bat::bc::find_box(layout, "_book_paginator");
        ASSERT_TRUE(definition);
        const auto box = bat::bc::find_box(definition, missing);
        ASSERT_TRUE(box);
        const auto holder = std::string(missing) == "html"
                                ? bat::bc::find_box(definition, "paginator_body")
                                : definition;
        vqm::frame::remove_child_node(box, holder->find_child(bat::bc::bcf_name("content")));
        ASSERT_FALSE(bat::bc::find_box(definition, missing));
        f->on_count_pages(true, false);
        ASSERT_TRUE(pager(f));
        EXPECT_FALSE(pager(f)->pager);
        EXPECT_NE(log().find(std::string("vqm::frame::package_pager::package_pager: ") +
                             (std::string(missing) == "html" ? "html" : "content") +
                             " node not found, paginator"),
                  std::string::npos);
        pager(f)->on_close();
        drain();
        EXPECT_FALSE(pager(f));
        EXPECT_FALSE(f->element->tag.suppressed);
        frames.clear();
        f.reset();
        drain();
        load_skin();
        controller->workspace->model = layout;
    }
}

} // namespace
