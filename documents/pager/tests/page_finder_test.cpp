// The page finder against a frame that reports scripted anchor pages.
#include "documents/pager/tests/scripted_frame.h"

namespace {

using namespace pager_test;
using vqm::applet::page_box;

// Runs page_finder on one small book with a row for each kind of target, and checks both halves of
// the search: the items chosen and the layouts made from them. The frame answers from
// `anchor_pages`, which maps the start anchor of a laid-out fragment to the page of the target in
// it; a fragment missing from the map does not hold the target. The outcome arrives as one text in
// `events`, and `found` ends the wait.
class page_finder_test : public scripted_frame {};

// An exact href needs no layout and gives page 0. An anchor between two items selects the item
// before it and those that follow, up to `most_items`: x lies after b, so b, c and d are chosen,
// and the search stops at c when c reports page 2. Page 0 is a valid find, as the row for w shows.
TEST_F(page_finder_test, FindsTheItemAndPageOfATarget) {
    struct row {
        const char* label;
        std::string target;
        std::map<std::string, std::int32_t> found_in; // start anchor -> page of x
        std::vector<std::string> subset;
        std::vector<std::string> laid_out; // start anchors
        // The text is "found", the item id and the page; a failed search has an empty id, hence
        // the two spaces in "found  0".
        std::string result;
        std::string error; // a piece of the ERROR line; empty for none
    };
    const std::string outside = "../../outside.xhtml";
    const std::vector<row> rows = {
        {"exact href", "c1.xhtml#b", {}, {"c1#b"}, {}, "found c1#b 0", ""},
        {"between b and c",
         "c1.xhtml#x",
         {{"c", 2}},
         {"c1#b", "c1#c", "c1#d"},
         {"b", "c"},
         "found c1#c 2",
         ""},
        {"in none of them",
         "c1.xhtml#x",
         {},
         {"c1#b", "c1#c", "c1#d"},
         {"b", "c", "d"},
         "found  0",
         ""},
        {"before every anchor",
         "c1.xhtml#w",
         {{"a", 0}},
         {"c1#a", "c1#b", "c1#c"},
         {"a"},
         "found c1#a 0",
         ""},
        {"no items",
         "c9.xhtml#x",
         {},
         {},
         {},
         "found  0",
         "select_subset: no items, file=c9.xhtml: anchor=x"},
        {"anchor not in the file",
         "c1.xhtml#zz",
         {},
         {},
         {},
         "found  0",
         "select_subset: not found, file=c1.xhtml: anchor=zz"},
        {"target file outside the book",
         outside + "#x",
         {{"a", 1}},
         {},
         {},
         "found  0",
         "select_subset: path=\""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // c1.xhtml holds anchors a, b, x, c, d in this order, and w before all.
        book_on_disk book("finder");
        // The items made below name only the headings a to d, so w and x are anchors that no href
        // matches and that have to be placed by their order in the file.
        const std::string text = "<html><body><p id=\"w\"/><h1 id=\"a\"/><h1 id=\"b\"/>"
                                 "<p id=\"x\"/><h1 id=\"c\"/><h1 id=\"d\"/></body></html>";
        book.file("c1.xhtml", text);
        for (const char* a : {"a", "b", "c", "d"})
            book.item(std::string("c1#") + a, std::string("c1.xhtml#") + a);
        book.file("c2.xhtml");
        book.item("c2", "c2.xhtml");
        // A file beside the book with the anchor, named by a linear item.
        quarlo_test::write_file(book.folder.path, "outside.xhtml", text);
        book.item("out", outside + "#a");

        // The row for the outside file scripts a page for a, so a finder that did lay that item
        // out would report a find and fail the row.
        anchor_pages = r.found_in;
        layouts.clear();
        events.clear();
        // A flag left from the row before would end the wait below at once.
        found = false;
        quarlo_test::log_capture log;
        auto finder = bat::applet::make<page_finder>(book.package, page_box{1, 600, 800}, 1.0f,
                                                     proxy(), "", finder_callbacks(), r.target);
        // Asks for the choice directly too, since a row that needs no layout leaves no other trace
        // of it.
        std::vector<std::string> subset;
        for (const auto& item : finder->select_subset())
            subset.push_back(item.id);
        EXPECT_EQ(subset, r.subset);
        ASSERT_TRUE(run_frame_until([this] { return found; }));
        // The report comes before the box is given back, and the checks of `html` below need that
        // last change to have run on the frame's queue.
        run_frame_for(20); // the box given back
        finder.reset();
        EXPECT_EQ(events, std::vector<std::string>{r.result});
        std::vector<std::string> laid_out;
        for (const auto& l : layouts) {
            laid_out.push_back(l.from);
            EXPECT_EQ(l.page, page_finder::search_page);
            EXPECT_EQ(l.anchor, split_url_anchor(r.target).second);
        }
        EXPECT_EQ(laid_out, r.laid_out);
        // Rows without a layout have no front element to read. The substr(3) drops "c1#" from the
        // next item's id, so "c1#c" gives the end anchor "c"; a single chosen item has no end
        // anchor.
        if (!r.laid_out.empty()) {
            // Each fragment ends where the next chosen one starts.
            EXPECT_EQ(layouts.front().to, r.subset.size() > 1 ? r.subset[1].substr(3) : "");
            // The hidden box ends with the selection flag set again.
            EXPECT_TRUE(html->tag.clear_selection);
            EXPECT_EQ(bat::bc::get_child_text(bcf_namespace + ":visible", html, ""), "no");
        }
        // Searching every candidate in vain is an ordinary result and logs no ERROR; only a target
        // for which no item could be chosen does.
        if (r.error.empty())
            EXPECT_FALSE(log.has_line("ERROR", "page_finder")) << log.text();
        else
            EXPECT_TRUE(log.has_error("vqm::applet::page_finder::" + r.error)) << log.text();
    }
}

// The target exists and its item can be chosen, so the missing id alone makes the search fail.
// Unlike the package pager, the finder still reports, because its caller waits for an answer.
TEST_F(page_finder_test, ABoxWithoutIdFindsNothing) {
    book_on_disk book("finder_no_id");
    book.file("c1.xhtml", "<p id=\"x\"/>");
    book.item("c1", "c1.xhtml");
    html->node = jj::xml::event::start_element{bcf_namespace + ":box", {}};
    auto finder = bat::applet::make<page_finder>(book.package, page_box{1, 600, 800}, 1.0f, proxy(),
                                                 "", finder_callbacks(), "c1.xhtml#x");
    ASSERT_TRUE(run_frame_until([this] { return found; }));
    EXPECT_EQ(events, std::vector<std::string>{"found  0"});
    // The failure comes before any layout, so the frame is never told of a change.
    EXPECT_EQ(changes, 0);
}

} // namespace
