#include "cover3d/frames/cover_popup.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "reading/frames/book_menu.h"

#include <stdexcept>
#include <utility>

namespace vqm::frame {

namespace {

const char* const menu_definition = "book_menu";

// The book menu's "body" has an absolute place that the book menu's popup
// overwrites when it shows, putting the body under its button. The cover
// menus are never placed that way: the skin places the cover popup's box,
// so their body fills its owner there. Left as the definition has it, the
// body would stand on its owner's bottom at the book menu's full height,
// its items far above the popup's box, out of the window's reach.
void fill_owner_(const jj::xml::layout_pointer& menu) {
    const auto body = bat::bc::find_box(menu, "body");
    if (!body)
        return;
    if (const auto corners = body->find_child(bat::bc::bcf_name("corners")))
        remove_child_node(corners, body);
}

} // namespace

main_cover_menu::main_cover_menu(const std::string& frame_name, tb::aqueue& parent,
                                 bat::update_callback updater, jj::xml::layout_pointer layout,
                                 jj::xml::layout_pointer owner_node, std::function<void()> on_front,
                                 std::function<void()> on_back)
    : active(nullptr, menu_definition, parent, std::move(updater), frame_name, std::move(layout),
             std::move(owner_node)) {
    fill_owner_(element);
    book_menu::add_button(std::move(on_front), *this, 1, "change_front_cover_button");
    book_menu::add_button(std::move(on_back), *this, 2, "change_back_cover_button");
}

sub_cover_menu::sub_cover_menu(const std::string& frame_name, tb::aqueue& parent,
                               bat::update_callback updater, jj::xml::layout_pointer layout,
                               jj::xml::layout_pointer owner_node, std::function<void()> on_custom,
                               std::function<void()> on_default, std::function<void()> on_code)
    : active(nullptr, menu_definition, parent, std::move(updater), frame_name, std::move(layout),
             std::move(owner_node)) {
    fill_owner_(element);
    book_menu::add_button(std::move(on_custom), *this, 1, "select_custom_cover_button");
    book_menu::add_button(std::move(on_default), *this, 2, "use_default_cover_button");
    book_menu::add_button(std::move(on_code), *this, 3, "edit_cover_code_button");
}

// The box is looked for below the frame's own element, not in the whole
// layout, so that two cover frames on one screen (the overlay and the book
// menu's preview) each open their own menu; the popup takes the skin's
// layout back afterwards for the menus' definitions.
cover_popup::cover_popup(main_window* controller, tb::aqueue& parent, bat::update_callback updater,
                         close_callback close, jj::xml::layout_pointer layout,
                         jj::xml::layout_pointer frame_box, jj::xml::layout_pointer anchor,
                         command custom, command use_default_cover, command code)
    : popup(active_for_box, controller, parent, "cover_menu", std::move(frame_box),
            std::move(updater), close, close),
      select_custom(std::move(custom)), use_default(std::move(use_default_cover)),
      edit_code(std::move(code)) {
    model = std::move(layout);
    anchor_node = std::move(anchor);
    const auto body = bat::bc::find_box(element, "body");
    if (!body)
        return;
    auto main_menu = std::make_shared<main_cover_menu>(
        main_name, queue, on_update, model, body, [this] { on_change_front(); },
        [this] { on_change_back(); });
    bat::bc::set_visible(true, main_menu->element);
    children[main_name] = main_menu;
    auto sub_menu = std::make_shared<sub_cover_menu>(
        submenu_name, queue, on_update, model, body, [this] { on_select_custom(); },
        [this] { on_use_default(); }, [this] { on_edit_code(); });
    bat::bc::set_visible(false, sub_menu->element);
    children[submenu_name] = sub_menu;
}

void cover_popup::show_(const std::string& child, bool shown) {
    if (auto* menu = find_optional_child<active>(child))
        bat::bc::set_visible(shown, menu->element);
}

void cover_popup::show_submenu() {
    main_shown = false;
    show_(main_name, false);
    show_(submenu_name, true);
    refresh(false);
}

void cover_popup::show_main_menu() {
    main_shown = true;
    show_(main_name, true);
    show_(submenu_name, false);
    refresh(false);
}

void cover_popup::on_change_front() {
    current_type = 0;
    show_submenu();
}

void cover_popup::on_change_back() {
    current_type = 1;
    show_submenu();
}

void cover_popup::on_select_custom() {
    queue.post([call = select_custom, type = current_type] {
        if (call)
            call(type);
    });
}

void cover_popup::on_use_default() {
    queue.post([call = use_default, type = current_type] {
        if (call)
            call(type);
    });
}

void cover_popup::on_edit_code() {
    queue.post([call = edit_code, type = current_type] {
        if (call)
            call(type);
    });
}

} // namespace vqm::frame
