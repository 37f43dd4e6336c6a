/*
 * Fills the account panel's page through a chain of callbacks. load_user_info asks for the
 * information file, on_info reads its item into user_info, show_record_ asks for the picture when
 * the item names one, on_avatar decides what stands in its place, and show_user_info renders the
 * result. Each reply is posted to the panel's queue before it touches a member. loading_token
 * marks a pending timer for the loading page; load_user_info sets it, and show_user_info cancels
 * it when the page is ready.
 */
#include "community/account/account.h"

#include "community/account/account_log.h"
#include "community/users/user_info.h"
#include "community/users/user_pictures.h"
#include "core/itemtree/item_file.h"
#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/shell/urls.h"
#include "core/text/unique_id.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"

#include <filesystem>
#include <fstream>
#include <utility>

namespace vqm::frame {

// A free function, since the constructor needs the result for its base class, before the panel's
// own members exist. A null controller or null current_data counts as an unregistered user.
std::string account_definition(const central* controller) {
    const bool registered =
        controller && controller->current_data && controller->current_data->is_registered_user();
    return registered ? "registered_user" : "unregistered_user";
}

account::account(const account_panel_params& p)
    : account_panel(nullptr, account_definition(p.controller), p.controller->own_queue, p.updater,
                    p.name, p.model, p.box),
      controller(p.controller), links(p.links) {
    status_text = p.status_text;
    // Without current_data the connection stays null and send_ does nothing; load_user_info then
    // takes the unregistered branch, which sends no request.
    if (controller->current_data)
        connection =
            bat::data_manager::connection::create(controller->current_data.get(), "account");
    log_account_line("vqm::frame::account::account", name);
    const auto html = bat::bc::find_box(element, "html");
    if (!html)
        return;
    main_html = make_page_(html);
    // Last, because it relies on both the connection and main_html: an unregistered user's page is
    // rendered inside this very call.
    load_user_info();
}

account::~account() {
    log_account_line("vqm::frame::account::~account", name);
    // The member is already null while close runs, so a send_ set off by it would return at once.
    if (connection)
        std::exchange(connection, nullptr)->close();
    // The pages hold a handler that captures this, so they go while the panel is still whole.
    loading_html.reset();
    main_html.reset();
}

std::unique_ptr<bat::bc::html> account::make_page_(const jj::xml::layout_pointer& box) {
    return std::make_unique<bat::bc::html>(
        queue, on_update,
        [this](const std::string& url, const page_values& f) { on_navigate(url, f); }, links.extent,
        nullptr, nullptr, box);
}

// Sends one request and brings its reply to `handler`, a member pointer, so that the file and the
// picture share the same route. Without a connection the handler is not called.
void account::send_(const std::string& user_id, const std::string& tag, const std::string& path,
                    void (account::*handler)(const bat::data_manager::reply&)) {
    if (!connection)
        return;
    using where = bat::data_manager::request_path;
    // The reply's callback posts through this reference and does not touch the panel itself;
    // members are used only once the posted call runs. The reply is captured by value there, as
    // `r` is only a reference within the callback.
    auto to_panel = queue_reference();
    connection->send(
        bat::data_manager::request(where{where::server, path}, user_id, tag,
                                   [this, to_panel, handler](const bat::data_manager::reply& r) {
                                       to_panel->post([this, handler, r] { (this->*handler)(r); });
                                   }));
}

void account::load_user_info() {
    const bool registered =
        controller->current_data && controller->current_data->is_registered_user();
    if (!registered) {
        show_user_info({});
        refresh(false);
        return;
    }
    // A second load while the first still waits replaces its timer, so that one show_loading at
    // most is pending.
    if (loading_token) {
        queue.cancel_delayed(loading_token);
        delayed.release(loading_token);
    }
    loading_token = delayed.add();
    // The 500 ms cover the file and the picture together: on_info leaves the timer running, and
    // show_user_info cancels it.
    queue.post_delayed({loading_delay_ms, [this] { show_loading(); }, loading_token});
    const auto paths = controller->current_data->store().get_user_paths();
    const auto info = paths.find("my_user_info");
    send_("user_info", "read_file", info != paths.end() ? info->second : std::string(),
          &account::on_info);
}

void account::show_loading() {
    // The timer has fired, so its token is given back and emptied; otherwise show_user_info would
    // cancel a call that has already run.
    delayed.release(std::exchange(loading_token, tb::owner_token{}));
    const auto box = bat::bc::find_box(element, "loading");
    if (!box)
        return;
    loading_html = make_page_(box);
    loading_html->set_visible(true);
    loading_html->set_html(std::string(), std::string(), {}, true);
    refresh(false);
}

void account::on_info(const bat::data_manager::reply& r) {
    // A file that did not come, or came damaged, leaves the last good record
    // shown: the account did not change.
    if (r.status != bat::data_manager::reply_status::ok) {
        show_record_();
        return;
    }
    try {
        std::ifstream in(r.path, std::ios::binary);
        hicl::collection items;
        if (!hicl::read(items, in)) {
            log_error_line("vqm::frame::account::on_info: a damaged information file",
                           product_prefix);
            show_record_();
            return;
        }
        // Only the first "user_info" item counts. A file without one leaves the earlier record in
        // place, and so does an exception before the assignment; show_record_ runs in either case.
        for (const auto& item : items)
            if (item->type == "user_info") {
                user_info = *item;
                break;
            }
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::account::on_info: err=") + e.what(),
                       product_prefix);
    }
    show_record_();
}

void account::show_record_() {
    // The value's presence decides, not its text: with an "avatar" value nothing is rendered until
    // on_avatar has the reply.
    if (const auto avatar = user_info.values.find("avatar"); avatar != user_info.values.end()) {
        send_("avatar.img", "page", hicl::item::value::text(avatar->second), &account::on_avatar);
        return;
    }
    show_user_info(named_());
}

void account::on_avatar(const bat::data_manager::reply& r) {
    page_values params = named_();
    if (r.status == bat::data_manager::reply_status::ok && !r.path.empty()) {
        // A file that is no picture leaves the default picture showing.
        if (decodes_as_picture(r.path)) {
            params["avatar"] = file_url_from_path(r.path);
            local_image_path = r.path;
        } else {
            log_account_line("vqm::frame::account::on_avatar", "not a picture: " + r.path, true);
        }
    } else {
        // No file came, so the record's own address goes to the page as it stands. An empty one
        // makes show_user_info take the default picture.
        const auto avatar = user_info.values.find("avatar");
        params["avatar"] =
            avatar != user_info.values.end() ? hicl::item::value::text(avatar->second) : "";
    }
    show_user_info(params);
}

account::page_values account::named_() const {
    page_values params;
    // The first text that is not empty wins: a "name" of "" with a "username" of "reader7" gives
    // "reader7".
    for (const char* key : {"name", "username"})
        if (const auto v = user_info.values.find(key); v != user_info.values.end()) {
            std::string text = hicl::item::value::text(v->second);
            if (!text.empty()) {
                params["name"] = std::move(text);
                break;
            }
        }
    return params;
}

std::string account::default_picture_() const {
    // Searched from the model, not from the panel's own element, so that a registered user's panel
    // finds the anonymous page's picture too.
    const auto anonymous = bat::bc::find_box(model, "_unregistered_user");
    const auto html = bat::bc::find_box(anonymous, "html");
    const auto dep = html ? html->find_child(bat::bc::bcf_name("dep")) : nullptr;
    const auto path =
        dep ? bat::bc::find_element(dep, bat::bc::bcf_name("path"), "name", "account_image")
            : nullptr;
    return path && !path->tag.path.empty() ? path->tag.path : std::string(no_user_picture);
}

void account::show_user_info(const page_values& params) {
    // Before anything is rendered, so that a late timer cannot bring the loading page up over the
    // finished one.
    if (loading_token) {
        queue.cancel_delayed(loading_token);
        delayed.release(std::exchange(loading_token, tb::owner_token{}));
    }
    if (loading_html) {
        loading_html->set_visible(false);
        loading_html.reset();
    }
    if (!main_html)
        return;
    page_values page;
    // No name is the empty name: the page must not show its marker.
    page["user_name"] = std::string();
    if (const auto n = params.find("name"); n != params.end())
        page["user_name"] = n->second;
    if (const auto a = params.find("avatar"); a != params.end() && !a->second.empty()) {
        page["account_image"] = a->second;
    } else {
        page["account_image"] = default_picture_();
        if (controller->current_data) {
            try {
                // The default picture is joined to the user folder: "users/a" and "skin/none.png"
                // give "users/a/skin/none.png", while an absolute picture path replaces the
                // folder. If this throws, local_image_path keeps its old value and the page is
                // still filled.
                local_image_path =
                    (std::filesystem::path(controller->current_data->store().user_folder()) /
                     page["account_image"])
                        .string();
            } catch (const std::exception& e) {
                log_caught("vqm::frame::account::show_user_info: the user folder", e);
            }
        }
    }
    page["session_status"] = status_text;
    page["random"] = new_unique_id();
    user_name = page["user_name"];
    // Names and status texts come from the server: filled in as text.
    main_html->set_html(std::string(), std::string(), page, true);
    refresh(false);
}

void account::on_navigate(const std::string& url, const page_values&) {
    log_account_line("vqm::frame::account::on_navigate", "url=" + url);
    const auto hash = url.find('#');
    if (hash == std::string::npos)
        return;
    // The word after the first '#' selects the link: "page#signin" gives "signin". An address
    // without '#' is ignored.
    const std::string target = url.substr(hash + 1);
    const std::pair<const char*, const std::function<void()>*> table[] = {
        {"signin", &links.signin},
        {"signup", &links.signup},
        {"forgot_password", &links.forgot_password},
        {"signout", &links.signout},
        {"user_account", &links.user_account},
    };
    // An empty handler is passed over, since calling an empty std::function throws.
    for (const auto& [word, handler] : table)
        if (*handler && target == word) {
            queue.post(*handler);
            return;
        }
}

} // namespace vqm::frame
