/*
 * Builds active frames over a small skin and checks what they do to the layout tree, which redraws
 * they ask for and how they let go of their element. The layout is parsed anew before every test,
 * and the frames get the stage's recorder as updater, so a test compares `updates` with the nodes
 * it expects. Frames come either from a definition, as a copy placed under an owner box, or bound
 * to an element already in the skin. Work that a frame posts runs only when the test calls
 * `drain`, so checks on such work come after it.
 */
#include "shell/frames/active_frame.h"
#include "shell/frames/tests/frames_fixture.h"

#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"

#include "tests/fixtures/error_of.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using jj::xml::layout_pointer;
using vqm::frame::active;
using vqm::frame::active_for_box;
using vqm::frame::active_for_node;

// A screen with a desk that has no `content` yet, a shelf holding a hidden
// element with a close button and a box without id, and the definitions "note" (with a title, a
// close button and its own alpha) and "bare".
const char* const skin =
    "<content><base_layer id=\"main\"><content>"
    "<box id=\"desk\"/>"
    "<box id=\"shelf\"><content>"
    "<box id=\"bound\"><visible>no</visible><content>"
    "<box id=\"close_button\"><content><box id=\"up\" type=\"color\"/>"
    "<box id=\"down\" type=\"color\"/></content></box>"
    "</content></box>"
    "<box/>"
    "</content></box>"
    "</content></base_layer></content>"
    "<definitions>"
    "<box id=\"_note\" type=\"p\"><alpha>0.55</alpha><content>"
    "<box id=\"frame_title\"><visible>no</visible><content>"
    "<box id=\"html\" type=\"web\"><source>&lt;p&gt;[bc:title]&lt;/p&gt;</source></box>"
    "</content></box>"
    "<box id=\"close_button\"><content><box id=\"up\" type=\"color\"/>"
    "<box id=\"down\" type=\"color\"/><box id=\"mouseover\" type=\"color\"/></content></box>"
    "</content></box>"
    "<box id=\"_bare\"/>"
    "</definitions>";

// Parsing in SetUp gives a test its own tree, so it may hide, suppress or fill nodes without a
// later test seeing it.
struct active_frame : frames_test::stage {
    void SetUp() override {
        stage::SetUp();
        layout = frames_test::bcf(skin);
    }

    // The close callback captures the fixture and counts into `closed`, so the frame must not
    // outlive the test. The new box goes under the element `owner`, which has to be in the skin.
    std::shared_ptr<active> note(const std::string& name, const std::string& definition = "note",
                                 const std::string& owner = "desk") {
        return std::make_shared<active>([this] { ++closed; }, definition, central, recorder(), name,
                                        layout, box(owner));
    }
    // Gives null while the box has no `content`, which is how the tests tell that nothing was ever
    // placed there. The box itself must exist, since it is dereferenced unchecked.
    layout_pointer content_of(const std::string& id) const {
        return box(id)->find_child(bat::bc::bcf_name("content"));
    }
    // Keeps the order of the children, so a comparison also checks the order of placement. A child
    // without an id shows as "?" instead of being skipped; `node` must not be null.
    std::vector<std::string> ids_in(const layout_pointer& node) const {
        std::vector<std::string> ids;
        for (const auto& child : node->children)
            ids.push_back(bat::bc::get_attribute_or(child.second, "id", "?"));
        return ids;
    }

    int closed = 0;
};

TEST_F(active_frame, FramesFromOneDefinitionGetCopiesOfTheirOwnInOneContent) {
    auto first = note("n1");
    auto second = note("n2");
    // The desk starts without `content`: the first frame has to create it and the second has to
    // reuse it. A second `content` would make the desk's child count 2.
    ASSERT_TRUE(content_of("desk"));
    EXPECT_EQ(box("desk")->children.size(), 1u);
    EXPECT_EQ(ids_in(content_of("desk")), (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(first->get_box()->parent, content_of("desk").get());
    EXPECT_NE(first->get_box(), second->get_box());
    EXPECT_TRUE(first->owns_copy);
    EXPECT_EQ(first->definition, "note");
    // The copies are deep: changing one leaves the other and the definition.
    bat::bc::set_visible(false, bat::bc::find_box(first->get_box(), "frame_title"));
    // The skin hides this title box, so showing it in the second copy would show up in the
    // definition if the two shared nodes.
    bat::bc::set_visible(true, bat::bc::find_box(second->get_box(), "frame_title"));
    EXPECT_FALSE(bat::bc::is_visible(bat::bc::find_box(box("_note"), "frame_title")));
    // Frames copy the definition and leave it in the layout, or the next frame could not be built
    // from it.
    EXPECT_TRUE(bat::bc::find_box(layout, "_note"));
    // Building redraws nothing but what the close button asks for itself.
    for (const auto& node : updates)
        EXPECT_EQ(bat::bc::get_attribute_or(node, "id", ""), "close_button");

    // This drops the only reference, so the destructor runs here and must take out the first copy
    // while its sibling stays in place.
    first.reset();
    EXPECT_EQ(ids_in(content_of("desk")), (std::vector<std::string>{"n2"}));
    auto third = note("n3", "bare");
    // The `content` outlives the frame that created it, and a later frame from another definition
    // is appended to it after "n2".
    EXPECT_EQ(box("desk")->children.size(), 1u);
    EXPECT_EQ(ids_in(content_of("desk")), (std::vector<std::string>{"n2", "n3"}));
}

TEST_F(active_frame, AFrameThatCannotBeBuiltSaysWhyAndLeavesNoQueue) {
    struct row {
        const char* what;
        std::function<void()> make;
        std::string error;
        std::string logged;
    };
    // The lambdas only capture here; the frames are built in the loop below, one row at a time, so
    // that the checks after a failure concern that row.
    const std::vector<row> rows = {
        {"missing definition", [&] { note("n", "missing"); }, "frame defintion not found",
         "ERROR  : quarlo:vqm::frame::active::active: the frame definition not found: missing, n"},
        {"no owner", [&] { active(nullptr, "note", central, recorder(), "n", layout, nullptr); },
         "frame id not found", "ERROR  : quarlo:vqm::frame::active::active"},
        {"no element of that id",
         [&] { active(active_for_box, nullptr, central, recorder(), "gone", layout); },
         "frame id not found",
         "ERROR  : quarlo:vqm::frame::active::active: the frame id: gone, gone"},
        {"no node", [&] { active(active_for_node, nullptr, central, recorder(), layout, nullptr); },
         "frame id not found", "ERROR  : quarlo:vqm::frame::active::active"},
        {"a node without id",
         [&] {
             // Index 1 is the second box in the shelf's `content`, the one written without an id,
             // after "bound". A frame bound by node takes its name from the id, so this node has
             // nothing to offer.
             auto node = box("shelf")->find_child(bat::bc::bcf_name("content"))->children[1].second;
             active(active_for_node, nullptr, central, recorder(), layout, node);
         },
         "frame id not found", "ERROR  : quarlo:vqm::frame::active::active"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(test_fixtures::error_of(r.make), r.error);
        // The parent queue must be left with no child queue after a failed construction, whichever
        // step failed.
        EXPECT_EQ(frames_test::child_queues(central), 0);
        EXPECT_NE(log().find(r.logged), std::string::npos) << r.logged;
    }
    EXPECT_FALSE(content_of("desk")); // nothing was placed
}

TEST_F(active_frame, ABoundElementIsShownWhileTheFrameLivesThenHiddenAndLeftOut) {
    for (bool by_node : {false, true}) {
        SCOPED_TRACE(by_node ? "bound to the node" : "bound by id");
        // The first pass leaves "bound" hidden and suppressed, so the second way of binding needs
        // a tree of its own.
        layout = frames_test::bcf(skin);
        const auto element = box("bound");
        // The skin already hides the element; suppressing it as well makes the checks below prove
        // that binding undoes both.
        element->tag.suppressed = true;
        auto frame = by_node ? std::make_shared<active>(active_for_node, nullptr, central,
                                                        recorder(), layout, element)
                             : std::make_shared<active>(active_for_box, nullptr, central,
                                                        recorder(), "bound", layout);
        // The constructor that takes a node gets no name, so there the name can only come from the
        // element's id.
        EXPECT_EQ(frame->name, "bound");
        EXPECT_EQ(frame->get_box(), element);
        EXPECT_FALSE(frame->owns_copy);
        EXPECT_TRUE(bat::bc::is_visible(element));
        EXPECT_FALSE(element->tag.suppressed);
        ASSERT_TRUE(frame->close_button);

        // The reference points into the element, which the local `element` keeps alive, so the
        // slots can still be read once the frame is gone. The handlers are set after construction
        // to make sure that whatever is empty later was cleared by the destructor.
        auto& slots = element->tag.callbacks;
        std::get<bat::node_state::mouse_slot>(slots) = [](const pui::mouse_event&) {};
        std::get<bat::node_state::loaded_slot>(slots) = [] {};
        std::get<bat::node_state::error_text_slot>(slots) = [](const std::string&) {};
        frame.reset();
        EXPECT_FALSE(bat::bc::is_visible(element));
        EXPECT_TRUE(element->tag.suppressed);
        EXPECT_TRUE(element->parent); // still in the skin
        EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(slots));
        EXPECT_FALSE(std::get<bat::node_state::error_text_slot>(slots));
        // The loaded handler is the one of the three that the frame leaves alone when it goes.
        EXPECT_TRUE(std::get<bat::node_state::loaded_slot>(slots));
    }
}

TEST_F(active_frame, RemovingAChildRedrawsWhereItWas) {
    auto shelf =
        std::make_shared<active>(active_for_box, nullptr, central, recorder(), "shelf", layout);
    // The child belongs to the shelf's frame but its copy sits under the desk, so redrawing the
    // shelf would leave the old picture on the desk.
    shelf->children["n1"] = std::make_shared<active>(nullptr, "note", shelf->queue, recorder(),
                                                     "n1", layout, box("desk"));
    shelf->children["plain"] = std::make_shared<vqm::frame::base>("plain", shelf->queue);
    struct row {
        const char* child;
        layout_pointer redrawn;
    };
    const std::vector<row> rows = {
        {"n1", box("desk")},     // an active child: its owner node
        {"plain", box("shelf")}, // any other kind: the frame's own element
        {"nobody", box("shelf")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.child);
        // Building the frames and earlier rows may have recorded redraws; clearing them lets the
        // size check below count this removal alone.
        updates.clear();
        shelf->remove_child(r.child);
        EXPECT_FALSE(shelf->find_child(r.child));
        // A name that matches no child still asks for one redraw, that of the frame's own element,
        // as the "nobody" row shows.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0], r.redrawn);
    }
    EXPECT_TRUE(content_of("desk")->children.empty());
}

TEST_F(active_frame, ExcludeRefreshAndTheCloseButton) {
    auto frame = note("n1");
    const auto element = frame->get_box();
    const auto close_box = bat::bc::find_box(element, "close_button");
    ASSERT_TRUE(frame->close_button);
    ASSERT_EQ(frame->close_button->node, close_box);

    // A click on the close button reaches the close callback on the frame's
    // thread, after the event.
    using namespace bat::bc::mouse;
    // Calling the slot directly takes the place of the UI side reporting an event on the close
    // button.
    auto& mouse = std::get<bat::node_state::mouse_slot>(close_box->tag.callbacks);
    ASSERT_TRUE(mouse);
    pui::mouse_event press;
    press.action = act_down;
    press.inside = true;
    mouse(press);
    drain();
    // A press alone moves the button to down; closing waits for the release.
    EXPECT_EQ(frame->close_button->state, bat::bc::button::down);
    EXPECT_EQ(closed, 0);

    // Excluded while pressed: left out of composition, the button back up
    // and redrawn; the frame itself redraws nothing.
    updates.clear();
    frame->exclude(true);
    EXPECT_TRUE(element->tag.suppressed);
    EXPECT_EQ(frame->close_button->state, bat::bc::button::up);
    EXPECT_EQ(updates, std::vector<layout_pointer>{close_box});
    frame->exclude(false);
    EXPECT_FALSE(element->tag.suppressed);

    // The copy keeps `inside` set, so the release counts as one over the button. The press is sent
    // again because excluding the frame put the button back up, and a release needs a press before
    // it.
    pui::mouse_event release = press;
    mouse(press);
    release.action = act_up;
    mouse(release);
    drain();
    EXPECT_EQ(closed, 1);

    updates.clear();
    frame->refresh(false);
    frame->refresh(true);
    // The flag decides what is asked for: false names the frame's element, true passes a null
    // node.
    EXPECT_EQ(updates, (std::vector<layout_pointer>{element, nullptr}));
    frame->on_update = nullptr;
    frame->refresh(true); // nothing to ask
}

TEST_F(active_frame, ATitleShowsAsTextUnlessTheCallerBuiltItsMarkup) {
    struct row {
        const char* title;
        bool markup;
        const char* page;
    };
    const std::vector<row> rows = {
        {"<b>x</b>", false, "<p>&lt;b&gt;x&lt;/b&gt;</p>"},
        {"Tom & Jerry", false, "<p>Tom &amp; Jerry</p>"},
        {"Added to <a href=\"#event?act_=goto\">the library</a>", true,
         "<p>Added to <a href=\"#event?act_=goto\">the library</a></p>"},
    };
    auto frame = note("n1");
    const auto title_box = bat::bc::find_box(frame->get_box(), "frame_title");
    const auto page = bat::bc::find_box(title_box, "html");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        updates.clear();
        // One frame takes all three titles in turn. After the first, the page no longer contains
        // the marker `[bc:title]`, so each title must be filled into the original source. For "Tom
        // & Jerry" without markup the ampersand becomes `&amp;`, while the link in the last row
        // goes in as it is.
        frame->set_title(r.title, nullptr, r.markup);
        ASSERT_TRUE(frame->title);
        EXPECT_EQ(page->find_child(bat::bc::bcf_name("source"))->text(), r.page);
        EXPECT_TRUE(bat::bc::is_visible(title_box));
        EXPECT_EQ(page->tag.state, bat::node_state::ready);
        ASSERT_FALSE(updates.empty());
        // Other redraws may come earlier; the last one has to cover the whole frame, because the
        // title box has just become visible.
        EXPECT_EQ(updates.back(), frame->get_box());
    }

    // Without a "frame_title" box there is no title and nothing to redraw.
    auto bare = note("n2", "bare");
    // Building the frame may have recorded redraws, so only those of `set_title` are left to be
    // counted.
    updates.clear();
    bare->set_title("<b>x</b>", nullptr);
    EXPECT_FALSE(bare->title);
    EXPECT_TRUE(updates.empty());
}

} // namespace
