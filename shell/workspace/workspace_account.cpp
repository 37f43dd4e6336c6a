// The main window's title bar text, account panel and account popup, and
// the actions of the account panel's links.
#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "shell/controller/central.h"
#include "shell/workspace/account_info_popup.h"
#include "shell/workspace/community_screens.h"
#include "shell/workspace/title_bar.h"
#include "shell/workspace/workspace.h"
#include "windowing/app/ui_call_queue.h"

#include <string>
#include <utility>

namespace vqm::frame {

// Refreshes the title bar's info line, the account popup and the account panel from the current
// user and status_text, and runs the actions behind the panel's links. update_account_info does
// its work in that order, and the panel comes last because building it may fail. The panel and the
// popup get the same kind of link table from account_handlers, whose actions go through later_
// instead of running inside the link's own call. Each action removes the popup, and those that
// open a dialog add it as a named child unless that name is already taken.
void workspace::update_account_info(bool create) {
    if (!resolved)
        return;
    if (title_bar* bar = find_title_bar(); bar && bar->info) {
        const auto& line = bar->info->node;
        // With no current_data the user doesn't count as anonymous, so then only a status text can
        // bring the line up.
        const bool anonymous = owner.current_data && !owner.current_data->is_registered_user();
        if (anonymous || !status_text.empty()) {
            // The sign-in warning wins over the status: an unregistered user with a status_text of
            // "Syncing" sees the warning, a registered one sees "Syncing".
            const std::string text =
                anonymous ? string_table::lookup("content:default_account_warning",
                                                 "you are not signed-in... you won't be able to "
                                                 "access your books on-line")
                          : status_text;
            // Status texts carry the server's words: shown as text.
            bar->info->set_html(std::string(), std::string(), {{"info", text}}, true);
            line->tag.suppressed = false;
            bat::bc::set_visible(true, line);
        } else {
            line->tag.suppressed = true;
        }
        // A text that went must not stay drawn either.
        bar->update_info();
    }
    // on_account_info is a toggle, so the popup has to be removed first. Called with the popup
    // still open, it would only close it, and the new status_text would not be shown.
    if (find_child("account_info_popup")) {
        remove_child("account_info_popup");
        on_account_info();
    }
    try {
        auto* panel = find_optional_child<account_panel>("account_info");
        // An existing panel is left alone unless create is true, which then means reload. A
        // missing panel is built whatever the flag says.
        if (panel && !create)
            return;
        if (panel) {
            // The status goes in before load_user_info, and the panel object stays, so its place
            // among the children doesn't change.
            panel->status_text = status_text;
            panel->load_user_info();
            return;
        }
        // A layout without this box has no account panel; the title line and the popup have been
        // brought up to date by then.
        const auto box = in_main_("client_area_account_info");
        if (!box)
            return;
        account_panel_params params;
        params.name = "account_info";
        params.links = account_handlers();
        params.controller = &owner;
        params.updater = updater_();
        params.status_text = status_text;
        params.model = model;
        params.box = box;
        if (auto made = account_panel_registry::make(params)) {
            // A screen opened before the panel came covers it as well.
            if (!views.empty())
                made->exclude(true);
            // The panel is moved away here, so anything done to it, such as the exclude call, has
            // to come before.
            update_views(std::move(made));
        }
    } catch (const std::exception& e) {
        // The window works without its account panel.
        log_caught("vqm::frame::workspace::update_account_info: the account panel", e);
    }
}

// Builds a new table on each call. The lambdas hold a bare this, so a panel or popup must not call
// them once the workspace is gone.
account_panel::handlers workspace::account_handlers() {
    account_panel::handlers links;
    links.signin = [this] { later_([this] { signin(); }); };
    links.signup = [this] { later_([this] { signup(); }); };
    links.forgot_password = [this] { later_([this] { forgot_password(); }); };
    links.signout = [this] { later_([this] { signout(); }); };
    links.user_account = [this] { later_([this] { user_account(); }); };
    // The extent report runs at once, without later_: it only writes one coordinate and refreshes
    // the layout, and removes no child the caller could be part of.
    links.extent = [this](const pui::extent_info& extent) { on_account_info_extent(extent); };
    return links;
}

// ---- the account actions ----

void workspace::signin() {
    // The popup closes before the check for an open dialog, so the link closes it even when the
    // sign-in dialog is already there.
    remove_child("account_info_popup");
    log_debug_line("vqm::frame::workspace::signin", product_prefix);
    if (find_child("signin"))
        return;
    signin_params params;
    params.place = place_("signin", "signin_dialog", false,
                          [this](const std::string& child) { remove_child(child); });
    // The dialog gets a copy of the controller's user switch, the same callback that signout uses
    // with empty strings.
    params.new_user = owner.new_user_callback;
    if (auto dialog = signin_registry::make(params))
        update_views(std::move(dialog));
}

void workspace::signup() {
    log_debug_line("vqm::frame::workspace::signup", product_prefix);
    remove_child("account_info_popup");
    if (find_child("signup"))
        return;
    signup_params params;
    params.place = place_("signup", "signup_dialog", false,
                          [this](const std::string& child) { remove_child(child); });
    params.method = "quarlo.signup";
    auto dialog = signup_registry::make(params);
    if (!dialog)
        return;
    // The dialog is passed as a copy of the pointer, not moved as in signin, because fill_form
    // still needs it. The form is filled, with no values, only once the dialog is among the views.
    update_views(dialog);
    dialog->fill_form({});
}

void workspace::user_account() {
    log_debug_line("vqm::frame::workspace::user_account", product_prefix);
    remove_child("account_info_popup");
    if (find_child("account_editor"))
        return;
    account_editor_params params;
    // This dialog closes through on_close_document, not remove_child: for the name
    // "account_editor" that handler also calls update_account_info(true), which reloads the panel
    // with the edited data.
    params.place = place_("account_editor", "account_edit_dialog", false,
                          [this](const std::string& child) { on_close_document(child); });
    // The picture comes from the panel, the one place here that holds its local path. Without a
    // panel image_path keeps its default.
    if (const auto* panel = find_optional_child<account_panel>("account_info"))
        params.image_path = panel->local_image_path;
    if (auto editor = account_editor_registry::make(params))
        update_views(std::move(editor));
}

void workspace::signout() {
    log_debug_line("vqm::frame::workspace::signout", product_prefix);
    remove_child("account_info_popup");
    // The switch closes this window with the whole controller: it comes
    // after the current handler has returned.
    queue.post([this] {
        // The callback is copied to a local because the switch takes the controller, and the
        // member with it, down during the call, and a function object must not be destroyed while
        // it runs.
        const central::new_user_function switch_user = owner.new_user_callback;
        if (switch_user)
            switch_user(std::string(), std::string());
    });
}

void workspace::forgot_password() {
    log_info_line("vqm::frame::workspace::forgot_password", product_prefix);
    remove_child("account_info_popup");
    const std::string address = site_root_() + "forgotpassword";
    // The lambda holds its own copy of the address and no this, so it doesn't depend on the
    // workspace when it runs.
    post_ui_call(false, [address] { open_url(address); });
}

void workspace::on_account_info_extent(const pui::extent_info& extent) {
    // The reported content height becomes the y of the top-right corner of the
    // "account_info_extent" box, so the layout around the panel follows its content. A layout
    // without that coordinate is left as it is.
    const auto extent_box = client_area ? bat::bc::find_box(client_area, "account_info_extent")
                                        : jj::xml::layout_pointer();
    const auto y = bat::bc::find_corner_coord("top-right", "y", extent_box);
    if (!y)
        return;
    set_coord_text(y, std::to_string(extent.content_height));
    refresh_layout();
}

void workspace::on_account_info() {
    {
        log_line line(product_prefix);
        line << "vqm::frame::workspace::on_account_info";
        line.flush_info();
    }
    // A second press on the account control closes the popup instead of opening another.
    if (find_child("account_info_popup")) {
        remove_child("account_info_popup");
        return;
    }
    // A press outside closes the popup from inside its own call: a turn
    // later.
    auto close = [this] { queue.post([this] { remove_child("account_info_popup"); }); };
    auto popup = std::make_shared<account_info_popup>(*this, updater_(), model, client_area, close);
    // The popup joins the views before it is filled, and is passed by copy because fill needs the
    // pointer afterwards. The layout refresh comes last, when the content is in.
    update_views(popup);
    popup->fill(account_handlers(), status_text);
    refresh_layout();
}

void workspace::minimize_window() {
    ui.minimize();
}

} // namespace vqm::frame
