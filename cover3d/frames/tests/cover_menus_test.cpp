// The cover menus: the menu button's three states, the cover each command
// acts on, the move/rotate menu, and the buttons' places.
#include "cover3d/frames/tests/cover_stage.h"

#include "cover3d/frames/cover_popup.h"
#include "reading/frames/book_menu.h"
#include "windowing/boxes/box_tree.h"

#include <gtest/gtest.h>

namespace {

using cover_test::stage;
using vqm::frame::book_cover;
using vqm::frame::cover_popup;

using cover_menus = stage;

TEST_F(cover_menus, the_menu_button_opens_closes_and_opens_the_main_menu) {
    const auto f = make(5);
    // Each press drains before looking. The first finds the popup closed and opens it, the second
    // closes it because its main menu is showing, and the third must build it again in its
    // starting state.
    for (const bool open : {true, false, true}) {
        f->on_menu();
        drain();
        auto* menu = f->find_optional_child<cover_popup>("cover_popup");
        // A mismatch ends the test here, so past this line a null menu can only mean the closing
        // press, where there is nothing more to look at.
        ASSERT_EQ(menu != nullptr, open);
        if (!menu)
            continue;
        EXPECT_TRUE(menu->main_shown);
        auto* main_menu = menu->find_child<vqm::frame::active>("main");
        ASSERT_TRUE(main_menu);
        EXPECT_TRUE(bat::bc::is_visible(main_menu->element));
        EXPECT_TRUE(main_menu->find_child("change_front_cover_button"));
        EXPECT_TRUE(main_menu->find_child("change_back_cover_button"));
        auto* sub_menu = menu->find_child<vqm::frame::active>("submenu");
        ASSERT_TRUE(sub_menu);
        // Both menus exist as soon as the popup opens. Only their visibility differs, which is why
        // the submenu's three children can be counted while it is hidden.
        EXPECT_FALSE(bat::bc::is_visible(sub_menu->element));
        EXPECT_EQ(sub_menu->children.size(), 3u);
    }
}

TEST_F(cover_menus, front_gives_0_back_gives_1_and_the_button_goes_back_to_the_main_menu) {
    const auto f = make(5);
    f->on_menu();
    auto* menu = f->find_child<cover_popup>("cover_popup");
    ASSERT_TRUE(menu);
    std::vector<std::int32_t> chosen;
    // This replaces the popup's callback, so a choice is only recorded here. The lambda writes to
    // a local by reference, so chosen must outlive every later call of the callback.
    menu->select_custom = [&](std::int32_t type) { chosen.push_back(type); };
    // The side is picked here and passed on later by on_select_custom: front arrives in the
    // callback as 0, back as 1.
    menu->on_change_front();
    EXPECT_FALSE(menu->main_shown);
    menu->on_select_custom();
    drain();
    // With the submenu showing, the button steps back instead of closing; only a press on the main
    // menu closes the popup.
    f->on_menu(); // back to the front/back choice, still open
    drain();
    // The same pointer shows that the popup was not closed and rebuilt, so both menu and the
    // callback set on it still hold for the second choice.
    ASSERT_EQ(f->find_child("cover_popup"), menu);
    EXPECT_TRUE(menu->main_shown);
    menu->on_change_back();
    menu->on_select_custom();
    drain();
    EXPECT_EQ(chosen, (std::vector<std::int32_t>{0, 1}));
}

// The menus' items lie inside the popup's box, where the skin shows it
// under the menu button, in the overlay and in the preview alike.
TEST_F(cover_menus, the_items_lie_inside_the_cover_menu_box) {
    for (const char* definition : {"book_cover", "book_cover_view"}) {
        SCOPED_TRACE(definition);
        const auto f = make(5, definition);
        f->on_menu();
        drain();
        auto* menu = f->find_child<cover_popup>("cover_popup");
        ASSERT_TRUE(menu);
        // Places are read from record.root_box, so the menu has to be open before this call and
        // the root element fetched after it.
        show();
        const pui::element* root = pui::element_of(record.root_box);
        const auto rect = [&](const jj::xml::layout_pointer& box) {
            // The layout box and the element on show are matched by tag id. A box that is missing
            // on either side gives an empty rectangle, which the size checks below turn into a
            // failure.
            const pui::element* e = box ? pui::find_element(root, box->tag.id) : nullptr;
            return e ? pui::get_world_params(record.root_box, e) : pui::world_params{};
        };
        const pui::world_params outer = rect(menu->element);
        ASSERT_GT(outer.width, 0.f);
        for (const auto& [part, items] : {std::pair<const char*, int>{"main", 2}, {"submenu", 3}}) {
            for (int i = 1; i <= items; ++i) {
                const std::string id = "item" + std::to_string(i);
                // Item ids start again at item1 in each menu, so the search begins at the part's
                // own element. The submenu is still hidden here, yet its items are expected to
                // have a place and a height.
                const pui::world_params item = rect(
                    bat::bc::find_box(menu->find_child<vqm::frame::active>(part)->element, id));
                SCOPED_TRACE(std::string(part) + " " + id);
                EXPECT_GT(item.height, 0.f);
                EXPECT_GE(item.x, outer.x);
                EXPECT_LE(item.x + item.width, outer.x + outer.width);
                EXPECT_GE(item.y, outer.y);
                EXPECT_LE(item.y + item.height, outer.y + outer.height);
            }
        }
        // The stage also keeps each frame it makes. Dropping that hold lets this frame go at the
        // end of the turn, so the next definition is not measured with the earlier frame still
        // alive.
        covers.clear();
    }
}

// The book menu's five item places (the notes, the quick desk, the cover,
// the fan page and the forum) lie clear of its 3D preview: neither the
// book nor the preview's menu button covers an item.
TEST_F(cover_menus, the_book_menus_items_lie_clear_of_its_cover_preview) {
    report_extent(pvs_box(), 300, 300);
    ASSERT_TRUE(reader->position);
    reader->on_menu();
    drain();
    auto* menu = reader->find_optional_child<vqm::frame::active>("book_menu");
    ASSERT_TRUE(menu);
    show();
    const pui::element* root = pui::element_of(record.root_box);
    const auto rect = [&](const std::string& id) {
        const auto box = bat::bc::find_box(menu->element, id);
        const pui::element* e = box ? pui::find_element(root, box->tag.id) : nullptr;
        return e ? pui::get_world_params(record.root_box, e) : pui::world_params{};
    };
    const pui::world_params preview = rect("book_cover");
    ASSERT_GT(preview.height, 0.f);
    for (int i = 1; i <= 5; ++i) {
        const std::string id = "item" + std::to_string(i);
        SCOPED_TRACE(id);
        const pui::world_params item = rect(id);
        EXPECT_GT(item.height, 0.f);
        // Only the vertical ranges are compared, and touching edges pass. With a preview at
        // 100..200, an item at 200..230 is clear, while one at 190..220 fails even if it stands to
        // the side.
        EXPECT_TRUE(item.y >= preview.y + preview.height || item.y + item.height <= preview.y)
            << "item " << item.y << ".." << item.y + item.height << ", preview " << preview.y
            << ".." << preview.y + preview.height;
    }
}

TEST_F(cover_menus, the_move_rotate_menu_sets_the_drag_mode) {
    const auto f = make(book_cover::option_move_rotate_menu);
    pui::mouse_event release;
    release.action = pui::mouse_event::act_up;
    release.button = 2;
    // The order matters: "other" runs while the mode is drag_move, showing that an unlisted
    // command does not switch to rotation, and "rotate" comes last to show a real change.
    for (const auto& [command, mode] :
         {std::pair<std::string, std::int32_t>{"move", book_cover::drag_move},
          {"other", book_cover::drag_move},
          {"rotate", book_cover::drag_rotate}}) {
        // The release toggles the popup, so each turn depends on the previous on_popup having
        // removed it and cleared popup_shown; otherwise this release would close it instead.
        f->on_mouse(release);
        ASSERT_TRUE(f->find_child("popup_move_rotate"));
        f->on_popup(command);
        EXPECT_EQ(f->drag_mode, mode) << command;
        EXPECT_FALSE(f->popup_shown);
        EXPECT_FALSE(f->find_child("popup_move_rotate"));
    }
    f->on_mouse(release);
    f->on_mouse(release); // a second release closes it
    EXPECT_FALSE(f->find_child("popup_move_rotate"));
}

TEST_F(cover_menus, a_button_goes_on_the_item_box_of_its_index) {
    const auto f = make(5);
    // The button name "tenth" leads to the definition "_tenth_button", so the definition must be
    // in the layout before add_button is called.
    add_fragment(layout->select_descendants(bat::bc::bcf_name("definitions")).front(),
                 "<box id=\"_tenth_button\" type=\"v\"><content><box id=\"button\"><content>"
                 "<box id=\"up\" type=\"color\" color=\"#E4DBC6\"/><box id=\"down\" "
                 "type=\"color\" color=\"#C2B290\"/><box id=\"mouseover\" type=\"color\" "
                 "color=\"#D7CAAC\"/></content></box></content></box>");
    // item10 stands before item1, so the index has to match the whole id and not a place in the
    // list. item1 is there so that the "undefined" case below fails for its missing definition,
    // not for a missing box.
    add_fragment(f->element->find_child(bat::bc::bcf_name("content")),
                 "<box id=\"item10\"/><box id=\"item1\"/>");
    const auto* made = vqm::frame::book_menu::add_button([] {}, *f, 10, "tenth");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->owner, bat::bc::find_box(f->element, "item10"));
    EXPECT_EQ(f->find_child("tenth"), made);
    // There is no item11 box, so the result is null although the definition exists.
    EXPECT_FALSE(vqm::frame::book_menu::add_button([] {}, *f, 11, "tenth"));
    EXPECT_FALSE(vqm::frame::book_menu::add_button([] {}, *f, 1, "undefined"));
    // A refused button must not stay behind as a child of the frame.
    EXPECT_FALSE(f->find_child("undefined"));
}

} // namespace
