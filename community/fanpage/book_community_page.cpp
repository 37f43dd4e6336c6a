// The fan page's page: the users' headers, the items with their status and
// actions, the links, likes and the likes popup.
#include "community/fanpage/book_community.h"

#include "community/forum/forum_messages.h"
#include "community/users/user_info.h"
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "core/text/time_text.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"
#include "shell/frames/popup_frame.h"

#include <sstream>

namespace vqm::frame {

namespace {

using forum_data::has_value;
using forum_data::text_of;

void log_info(const std::string& text) {
    log_info_line(text, product_prefix);
}

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

// A template filled with `params`, every value as text of the page.
std::string fill(const std::string& text, const std::map<std::string, std::string>& params) {
    // Page text passes through here before resolve_dependencies, so markers with no entry in
    // `params`, such as "[bc:in_use_check]", are left for that later step in show_page.
    return replace_markers_as_text(params, text);
}

// The status icons are named by markers of the page box's dependencies
// ("in_use_check", "public_item", "like_icon"), which `show_page` turns into
// the URLs of the skin's local files: a page written as text has no folder
// of its own for relative names to resolve against.
const char* const item_main =
    "<div class=\"item_main_box\"><div class=\"item_content_box\"><img class=\"item_snapshot\" "
    "src=\"[bc:snapshot]\"></img><div class=\"item_info_box\"><div "
    "class=\"item_title\">[bc:content:front_cover]</div><div "
    "class=\"item_time\">[bc:item_time]</div>";
// Users' names are isolated from the text around them (<bdi dir="auto">):
// a name that reads right to left keeps to itself.
const char* const owner_box = "<div class=\"item_owner_box\"><img class=\"item_owner_avatar\" "
                              "src=\"[bc:avatar]\"></img><div class=\"item_owner_name\"><bdi "
                              "dir=\"auto\">[bc:username]</bdi></div></div>";
const char* const in_use_line =
    "<div class=\"item_status_item\" style=\"\"><img src=\"[bc:in_use_check]\" "
    "style=\"width:1em;padding-right:0.5em;\"></img>[bc:content:in_use]</div>";
const char* const public_line =
    "<div class=\"item_status_item\" style=\"\"><img src=\"[bc:public_item]\" "
    "style=\"width:1em;padding-right:0.5em;\"></img>[bc:content:public_item]</div>";
// Leaves its <a> and <div> open. item_html appends the word with "</a>", then perhaps liked_part,
// then "</div>": three likers with the current user among them read "3 likes, liked" in the
// table's words.
const char* const likes_line_head =
    "<div class=\"item_status_item\"><img src=\"[bc:like_icon]\" "
    "style=\"width:1em;padding-right:0.5em;\"><a "
    "href=\"#item?act_=show_likes&id_=[bc:item_id]\">[bc:like_count] ";
const char* const liked_part = ", [bc:content:liked]";

// `act` must be one of the names on_navigate compares with, or the link does nothing. The result
// still holds the "[bc:item_id]" marker, so it has to go through fill with the item's params.
std::string action(const char* act, const char* label) {
    return std::string("<div class=\"item_action\" style=\"\"><a href=\"#item?act_=") + act +
           "&id_=[bc:item_id]\">[bc:menu:label:" + label + "]</a></div>";
}

const char* const user_header =
    "<div class=\"items_account_info\"><img class=\"items_account_avatar\" src=\"[bc:avatar]\" "
    "></img><div class=\"items_account_name\"><a "
    "href=\"#user?act_=select_user&user_key_=[bc:user_key]\"><bdi "
    "dir=\"auto\">[bc:username]</bdi></a></div></div>";
// Used in place of user_header when the record has a display name of its own; it shows "name"
// where the other shows "username".
const char* const user_header_name =
    "<div class=\"items_account_info\"><img class=\"items_account_avatar\" "
    "src=\"[bc:avatar]\"></img><div class=\"items_account_name\"><a "
    "href=\"#user?act_=select_user&user_key_=[bc:user_key]\"><bdi "
    "dir=\"auto\">[bc:name]</bdi></a></div></div>";
const char* const liker = "<div class=\"items_account_info\"><img class=\"items_account_avatar\" "
                          "src=\"[bc:avatar]\"></img><div class=\"items_account_name\"><bdi "
                          "dir=\"auto\">[bc:username]</bdi></div></div>";

const char* const page_head =
    "<body class=\"default_body\"><div style=\"padding-bottom:1em;\"><div "
    "class=\"normal_info_block\">";
const char* const page_tail = "</div><div><hr/></div></body>";
const char* const likes_head = "<body class=\"default_body\"><div>";
const char* const likes_tail = "</div><div style=\"width:100%\"><hr/></div></body>";

// The likes popup: who liked an item, in a page whose text can be selected
// and copied.
struct likes : popup {
    likes(main_window* window, tb::aqueue& parent, const std::string& name,
          jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
          bat::update_callback updater, close_callback close, pui::world_point at)
        : popup(popup_shown, window, parent, name, "book_likes", std::move(model), std::move(owner),
                std::move(updater), close, at, close) {
        // Both boxes are optional: without "browser" the popup has no browser at all, and without
        // "html" inside it the text is shown but selections are not handled.
        if (const auto pane = bat::bc::find_box(element, "browser")) {
            browser = std::make_unique<bat::bc::browser>(queue, on_update, nullptr, nullptr, false,
                                                         pane, nullptr);
            if (const auto page = bat::bc::find_box(pane, "html"))
                browser->set_on_selection(
                    [this, page](const pui::selection& s) { on_selection(page, s); });
        }
    }
    ~likes() override { browser.reset(); }

    // Null when the layout has no "browser" box, so show_likes tests it before setting the page.
    std::unique_ptr<bat::bc::browser> browser;
};

} // namespace

void book_community::render() {
    for (const auto& entry : user_list) {
        const std::string& key = text_of(*entry, "key");
        const auto user = users.find(key);
        // A user still loading or with no items gets no header here, and show_page skips users
        // without one, so the page grows as each user's reads complete.
        if (user != users.end() && user->second.loaded && !user->second.items.empty())
            format_user(key);
    }
    show_page();
}

void book_community::format_user(const std::string& key) {
    auto& user = users[key];
    // The header is built once and kept. Whoever changes the user's record or picture must clear
    // `html` first, or the old header stays on the page.
    if (!user.html.empty())
        return;
    fields params;
    const char* chosen = user_header;
    hicl::item_pointer record;
    for (const auto& item : user.info)
        if (item->type == "user_info") {
            record = item;
            break;
        }
    // Without a record the user appears as anonymous with the placeholder picture. An empty entry
    // in the string table falls back to the English word too, so the header always has a name.
    if (!record) {
        params["avatar"] = no_user_picture;
        const std::string anonymous = string_table::lookup("content:anonymous", "Anonymous");
        params["username"] = anonymous.empty() ? "Anonymous" : anonymous;
    } else {
        params["user_key"] = key;
        params["username"] = has_value(*record, "username") ? text_of(*record, "username") : key;
        // Returning here leaves `html` empty, so show_page omits this user together with their
        // covers; the next render tries again.
        if (!has_value(*record, "name")) {
            log_error("vqm::frame::book_community::format_user: username not found");
            return;
        }
        const std::string& display = text_of(*record, "name");
        // With key "ann01", the name "Ann" selects the template that shows the name; an empty
        // name, or "ann01" again, keeps the one that shows the username.
        if (!display.empty() && display != key) {
            params["name"] = display;
            chosen = user_header_name;
        }
        params["avatar"] = pictures.shown(key);
    }
    user.html = fill(chosen, params);
}

void book_community::show_page() {
    const std::string key = me();
    // Has to come before the loop below, which puts users on the page in the sequence of
    // `user_list`.
    fan_page::order_page(user_list, users, key);
    std::string page = page_head;
    page += string_table::lookup(
        "content:fan_page_info",
        "This page contains custom content shared by other people such as custom front covers, "
        "etc..");
    page += "</div>";
    for (const auto& entry : user_list) {
        const auto user = users.find(text_of(*entry, "key"));
        // No header means no covers either: items are never placed under another user's header.
        if (user == users.end() || user->second.html.empty())
            continue;
        page += user->second.html;
        for (const auto& item : user->second.items)
            if (item->type == "front_cover")
                page += item_html(*item);
    }
    page += page_tail;
    if (!browser)
        return;
    // The icon markers are resolved against the page box's node, and over the whole assembled page
    // at once, so they must still be in the text at this point.
    if (browser->page)
        page = resolve_dependencies(page, browser->page->node);
    // Takes away whatever status the browser was showing before the new page replaces it.
    browser->status_control.reset();
    browser->update();
    browser->set_html(page, std::string(), {}, true);
}

std::string book_community::item_html(const hicl::item& item) const {
    const auto snapshot = item.values.find("snapshot");
    if (snapshot == item.values.end())
        return std::string();
    // The snapshot value is a variant; any content other than a path means there is no picture to
    // show, and the item is left out of the page.
    const auto* file = std::get_if<hicl::item::value::path>(&snapshot->second.content);
    if (!file)
        return std::string();
    // The id goes into link addresses: other readers choose the ids of their
    // own items, so it is URL-escaped, and a crafted id cannot add a second
    // "act_" or "id_" to the link (the link parser decodes it again).
    fields params{{"snapshot", file_url_from_path(file->local_path)},
                  {"item_id", url_escape(item.id)}};
    const hicl::time at = fan_page::item_time(item);
    if (!at.is_special())
        params["item_time"] = format_time(to_local_time(at));

    const std::string key = me();
    hicl::item_pointer copy;
    if (const auto mine = users.find(key); mine != users.end())
        for (const auto& candidate : mine->second.items)
            if (candidate->type == item.type && candidate->id == item.id) {
                // `copy` is the entry in the current user's own list with the same type and id. It
                // stays null for another reader's item that is not in that list, and the flags
                // below then come out false.
                copy = candidate;
                break;
            }
    // An entry without an "owner" counts as the current user's own. One in their list with owner
    // "ann" is kept but not theirs: is_mine is false, and is_private is true unless its access is
    // "public".
    const bool is_mine = copy && (!has_value(*copy, "owner") || text_of(*copy, "owner") == key);
    const bool is_private = copy && text_of(*copy, "access") != "public";
    // Another reader's item that I use through my copy of it is in use too.
    const hicl::item_pointer my_copy = copy || users.find(key) == users.end()
                                           ? nullptr
                                           : fan_page::copy_of(users.at(key).items, item);
    // Only the presence of "using" matters, not its value. `my_copy` is looked up just when the
    // item itself is not in the current user's list.
    const bool using_it =
        (copy && copy->values.count("using")) || (my_copy && my_copy->values.count("using"));
    // Own items are never shown as liked by their owner, whatever the likes file says.
    const bool liked = !is_mine && fan_page::liked_by_me(users, key, item);
    // The fallback to `key` does not reach the author box below: that box needs a private item
    // that is not mine, which by the tests above has an "owner" value.
    const std::string owner = copy && has_value(*copy, "owner") ? text_of(*copy, "owner") : key;

    std::string html = fill(item_main, params);
    // A cover kept from another reader is listed among the current user's own, so its author is
    // named on the cover itself. If that author is not among the loaded users the box is left out.
    if (is_private && !is_mine) {
        const auto author = users.find(owner);
        if (author != users.end()) {
            fields who;
            extract_user_info(owner, author->second.info, who);
            who["avatar"] = pictures.shown(owner);
            html += fill(owner_box, who);
        }
    }
    // Closes item_info_box, which item_main leaves open so that the author box can go inside it.
    html += "</div>";
    html += "<div class=\"item_status_box\">";
    if (using_it)
        html += "<br/>" + fill(in_use_line, params);
    if (is_mine && !is_private)
        html += "<br/>" + fill(public_line, params);
    const auto likers = fan_page::likers_of(users, item);
    if (!likers.empty()) {
        fields counted = params;
        counted["like_count"] = std::to_string(likers.size());
        // One like, or many: the string table has a word for each.
        const char* word = likers.size() == 1 ? "[bc:content:like]</a>" : "[bc:content:likes]</a>";
        html += "<br/>" +
                fill(std::string(likes_line_head) + word + (liked ? liked_part : "") + "</div>",
                     counted);
    }
    html += "</div><div class=\"item_action_box\">";
    // The actions follow from the flags. A private cover of mine not in use offers use it, post to
    // public and remove; a kept private cover of another reader offers remove but no move; another
    // reader's public cover offers like until it is liked.
    if (!using_it)
        html += fill(action("add_to_edition", "use_it"), params);
    if (is_mine) {
        html += fill(is_private ? action("move_public", "post_to_public")
                                : action("move_private", "make_private"),
                     params);
        html += fill(action("remove", "remove"), params);
    } else if (is_private) {
        html += fill(action("remove", "remove"), params);
    } else if (!liked) {
        html += fill(action("like", "like_it"), params);
    }
    html += "</div>";
    // Closes item_content_box and item_main_box, the last two elements opened by item_main. A
    // change to that template's nesting has to be matched here.
    return html + "</div></div>";
}

void book_community::on_mouse(const pui::mouse_event& event) {
    // Moves, releases and other buttons leave last_click alone, so show_likes can place its popup
    // at the press that led to the link.
    if (event.action == pui::mouse_event::act_down && event.button == 0)
        last_click = event;
}

void book_community::on_navigate(const std::string& url, const fields&) {
    log_info("vqm::frame::book_community::on_navigate: url=" + url);
    if (running_proc)
        return;
    const auto hash = url.find('#');
    if (hash == std::string::npos)
        return;
    // The fragment holds both the action and the item, as in "#item?act_=like&id_=7". The parser
    // also undoes the escaping item_html applied to the id, so the handlers below compare plain
    // ids.
    const auto query = parse_url_query(url.substr(hash));
    const auto act = query.find("act_");
    // The users' header links carry "select_user"; the fan page does nothing with them.
    if (act == query.end() || act->second == "select_user")
        return;
    const auto id = query.find("id_");
    if (id == query.end())
        return;
    const user_store* store = controller->store();
    // Every action but "remove" needs a signed-in user, even show_likes; a missing store counts as
    // not signed in. An action name not listed below passes this test and then does nothing.
    if ((!store || !store->is_registered_user()) && act->second != "remove") {
        show_error_fading("msg:signin_required", std::string());
        return;
    }
    const std::string& what = act->second;
    if (what == "move_public")
        share_public(id->second);
    else if (what == "move_private")
        share_private(id->second);
    else if (what == "remove")
        remove_item(id->second);
    else if (what == "add_to_edition")
        add_to_edition(id->second);
    else if (what == "like")
        like(id->second);
    else if (what == "show_likes")
        show_likes(id->second);
}

void book_community::like(const std::string& id) {
    const char* const here = "vqm::frame::book_community::like";
    log_info(std::string(here) + ": id=" + id);
    const auto found = fan_page::find_owner_of(users, id);
    if (!found) {
        log_error(std::string(here) + " not found: " + id);
        return;
    }
    const std::string key = me();
    // One like per user and item: a repeated click ends here, before anything is added or written.
    if (!users.count(key) || fan_page::my_like_for(users, key, id))
        return;
    // The write below replaces the whole likes file with the list in memory, so it must not happen
    // while the stored likes are unknown.
    if (!may_write_(likes_read))
        return;
    users[key].likes.push_back(fan_page::new_like(found->key, id, now()));
    send_write_(paths["users"] + key + "/likes.hcl", users[key].likes);
    render();
}

void book_community::show_likes(const std::string& id) {
    const char* const here = "vqm::frame::book_community::show_likes";
    log_info(std::string(here) + ": id=" + id);
    // The link works as a toggle: a second click while the popup is open closes it.
    if (find_child("likes_popup")) {
        remove_child("likes_popup");
        return;
    }
    const auto found = fan_page::find_owner_of(users, id);
    if (!found) {
        log_error(std::string(here) + " not found: " + id);
        return;
    }
    const auto likers = fan_page::likers_of(users, *found->item);
    if (likers.empty())
        return;
    std::string html = likes_head;
    for (const auto& key : likers) {
        fields who;
        // The keys from likers_of have to be present in `users`; at() throws for one that is not.
        extract_user_info(std::string(), users.at(key).info, who);
        who["avatar"] = pictures.shown(key);
        html += fill(liker, who);
    }
    html += likes_tail;
    const auto pane = bat::bc::find_box(element, "browser");
    if (!pane || !bat::bc::find_box(pane, "html_content"))
        return;
    const auto root = controller->root_node();
    // The click was recorded relative to the box it hit, so it is mapped from that box to the
    // window, in which the popup is placed.
    const pui::world_point at =
        controller->map_to_window(last_click.id, root ? root->tag.id : std::string(),
                                  {last_click.local_x, last_click.local_y});
    // The close callback posts the removal to the queue instead of doing it directly, so the popup
    // is not destroyed while its own code is still making the call.
    auto popup = std::make_shared<likes>(
        controller, queue, "likes_popup", model, root ? root : element, on_update,
        [this] { queue.post([this] { remove_child("likes_popup"); }); }, at);
    if (popup->browser) {
        popup->browser->status_control.reset();
        popup->browser->update();
        popup->browser->set_html(html, std::string(), {}, true);
    }
    // The key must be the same "likes_popup" that find_child and remove_child use, or the toggle
    // and the close callback would not find it.
    children["likes_popup"] = popup;
    refresh(false);
}

} // namespace vqm::frame
