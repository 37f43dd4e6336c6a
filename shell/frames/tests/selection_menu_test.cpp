/*
 * Drives the copy menu that an active frame opens when its title page reports a selection. The
 * fixture calls the callbacks stored on the layout nodes directly, in place of real input, then
 * drains the UI calls and the queue, so that posted work has run before a test looks. The tests
 * follow the menu from its opening, through an answer or a press outside it, to its closing, the
 * clearing of the page's selection and the text left on the clipboard.
 */
#include "shell/frames/active_frame.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/tests/popup_stage.h"

#include "layout/bcf/layout_readers.h"
#include "layout/controls/mouse_codes.h"
#include "platform/win/window_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using frames_test::main_layout;
using jj::xml::layout_pointer;
using vqm::frame::active;

// Serves both as the menu's key among the note's children and as the id of its box in the window's
// content.
const char* const menu_name = "selection_menu_780345";

// A desk, a note with a title page, and the copy menu.
const std::string definitions =
    "<box id=\"_note\" type=\"p\"><content><box id=\"frame_title\" type=\"p\"><content>"
    "<box id=\"html\" type=\"web\"><source>&lt;p&gt;[bc:title]&lt;/p&gt;</source></box>"
    "</content></box></content></box>"
    "<box id=\"_popup_copy\" type=\"p\"><layout>vertical</layout><content>"
    "<box id=\"body\" type=\"p\"><corners>"
    "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
    "<point name=\"top-right\"><x ref=\"self\" units=\"px\">70</x>"
    "<y ref=\"self\" units=\"px\">24</y></point></corners><content>"
    "<box id=\"copy\" type=\"web\"/><box id=\"select_all\" type=\"web\"/></content></box>"
    "</content></box>";

struct selection_stage : frames_test::popup_stage {
    void SetUp() override {
        popup_stage::SetUp();
        // The layout comes first: box("desk") searches it, and the note is built from its
        // definitions.
        use_layout(main_layout("<box id=\"desk\" type=\"p\"/>", definitions));
        vqm::frame::set_current_main_window(&window);
        note = std::make_shared<active>(nullptr, "note", central, recorder(), "note", window.layout,
                                        box("desk"));
        note->set_title("Tom and Jerry", nullptr);
        window.install(); // gives the title page its composed id
        page = bat::bc::find_box(note->get_box(), "html");
    }
    void TearDown() override {
        note.reset();
        vqm::frame::set_current_main_window(nullptr);
        popup_stage::TearDown();
    }

    // The UI side reports a selection in the title page.
    void select(const std::string& text) {
        pui::selection s;
        // The two forms differ, so a test can tell which one reached the clipboard.
        s.text = text;
        s.html = "<b>" + text + "</b>";
        s.rel_pos_ = {10, 5};
        std::get<bat::node_state::selection_slot>(page->tag.callbacks)(s);
        drain();
    }
    // Null when the note has no such child. Looked up anew on each call, because answers close the
    // menu and a kept pointer would dangle.
    vqm::frame::menu_popup* menu() {
        return dynamic_cast<vqm::frame::menu_popup*>(note->find_child(menu_name));
    }
    // Needs an open menu, and an `item` that names a box inside it.
    void choose(const std::string& item) {
        pui::mouse_event e;
        e.action = bat::bc::mouse::act_down;
        e.inside = true;
        const auto node = bat::bc::find_box(menu()->element, item);
        e.id = node->tag.id;
        std::get<bat::node_state::mouse_slot>(node->tag.callbacks)(e);
        drain();
    }

    std::shared_ptr<active> note;
    layout_pointer page;
};

TEST_F(selection_stage, ASelectionOpensOneCopyMenuNextToIt) {
    select("Tom");
    ASSERT_TRUE(menu());
    EXPECT_EQ(menu()->definition, "popup_copy");
    // The selection's point in the main window, a little right and below.
    EXPECT_FLOAT_EQ(menu()->point.x, 10.01f);
    // Layout y grows upward, so "below" subtracts: 5 - 0.01 = 4.99, while x gives 10 + 0.01 =
    // 10.01.
    EXPECT_FLOAT_EQ(menu()->point.y, 4.99f);
    EXPECT_EQ(menu()->owner, window.root_node());
    // A second selection while the menu is open must not add another, neither as a child frame nor
    // as a box in the layout.
    select("Jerry");
    EXPECT_EQ(note->children.size(), 1u);
    const auto content = window.root_node()->find_child(bat::bc::bcf_name("content"));
    int menus = 0;
    for (const auto& child : content->children)
        menus += bat::bc::get_attribute_or(child.second, "id", "") == menu_name ? 1 : 0;
    EXPECT_EQ(menus, 1);
}

// A click that selects nothing (the page reports an empty selection) opens
// no menu, and closes one a selection before it opened.
TEST_F(selection_stage, AClickThatSelectsNothingOpensNoMenu) {
    select("");
    EXPECT_FALSE(menu());
    EXPECT_TRUE(note->children.empty());
    select("Tom");
    ASSERT_TRUE(menu());
    select("");
    EXPECT_FALSE(menu());
}

TEST_F(selection_stage, CopyPutsThePlainTextOnTheClipboard) {
    // A known old text, so that a copy that does nothing fails the last check.
    platform::win::set_clipboard_text("before");
    select("Tom and Jerry");
    choose("copy");
    EXPECT_FALSE(menu());
    EXPECT_TRUE(page->tag.clear_selection);
    std::string text;
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "Tom and Jerry");
}

TEST_F(selection_stage, AnyOtherAnswerOnlyClearsTheSelection) {
    platform::win::set_clipboard_text("before");
    select("Tom");
    choose("select_all");
    EXPECT_FALSE(menu());
    EXPECT_TRUE(page->tag.clear_selection);

    // The first answer set the flag; lowering it lets the check below prove that the outside press
    // clears the selection too.
    page->tag.clear_selection = false;
    select("Jerry");
    pui::mouse_event press;
    press.id = "/desk";
    press.action = bat::bc::mouse::act_down;
    menu()->on_outside_mouse(press);
    drain();
    EXPECT_FALSE(menu());
    EXPECT_TRUE(page->tag.clear_selection);
    std::string text;
    // Neither "select_all" nor the outside press may have replaced the text put there at the
    // start.
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "before");

    // Without a main window there is no menu.
    vqm::frame::set_current_main_window(nullptr);
    select("Tom");
    EXPECT_FALSE(menu());
}

} // namespace
