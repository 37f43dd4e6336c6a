/*
 * Turns a list of folders into a page of tiles, and the clicks on that page into callbacks for the
 * creator. A rebuild closes the menu, sorts the stored list and gives the page to the browser; a
 * clicked link comes back through on_navigate, whose act_ and id_ parameters choose between
 * creating, opening and showing the menu. A menu command then asks for a rename or opens a
 * confirmation, and the delete is posted on the answer "ok". Menu and confirmation are children
 * under fixed names, and the handlers look there to learn whether one is open. The last menu
 * click's position places both.
 */
#include "library/grids/library_folders.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/mouse_params.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/layout_lookup.h"
#include "library/grids/add_button.h"
#include "shell/controller/central.h"
#include "shell/frames/menu_popup.h"
#include "shell/frames/message_popup.h"

#include <algorithm>
#include <locale>
#include <utility>

namespace vqm::frame {

namespace {

// Added to x and subtracted from y of the mapped click, so that the menu's anchor is not exactly
// on the clicked point.
constexpr float menu_offset = 0.01f;

// Null for a null folder as well as for one without a "name" value, so callers need one check. The
// pointer leads into the folder's own values and is good only while the folder keeps that value.
const hicl::item::value* name_of(const hicl::item_pointer& folder) {
    if (!folder)
        return nullptr;
    const auto it = folder->values.find("name");
    return it == folder->values.end() ? nullptr : &it->second;
}

// Folds one char at a time with the two-argument tolower of <locale>, which takes a plain char;
// the C function would need the value as an unsigned char first. The locale is read once, so that
// one name is folded by one set of rules.
std::string lower_name(const hicl::item_pointer& folder) {
    std::string text = hicl::item::value::text(name_of(folder));
    const std::locale locale;
    for (char& c : text)
        c = std::tolower(c, locale);
    return text;
}

} // namespace

const char* const library_folders::page_start =
    "<body class=\"lib_folders_tab_body\"><div class=\"lib_folders_tab_main_box\" style=\"\">";
const char* const library_folders::page_end = "</div></body>";
// The link has an act_ but no id_, which is why on_navigate handles "create_folder" before it
// looks for an id.
const char* const library_folders::empty_list =
    "<div class=\"lib_folders_tab_item_box\"><a class=\"lib_folders_tab_empty_item\" "
    "href=\"#event?act_=create_folder\">[bc:content:no_folders]</a></div>";
// Both links carry the same item_id, so the menu and the name lead to the same folder;
// make_page_html fills in the two markers for each tile.
const char* const library_folders::item_with_menu =
    "<div class=\"lib_folders_tab_item_box\"><div class=\"lib_folders_tab_item_background\"><img "
    "src=\"media/lib_folder_image.jpg\" style=\"width:100%; height:auto;\" alt=\"\" /></div><a "
    "class=\"lib_folders_tab_item_menu_box\" href=\"#event?act_=menu&id_=[bc:item_id]\"><img "
    "src=\"media/folder_item_menu_btn.png\"></img></a><a class=\"lib_folders_tab_item_name\" "
    "href=\"#event?act_=goto&id_=[bc:item_id]\">[bc:folder_name]</a></div>";
const char* const library_folders::item_without_menu =
    "<div class=\"lib_folders_tab_item_box\"><div class=\"lib_folders_tab_item_background\"><img "
    "src=\"media/lib_folder_image.jpg\" style=\"width:100%; height:auto;\" alt=\"\" /></div><a "
    "class=\"lib_folders_tab_item_name\" "
    "href=\"#event?act_=goto&id_=[bc:item_id]\">[bc:folder_name]</a></div>";

library_folders::library_folders(close_callback close, bat::update_callback updater,
                                 vqm::central* ctl, const std::string& frame_name,
                                 jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                                 const params& p)
    : document(std::move(close), std::move(updater), ctl, frame_name, definition_id,
               std::move(layout), std::move(owner_node)),
      settings(p) {
    log_debug_line("vqm::frame::library_folders::library_folders " + name, product_prefix);
    // A definition without this box leaves `browser` and `add_button` null, so later uses of
    // either one check it first.
    if (const auto pane = bat::bc::find_box(element, "browser")) {
        browser = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                on_navigate(url, fields);
            },
            nullptr, true, pane, nullptr);
        if (settings.flags & params::add_button_flag)
            add_button = make_add_button(queue, on_update, model, pane, [this] { on_create_(); });
        browser->set_html("", "", {});
    }
    rebuild();
    refresh(false);
}

// The button goes before the browser, in the reverse order of their making: it was placed on the
// pane the browser uses.
library_folders::~library_folders() {
    log_debug_line("vqm::frame::library_folders::~library_folders " + name, product_prefix);
    add_button.reset();
    browser.reset();
}

// The add button and the empty list's link both end here. The offer is tested when this runs, not
// when the link was clicked, so a click still queued when adding is withdrawn asks for nothing.
void library_folders::on_create_() {
    if (settings.on_create && adding_offered)
        settings.on_create();
}

// The empty list's link stays on the page when adding is withdrawn; on_create_ is what makes it do
// nothing.
void library_folders::offer_adding(bool offered) {
    if (offered == adding_offered)
        return;
    adding_offered = offered;
    if (add_button)
        add_button->set_visible(offered);
}

// Names that differ only in case, such as "Books" and "books", count as equal, and std::sort
// promises no order between them.
bool library_folders::folder_name_less(const hicl::item_pointer& a, const hicl::item_pointer& b) {
    return lower_name(a) < lower_name(b);
}

std::string library_folders::make_page_html() {
    std::string page = page_start;
    if (settings.folders.empty())
        page += empty_list;
    // The flags are bits: 3 gives the add button and the menu, 1 gives the button with tiles that
    // have no menu link.
    const char* const item =
        (settings.flags & params::menu_flag) ? item_with_menu : item_without_menu;
    for (const auto& folder : settings.folders) {
        const auto* folder_name = name_of(folder);
        if (!folder_name)
            continue;
        // The id URL-escaped in the links, the name as text of the page (see
        // the document grid).
        page += replace_markers_as_text({{"item_id", url_escape(folder->id)},
                                         {"folder_name", hicl::item::value::text(*folder_name)}},
                                        item);
    }
    return page + page_end;
}

void library_folders::rebuild() {
    // The menu belongs to a folder of the page about to be replaced, which the new list may no
    // longer hold.
    remove_child(menu_name);
    // Sorts the stored list itself, so a creator may assign `settings.folders` in any order and
    // then call this.
    std::sort(settings.folders.begin(), settings.folders.end(), &folder_name_less);
    const std::string page = make_page_html();
    if (browser)
        browser->set_html(page, "", {});
}

void library_folders::on_navigate(const std::string& url,
                                  const std::map<std::string, std::string>& fields) {
    log_debug_line("vqm::frame::library_folders::on_navigate", product_prefix);
    const query_map query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end())
        return;
    if (act->second == "create_folder") {
        // Posted, so that the creator's work starts after this link handler has returned.
        queue.post([this] { on_create_(); });
        return;
    }
    const auto id = query.find("id_");
    if (id == query.end())
        return;
    const std::string folder_id = id->second;
    if (act->second == "goto") {
        // While the delete confirmation is open a click on a name is ignored. The callback and the
        // id are copied into the posted call, which therefore does not read this grid's fields
        // when it runs.
        if (!find_child(confirmation_name) && settings.on_goto)
            queue.post([call = settings.on_goto, folder_id] { call(folder_id); });
        return;
    }
    if (act->second != "menu")
        return;
    // Reads the position before the test for an open menu, because the new menu, and later the
    // confirmation, are placed by these fields. A click without a position stops here.
    if (!read_mouse_params(fields, click_screen_x, click_screen_y, click_x, click_y))
        return;
    if (find_optional_child<menu_popup>(menu_name)) {
        // A second click on any menu button only closes the open menu.
        remove_child(menu_name);
        return;
    }
    const auto html = browser ? bat::bc::find_box(browser->node, "html") : nullptr;
    if (!html)
        return;
    const auto root = central->root_node();
    // The click is relative to the page's html box, so it is mapped from that box to the root;
    // with no root node an empty id is passed.
    pui::world_point at = central->map_to_window(html->tag.id, root ? root->tag.id : std::string(),
                                                 pui::world_point{click_x, click_y});
    at.x += menu_offset;
    at.y -= menu_offset;
    // The handler keeps its own copy of the id, so the command goes to the folder that was clicked
    // even if the list is sorted again meanwhile.
    children[menu_name] = std::make_shared<menu_popup>(
        central, queue, menu_name, "popup_library_folder", model, root, on_update, nullptr, at,
        [this, folder_id](const std::string& command) { on_popup_menu(folder_id, command); });
}

void library_folders::on_popup_menu(const std::string& folder_id, const std::string& command) {
    log_info_line("vqm::frame::library_folders::on_popup_menu: " + command, product_prefix);
    // A command that arrives after its menu was closed, by a rebuild for instance, is dropped.
    if (!find_optional_child<menu_popup>(menu_name))
        return;
    if (command == "edit_folder_name") {
        if (settings.on_edit)
            queue.post([call = settings.on_edit, folder_id] { call(folder_id); });
    } else if (command == "delete_folder") {
        confirm_delete(folder_id);
    }
    // Comes last because `folder_id` refers to the copy inside the menu's handler. A command that
    // matches neither branch just closes the menu.
    remove_child(menu_name);
}

void library_folders::confirm_delete(const std::string& folder_id) {
    // Looked up again by id, since the list may have changed after the menu opened; a folder that
    // is gone or has no name is logged and not asked about.
    const auto folder = hicl::find_item(settings.folders, folder_id);
    if (!folder) {
        log_error_line("vqm::frame::library_folders::confirm_delete: id=" + folder_id,
                       product_prefix);
        return;
    }
    const auto* folder_name = name_of(folder);
    if (!folder_name) {
        log_error_line("vqm::frame::library_folders::confirm_delete:no name id=" + folder_id,
                       product_prefix);
        return;
    }
    // The text is markup (its line break); the folder's name goes in as
    // text.
    message::params record;
    record.text = string_table::lookup_format(
        "msg:ask_delete_folder",
        "Are you sure you want to delete %s?<br>(the folder content will be saved in the root "
        "of the library)",
        marker_safe_text(hicl::item::value::text(*folder_name), false));
    record.markup = true;
    record.flags = message::confirmation_kind;
    record.on_result = [this, folder_id](const std::string& command) {
        on_confirm_delete(confirmation_name, folder_id, command);
    };
    const auto root = central->root_node();
    pui::world_point at{click_x, click_y};
    // The page's box (the error line's page comes first in the frame).
    if (const auto html = browser ? bat::bc::find_box(browser->node, "html") : nullptr)
        at = central->map_to_window(html->tag.id, root ? root->tag.id : std::string(), at);
    // Stored under the name that on_navigate tests, which is what blocks opening folders until the
    // question is answered.
    children[confirmation_name] =
        std::make_shared<message>(central, queue, on_update, model, root, record, at);
}

void library_folders::on_confirm_delete(const std::string& child_name, const std::string& folder_id,
                                        const std::string& command) {
    remove_child(child_name);
    if (on_update)
        on_update(bat::update_info{central->root_node()});
    if (command == "ok" && settings.on_delete)
        queue.post([call = settings.on_delete, folder_id] { call(folder_id); });
}

} // namespace vqm::frame
