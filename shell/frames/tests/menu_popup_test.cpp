/*
 * Plays the UI side for menu_popup and checks item names, labels, sizes, lighting and the names
 * handed to the creator. A test builds a menu from one of the text definitions, drains the central
 * queue so that the menu is placed, and then reports extents or mouse events through the slots of
 * its items. The reporting helpers drain again, so their effects can be checked at once. Choices
 * arrive in `chosen`, except in the closing test, which brings its own callback.
 */
#include "shell/frames/menu_popup.h"
#include "shell/frames/tests/popup_stage.h"

#include "core/text/string_table.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"

#include "tests/fixtures/error_of.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames_test::main_layout;
using jj::xml::layout_pointer;
using vqm::frame::menu_popup;
namespace m = bat::bc::mouse;

// A menu definition: a hidden body of 70 x 24 pixels whose items are 20
// pixels high, with `layout` when given.
std::string menu(const std::string& id, const std::string& layout, const std::string& items) {
    // The id is written with a leading underscore, while menu_popup is given the name without it:
    // "_row" here is "row" in make().
    return "<box id=\"_" + id + "\" type=\"p\">" + layout +
           "<content><box id=\"body\" type=\"p\"><visible>no</visible><corners>"
           "<point name=\"bottom-left\"><x units=\"abs\">0</x><y units=\"abs\">0</y></point>"
           "<point name=\"top-right\"><x ref=\"self\" units=\"px\">70</x>"
           "<y ref=\"self\" units=\"px\">24</y></point></corners><content>" +
           items + "</content></box></content></box>";
}

// The y of the bottom-left corner refers to the box itself, so it holds the item's height. The
// tests read that coordinate back to see what a size report did.
std::string item(const std::string& id) {
    return "<box id=\"" + id +
           "\" type=\"web\"><corners><point name=\"bottom-left\"><x units=\"px\">2</x>"
           "<y ref=\"self\" units=\"px\">20</y></point><point name=\"top-right\">"
           "<x ref=\"parent:right\" units=\"px\">-2</x><y ref=\"parent:top\" units=\"px\">-2</y>"
           "</point></corners></box>";
}

// Three ids in "names" reduce to the same name, and its last two boxes must not count as items.
// "_empty" lacks a body and "_hollow" has a body without content, one for each refusal.
const std::string definitions =
    menu("names", "<layout>vertical</layout>",
         item("#_copy") + item("_copy") + item("copy") + item("paste") +
             "<box id=\"face\" type=\"color\" color=\"#FFFFFF\"/><box type=\"web\"/>") +
    menu("row", "", item("cut") + item("copy")) + "<box id=\"_empty\" type=\"p\"/>" +
    "<box id=\"_hollow\" type=\"p\"><content><box id=\"body\"/></content></box>";

struct menu_stage : frames_test::popup_stage {
    void SetUp() override {
        popup_stage::SetUp();
        use_layout(main_layout(frames_test::anchor_sheet(), definitions));
        // Only "copy" has a label here, which makes "paste" the case of a missing one.
        std::istringstream strings("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                   "<strings xmlns=\"http://quarlo.example/schema/rsd\">"
                                   "<string id=\"menu:label:copy\">Copy</string></strings>");
        ASSERT_TRUE(vqm::string_table::load(strings));
    }
    void TearDown() override {
        // The string table is reached without an object and is not part of the stage, so labels
        // loaded here would stay for the next test unless they are cleared.
        vqm::string_table::clear();
        popup_stage::TearDown();
    }

    // The callback captures the stage, so a menu must not outlive it; the tests keep theirs in
    // locals. A press outside lands in `chosen` too, as an empty name.
    std::shared_ptr<menu_popup> make(const std::string& definition) {
        return std::make_shared<menu_popup>(
            &window, central, "menu", definition, window.layout, box("anchor"), window.redraw(),
            nullptr, pui::world_point{100, 200},
            [this](const std::string& name) { chosen.push_back(name); });
    }
    // Searches from the menu's own element, since several definitions in the layout have a box
    // with the id "body" as well.
    layout_pointer body(const std::shared_ptr<menu_popup>& menu) {
        return bat::bc::find_box(menu->element, "body");
    }
    // Both menus have a "copy", so the search starts at the body of the menu in question.
    layout_pointer item_of(const std::shared_ptr<menu_popup>& menu, const std::string& id) {
        return bat::bc::find_box(body(menu), id);
    }
    // Gives the coordinate as the text written in the layout, hence the string comparisons in the
    // tests. A missing one gives "?", so that a check fails with a mismatch instead of following a
    // null pointer.
    std::string corner_y(const layout_pointer& box, const std::string& point) {
        const auto y = bat::bc::find_corner_coord(point, "y", box);
        return y ? y->text() : "?";
    }
    // What the UI side reports for an item, through the item's slots.
    void mouse(const layout_pointer& item, int action, int button = m::left_button,
               bool inside = true) {
        pui::mouse_event e;
        e.id = item->tag.id;
        e.action = action;
        e.button = button;
        e.inside = inside;
        // The slot is called directly, without a hit test, so the button and `inside` are whatever
        // the caller says.
        std::get<bat::node_state::mouse_slot>(item->tag.callbacks)(e);
        drain();
    }
    void extent(const layout_pointer& item, int height) {
        pui::extent_info e;
        e.content_height = height;
        std::get<bat::node_state::extent_slot>(item->tag.callbacks)(e);
        drain();
    }

    std::vector<std::string> chosen;
};

TEST_F(menu_stage, ItemNamesAndLabels) {
    // One "#" goes first and then one "_", each only at the front: "#_copy" becomes "copy", but
    // "_#copy" loses its underscore and keeps the "#".
    const std::vector<std::pair<std::string, std::string>> names = {
        {"#_copy", "copy"}, {"_copy", "copy"},   {"copy", "copy"},
        {"#copy", "copy"},  {"__copy", "_copy"}, {"_#copy", "#copy"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(menu_popup::item_name(id), name) << id;

    auto menu = make("names");
    drain();
    EXPECT_EQ(menu->item_count, 4); // the colour box and the web box without id take no part
    // Label and answer both follow the reduced name, so three different ids give the same results.
    // A press does not close the menu by itself: all three reach the callback of one menu.
    for (const char* id : {"#_copy", "_copy", "copy"}) {
        SCOPED_TRACE(id);
        const auto node = item_of(menu, id);
        EXPECT_EQ(*node->tag.html, "<body class=\"body_popup_menu\"><span class=\"popup_menu\">"
                                   "Copy</span></body>");
        EXPECT_EQ(node->tag.mouse_mode, 4);
        mouse(node, m::act_down);
    }
    EXPECT_EQ(chosen, (std::vector<std::string>{"copy", "copy", "copy"}));
    // A label the string table lacks shows its key.
    EXPECT_EQ(*item_of(menu, "paste")->tag.html,
              "<body class=\"body_popup_menu\"><span class=\"popup_menu\">menu:label:paste"
              "</span></body>");
}

TEST_F(menu_stage, AVerticalMenuStacksItsItemsAndShowsWhenAllAreMeasured) {
    auto menu = make("names");
    drain();
    EXPECT_TRUE(bat::bc::is_visible(menu->element)); // placed
    const std::vector<std::pair<const char*, int>> heights = {
        {"#_copy", 20}, {"_copy", 20}, {"copy", 30}, {"paste", 20}};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const auto& [id, h] = heights[i];
        // The body stays hidden until the last report has come, although the menu element around
        // it is visible already; the two are switched separately.
        EXPECT_FALSE(bat::bc::is_visible(body(menu))) << id;
        extent(item_of(menu, id), h);
        EXPECT_EQ(corner_y(item_of(menu, id), "bottom-left"), std::to_string(h));
        if (i == 2) {
            EXPECT_EQ(corner_y(body(menu), "top-right"), "82");
        }
    }
    // Each item adds its height and 4 pixels: 24 + 24 + 34 = 82 after the third report, and 24
    // more make 106. The 24 pixels of the definition are replaced, not added to.
    EXPECT_EQ(corner_y(body(menu), "top-right"), "106");
    EXPECT_TRUE(bat::bc::is_visible(body(menu)));
    // Placed again with its new height: 106 pixels below the point.
    EXPECT_TRUE(bat::bc::is_visible(menu->element));
    // The point from make() lies at y = 200, and 200 - 106 = 94; with the 24 pixels of the
    // definition it would be 176.
    EXPECT_EQ(bat::bc::find_corner_coord("bottom-left", "y", body(menu))->text(), "94");
    // The composed body has that height, and the last item its own.
    const auto& record = window.record;
    const pui::element* root = pui::element_of(record.root_box);
    // The checks above read layout text. This one reads the composed model, so it fails if the new
    // corners were never composed.
    EXPECT_FLOAT_EQ(
        pui::get_world_params(record.root_box, pui::find_element(root, body(menu)->tag.id)).height,
        106);
    EXPECT_FLOAT_EQ(pui::get_world_params(record.root_box,
                                          pui::find_element(root, item_of(menu, "paste")->tag.id))
                        .height,
                    20);

    // A second report of an item changes nothing.
    extent(item_of(menu, "copy"), 60);
    EXPECT_EQ(corner_y(body(menu), "top-right"), "106");
}

TEST_F(menu_stage, AMenuInARowFollowsItsTallestItem) {
    auto menu = make("row");
    drain();
    // This definition has no layout element, so heights are not summed: 30 and 20 give 30, where
    // the vertical rule would give 34 + 24 = 58.
    extent(item_of(menu, "cut"), 30);
    EXPECT_EQ(corner_y(body(menu), "top-right"), "30");
    // A smaller item changes nothing and the menu is not placed again.
    extent(item_of(menu, "copy"), 20);
    EXPECT_EQ(corner_y(body(menu), "top-right"), "30");
    EXPECT_EQ(corner_y(item_of(menu, "copy"), "bottom-left"), "20"); // as the skin has it
    EXPECT_TRUE(bat::bc::is_visible(menu->element));
}

TEST_F(menu_stage, ThePointerLightsOneItemAndOnlyALeftPressChooses) {
    auto menu = make("row");
    drain();
    const auto cut = item_of(menu, "cut");
    const auto copy = item_of(menu, "copy");
    mouse(copy, m::act_move);
    // The expected text comes from item_html itself, so these checks show which item is lit, not
    // what the markup looks like.
    EXPECT_EQ(*copy->tag.html, menu_popup::item_html("copy", true));
    EXPECT_EQ(*cut->tag.html, menu_popup::item_html("cut", false));
    mouse(cut, m::act_move);
    EXPECT_EQ(*copy->tag.html, menu_popup::item_html("copy", false));
    EXPECT_EQ(*cut->tag.html, menu_popup::item_html("cut", true));
    // A move reported with `inside` false means the pointer has left, and the item goes dark
    // without another one lighting up.
    mouse(cut, m::act_move, m::left_button, false);
    EXPECT_EQ(*cut->tag.html, menu_popup::item_html("cut", false));

    mouse(copy, m::act_down, 2); // the right button
    mouse(copy, m::act_up);
    EXPECT_TRUE(chosen.empty());
    // A double click chooses just as a press does, while the release before it did not.
    mouse(copy, m::act_double_click);
    EXPECT_EQ(chosen, std::vector<std::string>{"copy"});

    // A press outside the menu chooses nothing.
    pui::mouse_event outside;
    outside.id = "/sheet/anchor";
    outside.action = m::act_down;
    // No drain follows, because the empty name is handed over within this call.
    menu->on_outside_mouse(outside);
    EXPECT_EQ(chosen, (std::vector<std::string>{"copy", ""}));
}

TEST_F(menu_stage, AMenuWithoutBodyOrContentIsRefused) {
    EXPECT_EQ(test_fixtures::error_of([this] { make("empty"); }), "unable to find popup body");
    EXPECT_EQ(test_fixtures::error_of([this] { make("hollow"); }), "unable to find popup content");
    // The constructor threw, so no destructor of the menu runs. What it had registered or inserted
    // by then must still be gone: no child queue is left in central and the anchor's content is
    // empty.
    EXPECT_EQ(frames_test::child_queues(central), 0);
    EXPECT_FALSE(box("anchor")->find_child(bat::bc::bcf_name("content"))->children.size());
    drain();
}

TEST_F(menu_stage, ACreatorMayCloseTheMenuInItsItemCallback) {
    // The creator removes the menu and then still reads what its callback
    // holds: under the address checker this shows that the callback did
    // not die with the menu while it ran.
    std::map<std::string, std::shared_ptr<menu_popup>> open;
    std::vector<std::string> heard;
    auto open_menu = [&] {
        const std::string name = "closing";
        // The map holds the only reference, so erasing the entry in the callback destroys the menu
        // while it is still handling the event.
        open[name] = std::make_shared<menu_popup>(
            &window, central, name, "row", window.layout, box("anchor"), window.redraw(), nullptr,
            pui::world_point{100, 200}, [&open, &heard, name](const std::string& item) {
                open.erase(name);
                heard.push_back(name + ":" + item);
            });
        drain();
    };
    open_menu();
    // item_of returns the item's node, not the menu, so this call adds no reference that would
    // keep the menu alive.
    mouse(item_of(open["closing"], "cut"), m::act_down);
    open_menu();
    pui::mouse_event outside;
    outside.id = "/sheet/anchor";
    outside.action = m::act_down;
    open["closing"]->on_outside_mouse(outside);
    EXPECT_EQ(heard, (std::vector<std::string>{"closing:cut", "closing:"}));
    EXPECT_TRUE(open.empty());
    // Work that a closed menu left in the queue runs here, while the address checker can still
    // catch it.
    drain();
}

} // namespace
