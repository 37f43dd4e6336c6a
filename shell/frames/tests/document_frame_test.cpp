/*
 * Drives document frames on a staged window and checks what they leave behind. SetUp loads a
 * layout and a string table, make() builds a frame from a definition in that layout, and a test
 * then calls the frame itself or the callbacks stored in its layout nodes, as user input would.
 * drain() runs queued work and advance() moves the clock, which is how a fade gets on within a
 * test. Results are read back from the layout nodes, the log and the list of updates.
 */
#include "shell/frames/document_frame.h"
#include "shell/frames/message_popup.h"
#include "shell/frames/tests/popup_stage.h"

#include "core/text/string_table.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames_test::main_layout;
using frames_test::message_definition;
using jj::xml::layout_pointer;
using vqm::frame::document;
using vqm::frame::message;

// A client area over the whole screen holding the desk. The definition
// "doc" has a menu button, an error line and a status line, each 20 pixels
// high at first; "plain" has none of them.
const std::string boxes =
    "<box id=\"client_area\" type=\"p\"><content><box id=\"desk\" type=\"p\"/></content></box>";

// The line starts hidden, so a test that finds it visible knows the frame showed it. Its top edge
// is given relative to the box itself, which makes the y of 20 the height that a page's reported
// extent later replaces. The web box inside has to be called html, because page() looks for that
// id.
std::string text_box(const std::string& id, const char* bottom) {
    return "<box id=\"" + id +
           "\" type=\"p\"><visible>no</visible><corners><point name=\"bottom-left\">"
           "<x units=\"px\">6</x><y ref=\"parent:top\" units=\"px\">" +
           bottom +
           "</y></point><point name=\"top-right\"><x ref=\"parent:right\" units=\"px\">-6</x>"
           "<y ref=\"self\" units=\"px\">20</y></point></corners>"
           "<content><box id=\"html\" type=\"web\"/></content></box>";
}

// Frames ask for "doc" and "plain" while the layout names the boxes with an underscore in front,
// which marks them as definitions. With bottoms at -60 and -100 and 20 pixels of height each, the
// two text lines stay 20 pixels apart.
const std::string definitions =
    "<box id=\"_doc\" type=\"p\"><content>"
    "<box id=\"menu_button\" type=\"p\"><content><box id=\"up\" type=\"color\"/>"
    "<box id=\"down\" type=\"color\"/><box id=\"mouseover\" type=\"color\"/></content></box>" +
    text_box("text_error", "-60") + text_box("text_status", "-100") +
    "</content></box><box id=\"_plain\" type=\"p\"/>" + message_definition(" units=\"px\"");

// A document frame that counts its menu clicks and ready notices.
struct counting_document : document {
    using document::document;
    void on_menu() override { ++menus; }
    // The base version has to run as well, because it hands the notice on to the child documents;
    // without that call the inner frames of the last test would stay at 0.
    void on_document_ready() override {
        ++ready;
        document::on_document_ready();
    }
    int menus = 0;
    int ready = 0;
};

struct document_stage : frames_test::popup_stage {
    void SetUp() override {
        popup_stage::SetUp();
        use_layout(main_layout(boxes, definitions));
        // The tags in error:open are escaped for the XML, so the loaded string holds real italic
        // tags around %1%. That lets a test tell the string's own markup, which reaches the page
        // unchanged, from markup in the argument, which arrives escaped.
        std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<strings xmlns=\"http://quarlo.example/schema/rsd\">"
                                   "<string id=\"error:open\">Cannot open &lt;i&gt;%1%&lt;/i&gt;"
                                   "</string><string id=\"status:loading\">Loading %1%</string>"
                                   "</strings>");
        ASSERT_TRUE(vqm::string_table::load(strings));
    }
    // The string table does not belong to the fixture object, so the strings loaded in SetUp would
    // still be there for the next test if they were not cleared here.
    void TearDown() override {
        vqm::string_table::clear();
        popup_stage::TearDown();
    }

    // Without an owner the frame's element goes under the desk. Passing another frame's element
    // nests the boxes only; the caller still has to enter the new frame in the other's children.
    std::shared_ptr<counting_document> make(const std::string& name,
                                            const std::string& definition = "doc",
                                            const layout_pointer& owner = nullptr) {
        return std::make_shared<counting_document>(nullptr, recorder(), &window, name, definition,
                                                   window.layout, owner ? owner : box("desk"));
    }
    layout_pointer in(const std::shared_ptr<counting_document>& d, const std::string& id) {
        return bat::bc::find_box(d->element, id);
    }
    // Gives "" both when there is no html box and when no page has been set yet, so an empty
    // result does not tell the two apart.
    std::string page(const std::shared_ptr<counting_document>& d, const std::string& id) {
        const auto html = bat::bc::find_box(in(d, id), "html");
        return html && html->tag.html ? *html->tag.html : "";
    }
    std::string alpha(const std::shared_ptr<counting_document>& d) {
        const auto a = in(d, "text_error")->find_child(bat::bc::bcf_name("alpha"));
        return a ? a->text() : "";
    }
    // A finished fade leaves the box suppressed as well as invisible, so a text counts as showing
    // only when both marks are right.
    bool showing(const std::shared_ptr<counting_document>& d, const std::string& id) {
        return bat::bc::is_visible(in(d, id)) && !in(d, id)->tag.suppressed;
    }
    // Null when no message box is open. The pointer is not an owner: it goes stale once the box is
    // answered, replaced or faded out, so the tests look it up afresh each time.
    message* shown_message(const std::shared_ptr<counting_document>& d) {
        return dynamic_cast<message*>(d->find_child("message_box"));
    }
    // The user follows a link of the message's page.
    void follow(const std::shared_ptr<counting_document>& d, const std::string& url) {
        // A message box must be open here, since the look-up is used without a check.
        std::get<bat::node_state::navigate_slot>(shown_message(d)->page->node->tag.callbacks)(url,
                                                                                              {});
        drain();
    }
};

// Move, press and release inside the button make one click together, so three events must leave
// the count at 1. A definition without the button still gives a working frame, with menu_button
// empty and a line at INFO level in the log.
TEST_F(document_stage, TheMenuButtonCallsTheFrame) {
    auto d = make("d");
    ASSERT_TRUE(d->menu_button);
    pui::mouse_event e;
    e.inside = true;
    for (int action :
         {bat::bc::mouse::act_move, bat::bc::mouse::act_down, bat::bc::mouse::act_up}) {
        e.action = action;
        std::get<bat::node_state::mouse_slot>(in(d, "menu_button")->tag.callbacks)(e);
        drain();
    }
    EXPECT_EQ(d->menus, 1);

    auto plain = make("p", "plain");
    EXPECT_FALSE(plain->menu_button);
    EXPECT_NE(log().find("INFO  : quarlo:vqm::frame::document::document: menu button not found, p"),
              std::string::npos);
}

TEST_F(document_stage, ErrorAndStatusLinesShowTheArgumentAsText) {
    auto d = make("d");
    d->show_error("error:open", "<b>Tom</b> & Jerry.epub");
    EXPECT_TRUE(showing(d, "text_error"));
    EXPECT_EQ(page(d, "text_error"),
              "<body class=\"default_body\"><div style=\"text-align:center; width:100%\">"
              "<span class=\"error\">Cannot open <i>&lt;b&gt;Tom&lt;/b&gt; &amp; Jerry.epub</i>"
              "</span></div></body>");
    // An id the table does not know is shown as the text itself, and the argument "x" is dropped.
    d->show_error("error:unknown", "x");
    EXPECT_EQ(page(d, "text_error"),
              "<body class=\"default_body\"><div style=\"text-align:center; width:100%\">"
              "<span class=\"error\">error:unknown</span></div></body>");
    d->hide_error();
    EXPECT_FALSE(bat::bc::is_visible(in(d, "text_error")));

    d->show_status("status:loading", "<b>", false);
    EXPECT_TRUE(bat::bc::is_visible(in(d, "text_status")));
    EXPECT_EQ(page(d, "text_status"),
              "<body class=\"default_body\"><div style=\"text-align:center; width:100%\">"
              "<span class=\"status\">Loading &lt;b&gt;</span></div></body>");
    // Only the last part of the path is shown: "/books/Tom & Jerry.epub" becomes "Tom &
    // Jerry.epub", escaped for the page.
    d->show_file_status("status:loading", "/books/Tom & Jerry.epub");
    EXPECT_EQ(page(d, "text_status"),
              "<body class=\"default_body\"><div style=\"text-align:center; width:100%\">"
              "<span class=\"status\">Loading Tom &amp; Jerry.epub</span></div></body>");
    EXPECT_TRUE(d->status->show_progress);

    // Once status reports are off, a file status changes nothing.
    d->status_enabled = false;
    d->show_file_status("status:loading", "/books/other.epub");
    EXPECT_NE(page(d, "text_status").find("Tom &amp; Jerry"), std::string::npos);
}

TEST_F(document_stage, AFadingErrorGoesAfterFiveSecondsAndALaterOneStays) {
    auto d = make("d");
    d->show_error_fading("error:open", "a.epub");
    EXPECT_EQ(alpha(d), "1");
    drain();
    advance(33);
    // Alpha has lost 1/150. At that rate per 33 ms it is used up after 150 * 33 = 4950 ms, which
    // the 158 steps of the next loop, 5214 ms, cover with some room.
    EXPECT_EQ(alpha(d), "0.993333");
    for (int ms = 0; ms < 5200; ms += 33)
        advance(33);
    EXPECT_FALSE(bat::bc::is_visible(in(d, "text_error")));
    EXPECT_TRUE(in(d, "text_error")->tag.suppressed);

    // A text shown to stay while an earlier one still fades stays whole.
    d->show_error_fading("error:open", "a.epub");
    drain();
    for (int ms = 0; ms < 2000; ms += 33)
        advance(33);
    // About 2013 ms have passed, so the fade is still under way. Showing the new text has to stop
    // it and put alpha back to 1 at once; the 6 seconds that follow would reveal a step left over
    // from the old fade.
    d->show_error("error:open", "b.epub");
    EXPECT_EQ(alpha(d), "1");
    drain();
    for (int ms = 0; ms < 6000; ms += 33)
        advance(33);
    EXPECT_TRUE(showing(d, "text_error"));
    EXPECT_EQ(alpha(d), "1");

    // So does one shown again after a finished fade.
    d->show_error_fading("error:open", "a.epub");
    drain();
    for (int ms = 0; ms < 6000; ms += 33)
        advance(33);
    // Here the box is suppressed and its alpha used up, so showing it again has to undo both.
    d->show_error("error:open", "c.epub");
    EXPECT_TRUE(showing(d, "text_error"));
    EXPECT_EQ(alpha(d), "1");
}

// A content height of 40 gives a box height of 50, ten pixels more than the page. The same extent
// is reported twice and only the first report may ask for a redraw, since a redraw for an
// unchanged height could bring on the next report and so go round without end. The updates are
// cleared first because showing the error may have recorded some already.
TEST_F(document_stage, ATextBoxTakesTheHeightOfItsPage) {
    auto d = make("d");
    d->show_error("error:open", "a.epub");
    const auto html = bat::bc::find_box(in(d, "text_error"), "html");
    pui::extent_info e;
    e.content_height = 40;
    updates.clear();
    for (int i = 0; i < 2; ++i) {
        std::get<bat::node_state::extent_slot>(html->tag.callbacks)(e);
        drain();
    }
    EXPECT_EQ(bat::bc::find_corner_coord("top-right", "y", in(d, "text_error"))->text(), "50");
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(document_stage, OneMessageBoxAtATimeAndItsAnswer) {
    auto d = make("d");
    std::vector<std::string> results;
    // Makes a callback that notes its label with the answer, so results shows which box answered
    // as well as what it said.
    auto result = [&results](const std::string& which) {
        return [&results, which](bool ok) { results.push_back(which + (ok ? ":true" : ":false")); };
    };

    // In the client area, whatever y is.
    d->message_box("Remove it?", 3, false, {-1.f, 0.7f}, result("first"));
    ASSERT_TRUE(shown_message(d));
    EXPECT_FALSE(shown_message(d)->position);
    EXPECT_EQ(shown_message(d)->element->parent,
              window.root_node()->find_child(bat::bc::bcf_name("content")).get());
    EXPECT_EQ(updates.back(), window.root_node());

    // A second one replaces it; the first never answers.
    d->message_box("Really?", 3, false, {0.25f, 0.5f}, result("second"));
    // The fractions are turned into pixels of a client area of 400 by 300: 0.25 * 400 = 100 and
    // 0.5 * 300 = 150. A negative x, as in the first call, leaves the position empty instead.
    ASSERT_TRUE(shown_message(d)->position);
    EXPECT_FLOAT_EQ(shown_message(d)->position->x, 100);
    EXPECT_FLOAT_EQ(shown_message(d)->position->y, 150);
    follow(d, "#event?act_=ok");
    // Comparing the whole list also proves that the replaced box did not answer, not even with
    // false.
    EXPECT_EQ(results, std::vector<std::string>{"second:true"});
    EXPECT_FALSE(d->find_child("message_box"));

    // Any other answer is false; the keeping flag leaves the box open.
    d->message_box("Keep?", 3 | message::keep_open_flag, false, {-1.f, 0.f}, result("kept"));
    follow(d, "#event?act_=cancel");
    EXPECT_EQ(results.back(), "kept:false");
    EXPECT_TRUE(d->find_child("message_box"));

    // A simple message fades out by itself and answers nobody.
    d->message_box_simple("Saved", {-1.f, 0.f});
    ASSERT_TRUE(shown_message(d));
    // The box kept open above still had the name message_box, so the flags of 1 show that the
    // simple message took its place.
    EXPECT_EQ(shown_message(d)->flags, 1);
    for (int ms = 0; ms < 37'000; ms += 90)
        advance(90);
    EXPECT_FALSE(d->find_child("message_box"));
    EXPECT_EQ(results.size(), 2u);
}

// The reverse of the message box's placing: 100 / 400 = 0.25 and 60 / 300 = 0.2. While the window
// is not composed the point comes back unchanged, so a caller can then get pixels where it expects
// fractions.
TEST_F(document_stage, RelativePositionsAreFractionsOfTheClientArea) {
    auto d = make("d");
    bat::node_state desk;
    desk.id = "/client_area/desk";
    const pui::world_point p = d->relative_position(desk, {100, 60});
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.2f);
    window.composed = false;
    const pui::world_point same = d->relative_position(desk, {100, 60});
    EXPECT_FLOAT_EQ(same.x, 100);
    EXPECT_FLOAT_EQ(same.y, 60);
}

TEST_F(document_stage, TheReadyNoticeTravelsDownTheDocumentFrames) {
    auto top = make("top");
    auto inner = make("inner", "doc", top->element);
    auto deeper = make("deeper", "doc", inner->element);
    inner->children["deeper"] = deeper;
    top->children["inner"] = inner;
    auto beside = std::make_shared<counting_document>(nullptr, recorder(), &window, "beside", "doc",
                                                      window.layout, box("desk"));
    // The cast matters: how a child is held follows from the pointer type assigned, not from the
    // object's real class, and beside is of the same class as inner.
    top->children["beside"] = std::static_pointer_cast<vqm::frame::active>(beside);
    top->on_document_ready();
    EXPECT_EQ(top->ready, 1);
    EXPECT_EQ(inner->ready, 1);
    EXPECT_EQ(deeper->ready, 1);
    EXPECT_EQ(beside->ready, 0); // held as an active frame, not as a document
}

} // namespace
