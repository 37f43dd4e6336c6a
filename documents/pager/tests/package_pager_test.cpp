// The package pager against a frame that reports scripted page counts.
#include "documents/pager/tests/scripted_frame.h"

#include "core/xml/namespaces.h"
#include "layout/bcf/visibility.h"

#include <limits>

namespace {

using namespace pager_test;
using vqm::applet::page_box;

// Checks what package_pager lays out and what it reports, with no real web box behind it. A
// typical test writes a small book to disk, scripts the answers in the fixture, starts the pager
// and turns the frame until the last event is "completed". The requests are then read from
// `layouts`, the counts from `items` and the order of the reports from `events`. The pager works
// on a thread of its own, so the scripted values have to be set before `start`.
class package_pager_test : public scripted_frame {
protected:
    // The job lives as long as the returned pointer, and releasing it stops the pager, so a test
    // has to hold it until its wait is over. The default `pvs` equals the box's width, which makes
    // the volume of a plain page equal to its height.
    std::shared_ptr<package_pager> start(const vqm::doc::package& p, std::int32_t pvs = 600,
                                         bool with_items = true) {
        return bat::applet::make<package_pager>(page_box{1, 600, 800}, 1.0f, proxy(), "", pvs, 0,
                                                pager_callbacks(with_items), p);
    }
    // Looks at the last event alone: an item or progress reported after the completion makes this
    // false again. The empty check has to come first, since back() needs an element.
    bool completed() const { return !events.empty() && events.back() == "completed"; }
};

// The whole text is compared, so a changed unit or reference fails as well. The height goes into
// the bottom-left corner's y and the width into the top-right corner's x, both relative to the box
// itself.
TEST_F(package_pager_test, TheBoxIsDescribedExactly) {
    EXPECT_EQ(vqm::applet::page_box_description("html", 600, 800, true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><box type=\"web\" id=\"html\" xmlns=\"" +
                  bcf_namespace +
                  "\"><crop>no</crop><visible>yes</visible><mouse>disable</mouse><corners>"
                  "<point name=\"bottom-left\"><x ref=\"parent:left\">0.1</x><y ref=\"self\" "
                  "units=\"px\">800</y></point><point name=\"top-right\"><x ref=\"self\" "
                  "units=\"px\">600</x><y ref=\"parent:top\">0</y></point></corners></box>");
    // The finder's box is hidden; an id cannot break out of its attribute.
    const std::string hidden = vqm::applet::page_box_description("a\"b", 10, 20, false);
    EXPECT_NE(hidden.find("<visible>no</visible>"), std::string::npos);
    EXPECT_NE(hidden.find("id=\"a&quot;b\""), std::string::npos);
    // Parsing the text back must give the id as it was passed in, which shows that the quote was
    // escaped once and not twice.
    auto tree = vqm::applet::parse_page_box(hidden);
    ASSERT_TRUE(tree);
    EXPECT_EQ(bat::bc::get_attribute(tree, "id")->value, "a\"b");
}

// An item has ended when it reports fewer pages than it was asked for; otherwise it is asked again
// for 4 more. The item c3 has 3 of 4 pages and ends at once, while c9 fills 4 and then 8 and ends
// with 9 of 12.
TEST_F(package_pager_test, ItemsAreAskedForMorePagesUntilTheyEnd) {
    book_on_disk book("counts");
    book.file("c3.xhtml");
    book.file("c9.xhtml");
    book.item("c3", "c3.xhtml");
    book.item("c9", "c9.xhtml");
    item_pages = {{"c3.xhtml", 3}, {"c9.xhtml", 9}};
    // The sum of the pauses outlives a single pager, so it is set back before the start to count
    // this run alone.
    vqm::applet::reset_page_pauses();
    auto pager = start(book.package);
    ASSERT_TRUE(run_frame_until([this] { return completed(); }));
    // The pauses as they are asked for: 50 ms after each item, 80 ms after
    // each of the two retries.
    EXPECT_EQ(vqm::applet::page_pauses_ms(), 2 * 50 + 2 * 80);
    // The box is laid out hidden: nothing of the counted pages is drawn.
    EXPECT_FALSE(bat::bc::is_visible(html));
    const std::vector<layout_seen> expected = {{"c3.xhtml", "", "", 4, ""},
                                               {"c9.xhtml", "", "", 4, ""},
                                               {"c9.xhtml", "", "", 8, ""},
                                               {"c9.xhtml", "", "", 12, ""}};
    EXPECT_EQ(layouts, expected);
    EXPECT_EQ(items.at("c3").pagenum, 3);
    EXPECT_EQ(items.at("c9").pagenum, 9);
    EXPECT_EQ(items.at("c9").page_height, 800);
    EXPECT_EQ(items.at("c9").item_volume, 800); // 600 x 800 / 600
    // Each retry gave the box back without a request or a report callback.
    const auto* request = html->tag.pagination.get<pui::pagination_info::pagination>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->page, 12);
    EXPECT_EQ(bat::bc::get_attribute(html, "id")->value, "html");
}

TEST_F(package_pager_test, ItemVolumes) {
    struct row {
        std::int32_t extent, height, pvs, volume;
    };
    constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
    // The volume is extent x height / pvs: 3000 x 800 / 600 = 4000. A pvs of 0 gives 0 instead of
    // a division by zero. 6000000 x 800 is 4800000000, which needs 64 bits, though the quotient
    // 8000000 fits in 32. A quotient beyond the 32-bit range is held at the largest value.
    const std::vector<row> rows = {
        {3000, 800, 600, 4000},
        {3000, 800, 0, 0},
        // Past 32 bits on the way, but not in the result.
        {6000000, 800, 600, 8000000},
        {largest, 800, 600, largest},
        {largest, largest, 1, largest},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.extent) + " " + std::to_string(r.pvs));
        EXPECT_EQ(vqm::applet::item_volume(pui::pagination_count{1, r.extent, r.height}, r.pvs),
                  r.volume);
    }
    // And as the pager reports it.
    book_on_disk book("volume");
    book.file("c.xhtml");
    book.item("c", "c.xhtml");
    extent = 3000;
    auto pager = start(book.package, 600);
    ASSERT_TRUE(run_frame_until([this] { return completed(); }));
    EXPECT_EQ(items.at("c").item_volume, 4000);
}

// Progress is the entry's index over the spine's length, 4 here: a gives 0 / 4 = 0.00 and b gives
// 2 / 4 = 0.50. The skipped x and the entry without a manifest item report nothing themselves, but
// both count in the length.
TEST_F(package_pager_test, ProgressCountsEverySpineEntry) {
    book_on_disk book("progress");
    book.file("a.xhtml");
    book.file("b.xhtml");
    book.item("a", "a.xhtml");
    book.item("x", "a.xhtml", false); // not linear: skipped, but counted
    book.item("b", "b.xhtml");
    book.package.spine.push_back({"no_such_item", true});
    auto pager = start(book.package);
    ASSERT_TRUE(run_frame_until([this] { return completed(); }));
    const std::vector<std::string> expected = {"item a 1", "progress 0.00", "item b 1",
                                               "progress 0.50", "completed"};
    EXPECT_EQ(events, expected);
}

// A fragment ends at the next entry's anchor only when that entry lies in the same file: a ends at
// b, but b runs to the end of c1.xhtml because c2 is another file.
TEST_F(package_pager_test, FragmentsAreLaidOutBetweenTheirAnchors) {
    book_on_disk book("fragments");
    book.file("c1.xhtml");
    book.file("c2.xhtml");
    book.item("c1#a", "c1.xhtml#a");
    book.item("c1#b", "c1.xhtml#b");
    book.item("c2", "c2.xhtml");
    // A page the book made is shown from its text.
    vqm::doc::package::item made;
    made.id = "cover";
    made.href = "<html><body>cover</body></html>";
    made.origin = 1;
    book.package.manifest.push_back(made);
    book.package.spine.push_back({"cover", true});
    auto pager = start(book.package);
    ASSERT_TRUE(run_frame_until([this] { return completed(); }));
    const std::vector<layout_seen> expected = {{"c1.xhtml", "a", "b", 4, ""},
                                               {"c1.xhtml", "b", "", 4, ""},
                                               {"c2.xhtml", "", "", 4, ""},
                                               {"page", "", "", 4, ""}};
    EXPECT_EQ(layouts, expected);
    const auto* shown = html->tag.content.get<pui::web_box::content>();
    ASSERT_NE(shown, nullptr);
    // The made page has no file to load, so its href is passed on as the source, and the book's
    // folder travels in `style` while `base` stays empty.
    EXPECT_EQ(shown->kind, 1);
    EXPECT_EQ(shown->source, made.href);
    EXPECT_EQ(shown->style, book.package.base_folder + "/");
    EXPECT_EQ(shown->base, "");
}

TEST_F(package_pager_test, ABookWithoutLinearItemsOnlyCompletes) {
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty spine" : "no linear entry");
        // Both passes share the fixture, and a "completed" left from the first would end the
        // second wait before its pager had done anything.
        events.clear();
        book_on_disk book("empty");
        if (!empty) {
            book.file("a.xhtml");
            book.item("a", "a.xhtml", false);
        }
        auto pager = start(book.package);
        ASSERT_TRUE(run_frame_until([this] { return completed(); }));
        EXPECT_EQ(events, std::vector<std::string>{"completed"});
        EXPECT_EQ(changes, 0);
    }
}

// An item without a usable file is still reported, with zeros, and does not stop the count: the
// entry after it is laid out as usual. The outside file does exist, so its zeros come from the
// limit on the path and not from a failed lookup.
TEST_F(package_pager_test, ItemFilesOutsideTheBookOrMissingHaveNoPages) {
    book_on_disk book("outside");
    book.file("in.xhtml");
    // A file beside the book's root, which an href climbing out would reach.
    quarlo_test::write_file(book.folder.path, "outside.xhtml", "<html/>");
    book.item("escape", "../../outside.xhtml");
    book.item("missing", "missing.xhtml");
    book.item("in", "in.xhtml");
    item_pages = {{"in.xhtml", 2}};
    quarlo_test::log_capture log;
    auto pager = start(book.package);
    ASSERT_TRUE(run_frame_until([this] { return completed(); }));
    EXPECT_EQ(layouts, (std::vector<layout_seen>{{"in.xhtml", "", "", 4, ""}}));
    for (const char* id : {"escape", "missing"}) {
        SCOPED_TRACE(id);
        const auto& p = items.at(id);
        EXPECT_EQ(p.pagenum, 0);
        EXPECT_EQ(p.item_volume, 0);
        EXPECT_EQ(p.page_height, 0);
        EXPECT_TRUE(log.has_error(std::string("no item file, id=") + id));
    }
    EXPECT_EQ(items.at("in").pagenum, 2);
}

// A pager released while it waits for a report must not leave its request in the layout, where the
// box would go on answering it.
TEST_F(package_pager_test, AStopMidLayoutWithdrawsTheRequest) {
    book_on_disk book("stop");
    book.file("a.xhtml");
    book.item("a", "a.xhtml");
    // Without this the frame would answer at once, and the pager could finish before the test
    // stops it.
    hold_reports = true;
    auto pager = start(book.package);
    ASSERT_TRUE(run_frame_until([this] { return changes == 1; }));
    const auto* asked = html->tag.pagination.get<pui::pagination_info::pagination>();
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(asked->request);
    pager.reset(); // waits for the pager's thread to end
    // The withdrawal is work for the frame's queue, so the queue has to run once more before the
    // tree is read.
    run_frame_for(50);
    const auto* left = html->tag.pagination.get<pui::pagination_info::pagination>();
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(left->request);
    // One change comes from the request and one from its withdrawal.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(events.empty()); // no completion, no item
}

// Without an id the pager cannot take the box: it changes nothing and does not report a completion
// either, so the test runs the frame for a fixed time instead of waiting for an event.
TEST_F(package_pager_test, ABoxWithoutIdIsLeftAlone) {
    book_on_disk book("no_id");
    book.file("a.xhtml");
    book.item("a", "a.xhtml");
    html->node = jj::xml::event::start_element{bcf_namespace + ":box", {}};
    auto pager = start(book.package);
    run_frame_for(100);
    pager.reset();
    run_frame_for(20);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(html->tag.content);
}

} // namespace
