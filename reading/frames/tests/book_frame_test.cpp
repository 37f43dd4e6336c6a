// The reading frame: its settings, the measured page-view size and page
// volume, the spread it keeps or builds anew, the moves to stored
// positions and the page turns. The web boxes are played by the test: it
// hands the measuring box its extent.
#include "reading/frames/body_scroll.h"
#include "reading/frames/book_frame.h"
#include "reading/frames/pvs_tool.h"
#include "reading/pages/book_gadget.h"
#include "reading/tests/reading_stage.h"

#include "core/xml/layout_dom.h"
#include "core/xml/namespaces.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using reading_test::stage;
using position = vqm::doc::locator::position;
using vqm::frame::book_gadget;
using vqm::frame::pvs_tool;
using frame_pointer = std::shared_ptr<vqm::frame::publication>;
using settings = std::map<std::string, std::string>;

// The steps the tests share on top of the stage. A frame has no position until a page-view size is
// known for its zoom, so a test opens the book, waits until it is loaded, and plays the measuring
// box through report_extent before it may use f->position.
struct book_frame : stage {
    // The fixture book opened, measured at 300 x 300 (a page-view size of
    // 77) and shown.
    frame_pointer shown(const std::string& name = "$$doc_frame$$_1") {
        auto f = open(reading_test::fixture_book(), "", name);
        EXPECT_TRUE(loaded(f));
        // A measuring box exists just when the controller has no size cached for the zoom. A
        // second call of shown() in one test therefore finds the size of the first and skips the
        // report, which would otherwise be handed a null box.
        if (pvs_box())
            report_extent(pvs_box(), 300, 300);
        // EXPECT and not ASSERT: gtest's fatal assertions return without a value and so cannot
        // stand in a function that returns the frame. A test that dereferences the position after
        // a failure here would still run on.
        EXPECT_TRUE(f->position);
        return f;
    }
    // Writes the position in place and tells nobody: neither the spread nor the stored history
    // follows. A test calls commit_position() or a page turn afterwards to make the frame act on
    // it. Pages count from 0 within the item.
    static void go(const frame_pointer& f, const std::string& item, std::int32_t page) {
        f->position->item_id = item;
        f->position->page = page;
    }
    // Counts the extents handed to frames by the lines they leave in the log, so one report that
    // serves two frames counts twice. A refused extent is logged with the same words and would be
    // counted as well.
    int measurements() {
        const std::string text = log();
        int n = 0;
        for (auto at = text.find("process_tool_extent w="); at != std::string::npos;
             at = text.find("process_tool_extent w=", at + 1))
            ++n;
        return n;
    }
};

// A layout of the box "frame" holding the box "spread" (`spread` inside it)
// and the body's two scroll bars, the horizontal one visible as `hbar_shown`
// says, the vertical one hidden.
jj::xml::layout_pointer scroll_frame_layout(const std::string& spread, const char* hbar_shown) {
    // One bar's content, used for both bars. The position, thumb size and thumb boxes are there so
    // that body_scroll has something to find and write to; the ids are the same in both and are
    // told apart by the enclosing hscroll and vscroll boxes.
    const std::string bar =
        "<content><box id=\"pos\"><corners><point name=\"top-right\"><x>0</x><y>1</y></point>"
        "</corners></box><box id=\"thumb_size\"><corners><point name=\"top-right\"><x>0.1</x>"
        "<y>1</y></point></corners></box><box id=\"thumb\"/></content>";
    std::istringstream text("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace +
                            "\"><box id=\"frame\"><content><box id=\"spread\">" + spread +
                            "</box><box id=\"body_hscroll_bar\"><visible>" + hbar_shown +
                            "</visible><content><box id=\"hscroll\">" + bar +
                            "</box></content></box><box id=\"body_vscroll_bar\"><visible>no"
                            "</visible><content><box id=\"vscroll\">" +
                            bar + "</box></content></box></content></box></layout>");
    return jj::xml::parse_layout(text);
}

// A spread that fits its body is placed where it already stands: nothing
// is composed for it. One placed anew, or a bar that comes or goes, is
// composed.
TEST(body_scroll, ComposesOnlyWhatAPlacementChanges) {
    // The body is 800 x 600 in every row and the needed height is 600, so no vertical bar takes
    // width away: 800 needed fits exactly, 1000 does not. A row is composed when the left edge
    // differs from 0 or when the horizontal bar's visibility has to change.
    struct placement {
        const char* name;
        const char* left;      // the spread's left edge as the skin has it
        const char* bar_shown; // the horizontal bar as the skin has it
        std::int32_t needed_width;
        bool composed;
    };
    const std::vector<placement> placements = {
        {"fits where it stands", "0", "no", 800, false},
        {"fits, placed anew", "12", "no", 800, true},
        {"wider than the body: a bar comes", "0", "no", 1000, true},
        {"fits where it stands, its bar goes", "0", "yes", 800, true},
    };
    for (const placement& p : placements) {
        SCOPED_TRACE(p.name);
        // The left edge is an inset in px from the body's left. With 0 the spread already stands
        // where fit() puts it; with 12 the same spread has to be moved, which is the one
        // difference between the first two rows.
        const auto layout = scroll_frame_layout(
            "<corners><point name=\"bottom-left\"><x units=\"px\">" + std::string(p.left) +
                "</x><y units=\"px\">0</y></point><point name=\"top-right\"><x units=\"px\">0</x>"
                "<y units=\"px\">0</y></point></corners>",
            p.bar_shown);
        const auto frame = bat::bc::find_box(layout, "frame");
        ASSERT_TRUE(frame);
        tb::aqueue queue("frame");
        int whole = 0;
        vqm::frame::body_scroll scroll(
            queue,
            [&whole](const bat::update_info& info) {
                // Counts updates that name no node, which is how a composition of the whole shows
                // here. Updates for a single node are let through uncounted.
                if (!info.node)
                    ++whole;
            },
            frame);
        // The first pair of numbers is the size of the body, the second the size the spread needs.
        scroll.fit(bat::bc::find_box(frame, "spread"), 800, 600, p.needed_width, 600);
        // Asks whether anything was composed, not how often, so a change that composes twice still
        // passes.
        EXPECT_EQ(whole > 0, p.composed);
    }
}

// A content read from its right end (a right-to-left book's spread) shows
// that end first and keeps its distance from it as the body or the spread
// changes size; one read from the left keeps its offset from the left.
TEST(body_scroll, AContentReadFromTheRightKeepsItsPlaceFromTheRightEnd) {
    // The steps run in order on one body_scroll, and each expected offset depends on the ones
    // before. A needed height of 700 in a body of 600 brings the vertical bar, so the range is the
    // needed width less 790: 1000 gives 210, 1100 gives 310.
    struct step {
        std::int32_t needed_width;
        float scroll_to; // the horizontal bar moved there first; -1: not moved
        std::int32_t from_left, from_right;
    };
    // The body is 800 px wide; a bar takes 10 px off it when the spread is
    // also taller than the body: a spread 1000 px wide leaves a range of
    // 210 px across, one 1100 px wide 310 px.
    const step steps[] = {
        {1000, -1, 0, 210}, // first shown
        {1100, -1, 0, 310}, // wider: the right end stays in view
        {1100, 0.5f, 155, 155},
        {1000, -1, 155, 55}, // narrower: the place from the start side is kept
        {700, -1, 0, 0},     // fits: no range
        {1000, -1, 0, 210},
    };
    for (const bool from_right : {false, true}) {
        SCOPED_TRACE(from_right ? "from the right" : "from the left");
        const auto layout = scroll_frame_layout("", "no");
        const auto frame = bat::bc::find_box(layout, "frame");
        ASSERT_TRUE(frame);
        tb::aqueue queue("frame");
        // Built once for each direction and kept through all steps, because the offset it carries
        // from one fit to the next is what is tested. The callback does nothing, as compositions
        // are of no interest here.
        vqm::frame::body_scroll scroll(
            queue, [](const bat::update_info&) {}, frame);
        // Set before the first fit, since that fit already chooses the end to show: offset 0 from
        // the left, or the full range of 210 from the right.
        scroll.from_right = from_right;
        for (const step& s : steps) {
            SCOPED_TRACE(s.needed_width);
            // The bar is moved before the fit, while the range of the step before still holds:
            // half of 310 is 155. The next step shrinks the range to 210. Read from the left the
            // offset stays 155; read from the right the distance of 310 - 155 = 155 stays, which
            // leaves 210 - 155 = 55.
            if (s.scroll_to >= 0)
                scroll.on_hscroll(s.scroll_to);
            scroll.fit(bat::bc::find_box(frame, "spread"), 800, 600, s.needed_width, 700);
            // In the last two steps the spread first fits, with no range and offset 0, and then
            // overflows again. The place scrolled to earlier is not brought back: the content
            // starts again from its own end, at 0 or 210.
            EXPECT_EQ(scroll.offset_x, from_right ? s.from_right : s.from_left);
        }
    }
}

TEST_F(book_frame, AFirstOpeningMeasuresOnceAndShowsTheFirstPageInDoubleSpreads) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(loaded(f));
    // Waiting for the measuring box, which renders the sample hidden at
    // the position's zoom.
    EXPECT_FALSE(f->position);
    // The box carries the sample page as its html and the zoom as a factor, so 100 percent reads
    // as 1.0. Neither it nor the frame's menu button may be visible while the frame waits.
    const auto box = pvs_box();
    ASSERT_TRUE(box);
    EXPECT_EQ(*box->tag.html, pvs_tool::sample_page());
    EXPECT_EQ(box->tag.state, bat::node_state::ready);
    EXPECT_FLOAT_EQ(box->tag.zoom, 1.0f);
    EXPECT_FALSE(bat::bc::is_visible(box));
    EXPECT_FALSE(bat::bc::is_visible(bat::bc::find_box(f->element, "menu_button")));

    report_extent(box, 300, 300);
    // The cache is keyed by the zoom in percent. 300 x 300 is 90000 square pixels, and divided by
    // the 1174 characters of the sample page this is 76.7, kept as 77.
    EXPECT_EQ(controller->pvs_cache, (std::map<std::int32_t, std::int32_t>{{100, 77}}));
    ASSERT_TRUE(f->position);
    const auto formats = f->page_formats();
    EXPECT_EQ(f->position->item_id, "chapter1");
    EXPECT_EQ(f->position->page, 0);
    EXPECT_EQ(f->position->zoom, 100);
    // With nothing stored, the style and the volume both come from the first page format. The
    // volume is tied to the measured size, so it cannot be filled in before the extent has
    // arrived.
    EXPECT_EQ(f->position->style, static_cast<std::int32_t>(formats.front().style));
    EXPECT_EQ(f->position->volume, vqm::frame::book::page_volume(formats.front(), 77));
    EXPECT_FALSE(f->single_page);
    EXPECT_EQ(f->page_size, 100);
    auto* s = spread(f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->definition, "page_frame_double");
    // The spread holds a position of its own. After a move it must equal the frame's in every
    // field, zoom and volume included, not just in item and page.
    EXPECT_EQ(s->position, *f->position);
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(f->element, "body")));
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(f->element, "menu_button")));
    // Nobody waits: the measuring box went.
    EXPECT_FALSE(pvs_box());
}

TEST_F(book_frame, TheSamplePageAndTheArithmeticOfSizesAndVolumes) {
    // The length of the sample is the divisor of every page-view size, so changing one character
    // of it shifts the sizes and volumes expected throughout these tests.
    const std::string& sample = pvs_tool::sample_page();
    EXPECT_EQ(sample.size(), 1174u);
    EXPECT_EQ(sample.find("<p>"), 52u);
    EXPECT_EQ(sample.substr(sample.size() - 11), "</p></body>");
    // The text between the paragraph tags: 52 characters stand before the opening tag and 3 in it,
    // which makes 55, and the closing tags take 11. The page-view size still divides by the whole
    // 1174, not by these 1108.
    EXPECT_EQ(sample.size() - 55 - 11, 1108u);

    // The area divided by 1174 and rounded up. 1174 x 1 is exactly 1, while 1175 x 1 already gives
    // 2, and 1 x 1 gives 1, so an extent with an area never yields 0. A zero or negative side
    // yields 0, which the callers take as no size.
    struct size_case {
        int width, height, pvs;
    };
    for (const size_case& c : std::vector<size_case>{{300, 300, 77},
                                                     {300, 50, 13},
                                                     {1174, 1, 1},
                                                     {1175, 1, 2},
                                                     {1, 1, 1},
                                                     {0, 50, 0},
                                                     {300, 0, 0},
                                                     {-5, 50, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        pui::extent_info e;
        e.content_width = c.width;
        e.content_height = c.height;
        EXPECT_EQ(pvs_tool::page_view_size(e), c.pvs);
    }
    // The volume is the area of the page divided by the page-view size, with the fraction dropped:
    // 375 x 608 = 228000, and over 77 this is 2961.04, so 2961. A page-view size of 0 gives the
    // volume 0 instead of a division by zero.
    struct volume_case {
        int width, height, pvs, volume;
    };
    for (const volume_case& c : std::vector<volume_case>{
             {375, 608, 77, 2961}, {364, 589, 77, 2784}, {600, 800, 13, 36923}, {10, 10, 0, 0}}) {
        SCOPED_TRACE(c.pvs);
        vqm::doc::book::page_format_size f;
        f.width = c.width;
        f.height = c.height;
        EXPECT_EQ(vqm::frame::book::page_volume(f, c.pvs), c.volume);
    }
}

TEST_F(book_frame, EachZoomIsMeasuredOnceForAsLongAsTheControllerLives) {
    auto f = shown();
    position p = *f->position;
    p.zoom = 120;
    f->goto_position(p);
    ASSERT_TRUE(pvs_box());
    EXPECT_FLOAT_EQ(pvs_box()->tag.zoom, 1.2f);
    // 360 x 330 = 118800, and over 1174 this is 101.2, rounded up to 102. The move to zoom 120
    // waits for this report; the position takes the new zoom once it is in.
    report_extent(pvs_box(), 360, 330);
    EXPECT_EQ(controller->pvs_cache.at(120), 102);
    EXPECT_EQ(f->position->zoom, 120);

    p.zoom = 100;
    f->goto_position(p);
    EXPECT_FALSE(pvs_box());
    EXPECT_EQ(f->position->zoom, 100);
    // Three zooms were shown, 100, 120 and 100 again, but just two were measured. Going back finds
    // the size of 100 in the cache and moves at once, with no box in between.
    EXPECT_EQ(measurements(), 2);

    // A second frame at a zoom the controller knows measures nothing.
    auto second = open(reading_test::fixture_book(), "", "$$doc_frame$$_2");
    ASSERT_TRUE(loaded(second));
    EXPECT_FALSE(pvs_box());
    EXPECT_TRUE(second->position);
}

// Each case changes one thing, shows the same location again and asks whether the spread object
// survived. All cases share one fixture, so what a case stores or caches has to be undone at its
// end.
TEST_F(book_frame, TheSpreadIsKeptForAZoomAndBuiltAnewForALayoutStyleOrSize) {
    struct spread_case {
        const char* change;
        bool kept;
        const char* definition;
    };
    const std::vector<spread_case> cases = {
        {"zoom", true, "page_frame_double"},
        {"layout", false, "page_frame_single"},
        {"style", false, "page_frame_double"},
        {"size", false, "page_frame_double"},
    };
    for (const spread_case& c : cases) {
        SCOPED_TRACE(c.change);
        auto f = shown();
        // The spread as it was; gone once replaced (a new one may take its
        // address).
        const std::weak_ptr<vqm::frame::document> before =
            std::get<vqm::frame::base::child::document>(f->children.at("book_page").held);
        position p = *f->position;
        const std::string change = c.change;
        if (change == "zoom") {
            p.zoom = 120;
            // A size put in the cache by hand, so that the new zoom needs no measuring and
            // show_location can move at once. The value itself is not checked.
            controller->pvs_cache[120] = 90;
        } else if (change == "layout") {
            f->single_page = true;
        } else if (change == "style") {
            p.style = static_cast<std::int32_t>(vqm::doc::book::page_style::album);
        } else {
            f->page_size = 90;
        }
        // The layout and the page size are plain members of the frame, and setting them changes
        // nothing yet. It is this call that compares them with the spread in hand and keeps or
        // replaces it.
        f->show_location(p);
        drain();
        // Has to come before the comparison below. A replaced spread that is gone locks to null,
        // and null against a missing new spread would pass for a spread that was kept.
        ASSERT_TRUE(spread(f));
        EXPECT_EQ(before.lock().get() == spread(f), c.kept);
        EXPECT_EQ(spread(f)->definition, c.definition);
        EXPECT_EQ(spread(f)->position, *f->position);
        // Copied out while the frame still lives, as the document is reached through it. The id is
        // needed after the frame has closed and written its settings under it.
        const std::string id = f->document->docid;
        // The stage holds a reference to each opened frame beside the test's own. Both have to go
        // before the frame closes and writes its settings; the defaults are written back only
        // after that, or closing would overwrite them.
        frames.clear();
        f.reset();
        drain();
        controller->pvs_cache.erase(120);
        // The next case starts from the same settings.
        ASSERT_TRUE(data->store().write_book_history(
            id, {{"single_page", "0"}, {"page_size", "100"}, {"page_style", "book"}}));
    }
}

// One row: what the store holds for the book and for the defaults, and what the frame must make of
// it. The two maps are written as they stand, so an absent key is a setting never stored, which is
// not the same as one with an unusable value.
struct settings_case {
    const char* name;
    settings own;
    settings defaults;
    std::int32_t stored_style; // of a stored last position; -1 for none
    bool single_page;
    vqm::doc::book::page_style style;
    std::int32_t page_size;
};

struct book_settings : book_frame, ::testing::WithParamInterface<settings_case> {};

// Settings of the book win over the defaults under "0"; a stored style
// under "0" wins over the style of the stored last position.
TEST_P(book_settings, ReadBookFirstThenTheDefaults) {
    using style = vqm::doc::book::page_style;
    const settings_case& c = GetParam();
    auto f = open(reading_test::fixture_book());
    // The book's settings are filed under its document id, which is known only once the book is
    // loaded. By then the frame has already read its settings, hence the second pass through
    // process_package() further down.
    ASSERT_TRUE(loaded(f));
    ASSERT_TRUE(data->store().write_book_history(f->document->docid, c.own));
    ASSERT_TRUE(data->store().write_book_history("0", c.defaults));
    if (c.stored_style >= 0) {
        // The volume 0 marks a position that was never paginated, so the frame opens the first
        // page of chapter2. The item id shows that the stored position was followed, even in the
        // row where its style loses to the default.
        position stored;
        stored.item_id = "chapter2";
        stored.style = c.stored_style;
        stored.volume = 0;
        // The frame looks for its last position by this type among the items of the document's
        // history.
        auto item = position::make_item(stored);
        item->type = "last_position";
        f->document->history.push_back(item);
    }
    // Run again by hand so that the frame reads the settings and the history as the test left
    // them. The position is still unset, since no extent has been reported, so the values read now
    // are the ones the first spread is built with.
    f->process_package();
    report_extent(pvs_box(), 300, 300);
    ASSERT_TRUE(f->position);
    EXPECT_EQ(f->single_page, c.single_page);
    EXPECT_EQ(f->position->style, static_cast<std::int32_t>(c.style));
    EXPECT_EQ(f->page_size, c.page_size);
    EXPECT_EQ(f->position->item_id, c.stored_style >= 0 ? "chapter2" : "chapter1");
    EXPECT_EQ(spread(f)->definition, c.single_page ? "page_frame_single" : "page_frame_double");
    static_cast<void>(style::book);
}

// A value of the book's own counts even when it cannot be used: a single_page of yes gives double
// pages although the default says 1, and the unknown style scroll gives book. The defaults are
// asked when the book has no such key, not when its value is bad.
INSTANTIATE_TEST_SUITE_P(
    rows, book_settings,
    ::testing::Values(
        settings_case{"nothing_stored", {}, {}, -1, false, vqm::doc::book::page_style::book, 100},
        settings_case{"own_single_page_wins",
                      {{"single_page", "1"}},
                      {{"single_page", "0"}},
                      -1,
                      true,
                      vqm::doc::book::page_style::book,
                      100},
        settings_case{"default_single_page",
                      {},
                      {{"single_page", "1"}},
                      -1,
                      true,
                      vqm::doc::book::page_style::book,
                      100},
        settings_case{"not_a_number_is_double_pages",
                      {{"single_page", "yes"}},
                      {{"single_page", "1"}},
                      -1,
                      false,
                      vqm::doc::book::page_style::book,
                      100},
        settings_case{"default_style_over_the_stored_position",
                      {},
                      {{"page_style", "magazine"}},
                      static_cast<std::int32_t>(vqm::doc::book::page_style::album),
                      false,
                      vqm::doc::book::page_style::magazine,
                      100},
        settings_case{"stored_position_style",
                      {},
                      {},
                      static_cast<std::int32_t>(vqm::doc::book::page_style::album),
                      false,
                      vqm::doc::book::page_style::album,
                      100},
        settings_case{"own_style_and_size",
                      {{"page_style", "album"}, {"page_size", "90"}},
                      {{"page_style", "magazine"}, {"page_size", "110"}},
                      -1,
                      false,
                      vqm::doc::book::page_style::album,
                      90},
        settings_case{"unknown_style_is_book",
                      {{"page_style", "scroll"}},
                      {},
                      -1,
                      false,
                      vqm::doc::book::page_style::book,
                      100}),
    [](const ::testing::TestParamInfo<settings_case>& info) { return info.param.name; });

// The style is part of the position, so a frame closed before its first page writes two settings
// and one closed after it writes three. What is under 0 must stay empty both times, as closing a
// book may not change the defaults for others.
TEST_F(book_frame, ClosingWritesTheSettingsOfTheBookAndLeavesTheDefaults) {
    // Before the first page: no style to write.
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(loaded(f));
    const std::string id = f->document->docid;
    frames.clear();
    f.reset();
    drain();
    EXPECT_EQ(data->store().read_book_history(id),
              (settings{{"page_size", "100"}, {"single_page", "0"}}));
    EXPECT_TRUE(data->store().read_book_history("0").empty());

    // Shown single at 90 % in the magazine style.
    ASSERT_TRUE(data->store().write_book_history(
        id, {{"single_page", "1"}, {"page_size", "90"}, {"page_style", "magazine"}}));
    // The frame reads the settings stored just above and writes the same three back when it
    // closes, so a value lost on reading or on writing shows in the comparison.
    f = shown();
    EXPECT_TRUE(f->single_page);
    frames.clear();
    f.reset();
    drain();
    EXPECT_EQ(data->store().read_book_history(id),
              (settings{{"page_size", "90"}, {"page_style", "magazine"}, {"single_page", "1"}}));
    EXPECT_TRUE(data->store().read_book_history("0").empty());
}

TEST_F(book_frame, AReopenedBookShowsTheSamePageInTheSameLayout) {
    auto f = shown();
    // Gives the chapters 4 and 6 pages. The page turn below needs the counts to know that page 2
    // of chapter2 has a page after it.
    count(f, 4, 6);
    f->single_page = true;
    position p = *f->position;
    p.item_id = "chapter2";
    p.page = 2;
    f->show_location(p); // a new spread: nothing stored yet
    f->on_next_page();   // a move in it: stored
    ASSERT_EQ(f->position->page, 3);
    frames.clear();
    f.reset();
    // The position is saved through a transaction that may outlive the frame. Reopening before the
    // router is done could read the history without the last move.
    ASSERT_TRUE(run_until([&] { return data->router().transactions().empty(); }));
    drain();

    f = shown();
    EXPECT_TRUE(f->single_page);
    EXPECT_EQ(spread(f)->definition, "page_frame_single");
    EXPECT_EQ(f->position->item_id, "chapter2");
    EXPECT_EQ(f->position->page, 3);
}

// The read of the file is held back, so the frame exists without a document and thus without an id
// to file settings under. Closing it in this state must leave the store as it was.
TEST_F(book_frame, AFrameWithoutADocumentWritesNoSettings) {
    data->hold_tags.insert("read_file");
    vqm::frame::publication::params p;
    p.item_path = bat::item_path("/doc/0123/file.epub", 1);
    auto f = std::make_shared<vqm::frame::publication>(recorder(), nullptr, controller.get(),
                                                       "$$doc_frame$$_1", "document_frame", layout,
                                                       document_box, p);
    drain();
    ASSERT_EQ(data->held.size(), 1u);
    EXPECT_FALSE(f->document);
    // Compared before and after instead of being expected empty, so the test does not depend on
    // what the store answers for this key.
    const auto before = data->store().read_book_history("");
    f.reset();
    drain();
    EXPECT_EQ(data->store().read_book_history(""), before);
    EXPECT_TRUE(data->store().read_book_history("0").empty());
}

// The page of a position belongs to its item. When the item is not in the spine the page is
// dropped too, and page 3 does not carry over to the first chapter.
TEST_F(book_frame, AStoredPositionOutOfTheSpineStartsOnTheFirstPage) {
    auto f = shown();
    position p = *f->position;
    p.item_id = "gone";
    p.page = 3;
    f->goto_position(p);
    EXPECT_EQ(f->position->item_id, "chapter1");
    EXPECT_EQ(f->position->page, 0);
}

TEST_F(book_frame, APositionIsRescaledToTheVolumeOfThePage) {
    auto f = shown();
    const std::int32_t volume = f->position->volume;
    position p = *f->position;
    p.page = 5;
    // A page number means something only together with its volume. Page 5 at twice the volume
    // becomes page 9 at the volume shown, one less than the plain 5 x 2 = 10, so a change to the
    // rounding shows here. The position then carries the volume of the page, not the one it came
    // with.
    p.volume = volume * 2; // pages twice as long
    f->show_location(p);
    EXPECT_EQ(f->position->volume, volume);
    EXPECT_EQ(f->position->page, 9);
    p.volume = 0; // never paginated: the item's first page
    f->show_location(p);
    EXPECT_EQ(f->position->page, 0);
    EXPECT_EQ(f->position->volume, volume);
}

// go() alone would leave both the spread and the history behind. commit_position() brings the
// spread to the new page and stores the position as an item of the type last_position, which is
// read back here the way a reopened book would read it.
TEST_F(book_frame, MovesKeepingTheSpreadAreStoredAsTheLastPosition) {
    auto f = shown();
    count(f, 4, 6);
    go(f, "chapter1", 2);
    f->commit_position();
    const auto last = std::find_if(f->document->history.begin(), f->document->history.end(),
                                   [](const auto& i) { return i->type == "last_position"; });
    ASSERT_NE(last, f->document->history.end());
    position stored;
    ASSERT_TRUE(position::load(**last, stored));
    EXPECT_EQ(stored.item_id, "chapter1");
    EXPECT_EQ(stored.page, 2);
    EXPECT_EQ(spread(f)->position.page, 2);
}

TEST_F(book_frame, StoredItemsThatLeadNowhere) {
    auto f = shown();
    const position before = *f->position;
    // Builds an item whose position value is the one given. A usable value holds a collection of
    // position items; the cases below break this one layer at a time.
    auto with = [](const char* type, hicl::item::value v) {
        auto item = std::make_shared<hicl::item>(type, "k1");
        item->values["position"] = std::move(v);
        return item;
    };
    struct item_case {
        const char* name;
        hicl::item_pointer item;
        const char* error;
    };
    position empty_item;
    empty_item.volume = 10;
    hicl::item::value text("chapter2");
    hicl::item::value empty_list;
    empty_list.content = std::make_shared<hicl::collection>();
    hicl::item::value no_item;
    no_item.content =
        std::make_shared<hicl::collection>(hicl::collection{position::make_item(empty_item)});
    // The errors tell how far goto_item got: no number when there is no position value, 1 when the
    // value is a text or an empty list, 2 when the listed position names no item. The line break
    // in the first keeps it from matching the numbered ones.
    const std::vector<item_case> cases = {
        {"no position", std::make_shared<hicl::item>("note", "k1"),
         "vqm::frame::book::goto_item\n"},
        {"a text", with("note", text), "vqm::frame::book::goto_item: 1"},
        {"an empty list", with("note", empty_list), "vqm::frame::book::goto_item: 1"},
        {"no item id", with("note", no_item), "vqm::frame::book::goto_item: 2"},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused item must leave the whole position untouched, since the comparison covers
        // every field.
        EXPECT_FALSE(f->goto_item(c.item));
        EXPECT_EQ(*f->position, before);
        EXPECT_NE(log().find(c.error), std::string::npos);
    }

    // A bookmark that leads nowhere is removed; one that leads somewhere
    // is gone to and kept.
    f->document->bookmarks = {with("bookmark", text)};
    // The text is refused by goto_item as in the cases above, and this failure is what removes the
    // bookmark from the document's list.
    f->on_goto_bookmark(f->document->bookmarks.front());
    EXPECT_TRUE(f->document->bookmarks.empty());

    position there = *f->position;
    there.item_id = "chapter2";
    there.page = 0;
    hicl::item::value list;
    list.content = std::make_shared<hicl::collection>(hicl::collection{position::make_item(there)});
    f->document->bookmarks = {with("bookmark", list)};
    f->on_goto_bookmark(f->document->bookmarks.front());
    EXPECT_EQ(f->document->bookmarks.size(), 1u);
    EXPECT_EQ(f->position->item_id, "chapter2");
}

TEST_F(book_frame, TheMainWindowLearnsTheShownDocumentAndMovesTheFrameToANote) {
    auto f = open(reading_test::fixture_book(), "", "$$doc_frame$$_1");
    // The main window's view of the frame. It works through this interface alone, so the calls
    // below go through it while the results are checked on the frame itself.
    vqm::frame::reading_view& view = *f;
    vqm::frame::reading_view::document_facts facts;
    // The file is known at once, the document only once its package is in.
    EXPECT_EQ(view.local_file_path(), reading_test::fixture_book());
    // Asked between opening and loading: the answer is false and the facts are not to be used. A
    // caller has to check the result before it reads them.
    EXPECT_FALSE(view.shown_document(facts));
    ASSERT_TRUE(loaded(f));
    if (pvs_box())
        report_extent(pvs_box(), 300, 300);
    ASSERT_TRUE(f->position);
    ASSERT_TRUE(view.shown_document(facts));
    EXPECT_EQ(facts.docid, f->document->docid);
    EXPECT_EQ(facts.docid.size(), 32u);
    EXPECT_EQ(facts.title, f->document->get_title());
    EXPECT_FALSE(facts.title.empty());
    EXPECT_EQ(facts.author, f->document->get_author());
    EXPECT_EQ(facts.format, "epub");

    position there = *f->position;
    there.item_id = "chapter2";
    there.page = 0;
    auto note = std::make_shared<hicl::item>("note", "n1");
    hicl::item::value list;
    list.content = std::make_shared<hicl::collection>(hicl::collection{position::make_item(there)});
    note->values["position"] = std::move(list);
    view.on_goto_note_pos(note);
    EXPECT_EQ(f->position->item_id, "chapter2");
}

// Pages here count from 0 within the chapter, while the row names count book pages from 1. With
// chapters of 4 and 6 pages, chapter2 page 4 is book page 4 + 4 + 1 = 9, the left page of the last
// spread.
struct turn_case {
    const char* name;
    bool single_page;
    int first, second; // the chapters' page counts
    bool estimated;    // counted for another volume only
    std::string item;  // the position before
    int page;
    bool next;              // on_next_page, else on_prev_page
    std::string after_item; // the position after
    int after_page;
};

struct page_turns : book_frame, ::testing::WithParamInterface<turn_case> {};

// The counts are set for the volume shown, or for twice that volume when the row wants them
// estimated. The position is then placed with go(), so the turn starts from there without an
// earlier move having changed anything.
TEST_P(page_turns, MoveBySpreadOrPage) {
    const turn_case& c = GetParam();
    auto f = shown();
    f->single_page = c.single_page;
    count(f, c.first, c.second, c.estimated ? f->position->volume * 2 : 0);
    go(f, c.item, c.page);
    if (c.next)
        f->on_next_page();
    else
        f->on_prev_page();
    EXPECT_EQ(f->position->item_id, c.after_item);
    EXPECT_EQ(f->position->page, c.after_page);
}

// Double turns go by pairs of book pages across chapters: from page 4 in the spread 3-4, next is
// page 5, which is chapter2 page 0. At either end the position stays as it is and is not pulled to
// the left page: page 2 stays page 2. With estimated counts the same turn back does go to page 0.
INSTANTIATE_TEST_SUITE_P(
    rows, page_turns,
    ::testing::Values(
        // Double: book page 4 of 10 (chapters of 4 and 6 pages).
        turn_case{"double_next_from_4_shows_5_6", false, 4, 6, false, "chapter1", 3, true,
                  "chapter2", 0},
        turn_case{"double_prev_from_4_shows_1_2", false, 4, 6, false, "chapter1", 3, false,
                  "chapter1", 0},
        turn_case{"double_last_spread_9_10_stays", false, 4, 6, false, "chapter2", 4, true,
                  "chapter2", 4},
        turn_case{"double_last_page_10_stays", false, 4, 6, false, "chapter2", 5, true, "chapter2",
                  5},
        turn_case{"double_last_spread_of_one_page_stays", false, 4, 5, false, "chapter2", 4, true,
                  "chapter2", 4},
        turn_case{"double_first_spread_stays", false, 4, 6, false, "chapter1", 1, false, "chapter1",
                  1},
        turn_case{"double_estimated_second_page_goes_to_the_first", false, 4, 6, true, "chapter1",
                  1, false, "chapter1", 0},
        turn_case{"single_next", true, 4, 6, false, "chapter1", 1, true, "chapter1", 2},
        turn_case{"single_next_into_the_next_item", true, 4, 6, false, "chapter1", 3, true,
                  "chapter2", 0},
        turn_case{"single_prev_into_the_last_page_of_the_item_before", true, 4, 6, false,
                  "chapter2", 0, false, "chapter1", 3},
        turn_case{"single_last_page_stays", true, 4, 6, false, "chapter2", 5, true, "chapter2", 5}),
    [](const ::testing::TestParamInfo<turn_case>& info) { return info.param.name; });

// The measuring box's mends: an extent that tells no size, and frames that
// measure at once.

TEST_F(book_frame, AnExtentWithoutSizeIsNeverCachedAndTheFrameWaitsForAUsableOne) {
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(loaded(f));
    // A width of 0 gives the page-view size 0. Cached, it would serve this zoom for as long as the
    // controller lives and give each page a volume of 0, so it is logged and dropped while the box
    // stays for the next report.
    report_extent(pvs_box(), 0, 50);
    EXPECT_TRUE(controller->pvs_cache.empty());
    EXPECT_FALSE(f->position);
    EXPECT_NE(log().find("ERROR  : quarlo:vqm::frame::pvs_tool::on_extent: no page-view size from "
                         "w=0 h=50 zoom=100"),
              std::string::npos);
    ASSERT_TRUE(pvs_box()); // still waiting

    report_extent(pvs_box(), 300, 300);
    EXPECT_EQ(controller->pvs_cache.at(100), 77);
    EXPECT_TRUE(f->position);

    // Handed to the frame directly, it is refused as well.
    position p = *f->position;
    // A zoom that was not measured, so that an entry under 130 could come only from this call. The
    // extent is left without a size, and the frame has to refuse it itself and stay at zoom 100.
    p.zoom = 130;
    pui::extent_info nothing;
    f->on_pvs_extent(p, nothing);
    EXPECT_FALSE(controller->pvs_cache.count(130));
    EXPECT_EQ(f->position->zoom, 100);
    EXPECT_NE(log().find("ERROR  : quarlo:vqm::frame::book::process_tool_extent w=0 h=0 pvs=0 "
                         "zoom=130: no page-view size"),
              std::string::npos);
}

TEST_F(book_frame, FramesMeasuringAtOnceAllGetTheirExtent) {
    auto a = open(reading_test::fixture_book(), "", "$$doc_frame$$_a");
    auto b = open(reading_test::fixture_book(), "", "$$doc_frame$$_b");
    ASSERT_TRUE(loaded(a));
    ASSERT_TRUE(loaded(b));
    // One box for both, at the zoom both wait for.
    int boxes = 0;
    // Looks through all boxes of the measuring place, because pvs_box() hands out a single one and
    // would not show a second.
    for (const auto& box :
         vqm::frame::pvs_tool::measuring_place(layout)->select_children(bat::bc::bcf_name("box")))
        boxes += bat::bc::get_attribute_or(box, "id", "") == pvs_tool::box_id ? 1 : 0;
    ASSERT_EQ(boxes, 1);
    report_extent(pvs_box(), 300, 300);
    EXPECT_TRUE(a->position);
    EXPECT_TRUE(b->position);
    EXPECT_FALSE(pvs_box());
    EXPECT_EQ(measurements(), 2); // one report, one size per frame
    // Each shows its own menu button, not the first one in the document
    // area.
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(a->element, "menu_button")));
    EXPECT_TRUE(bat::bc::is_visible(bat::bc::find_box(b->element, "menu_button")));

    // At two zooms: one at a time, each handed to its own waiter.
    position pa = *a->position, pb = *b->position;
    // Two zooms cannot share a box, so the requests queue: the box is at 1.2 for the first frame,
    // and after that report it is there again at 1.4. Until its own report the second frame stays
    // at 100, untouched by the extent of the other.
    pa.zoom = 120;
    pb.zoom = 140;
    a->goto_position(pa);
    b->goto_position(pb);
    EXPECT_FLOAT_EQ(pvs_box()->tag.zoom, 1.2f);
    report_extent(pvs_box(), 330, 330);
    EXPECT_EQ(a->position->zoom, 120);
    EXPECT_EQ(b->position->zoom, 100);
    ASSERT_TRUE(pvs_box());
    EXPECT_FLOAT_EQ(pvs_box()->tag.zoom, 1.4f);
    report_extent(pvs_box(), 350, 350);
    EXPECT_EQ(b->position->zoom, 140);
    // 330 x 330 over 1174 is 92.8, kept as 93, and 350 x 350 is 104.3, kept as 105. An extent
    // filed under the wrong zoom would show here.
    EXPECT_EQ(controller->pvs_cache,
              (std::map<std::int32_t, std::int32_t>{{100, 77}, {120, 93}, {140, 105}}));
    EXPECT_FALSE(pvs_box());
}

TEST_F(book_frame, AFrameClosingWhileAnotherWaitsLeavesTheBoxToIt) {
    auto a = open(reading_test::fixture_book(), "", "$$doc_frame$$_a");
    auto b = open(reading_test::fixture_book(), "", "$$doc_frame$$_b");
    ASSERT_TRUE(loaded(a));
    ASSERT_TRUE(loaded(b));
    // Drops the stage's reference to the first frame opened; together with the reset below the
    // frame closes while it is still waiting. Its leaving must not take away the box, or the
    // second frame would never get a position.
    frames.erase(frames.begin());
    a.reset();
    drain();
    ASSERT_TRUE(pvs_box());
    report_extent(pvs_box(), 300, 300);
    EXPECT_TRUE(b->position);
    EXPECT_FALSE(pvs_box());
}

// The fixture's title contains markup. It is put into an html box, so it has to be escaped on the
// way, or the tags would take effect instead of being read as characters.
TEST_F(book_frame, TheTitleIsShownAsText) {
    auto f = shown();
    const auto html = bat::bc::find_box(bat::bc::find_box(f->element, "title"), "html");
    ASSERT_TRUE(html && html->tag.html);
    EXPECT_EQ(*html->tag.html, "<body class=\"doc_title_body\">&lt;b&gt;x&lt;/b&gt;</body>");
}

} // namespace
