// The main window: its layout, its views and its geometry.
#include "shell/workspace/workspace.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/net/settings.h"
#include "core/text/string_table.h"
#include "documents/library/library.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "shell/chrome/workspace_chrome.h"
#include "shell/controller/central.h"
#include "shell/workspace/document_list.h"
#include "shell/workspace/title_bar.h"
#include "shell/workspace/wall.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace vqm::frame {

// Matches the definition, not the child's name. A screen left out of this list would hide nothing
// when opened and would never enter `views`, so closing it would uncover nothing either.
bool workspace::covers_client_area(const std::string& definition) {
    static const std::array<const char*, 7> screens = {
        "document_frame", "desk_view",     "library_view", "account_edit_dialog",
        "signin_dialog",  "signup_dialog", "forum"};
    return std::find(screens.begin(), screens.end(), definition) != screens.end();
}

// These three definitions also stand in the list above: an account dialog covers the client area
// like the other screens and differs only in keeping the account button hidden.
bool workspace::is_account_dialog(const std::string& definition) {
    return definition == "account_edit_dialog" || definition == "signin_dialog" ||
           definition == "signup_dialog";
}

workspace::workspace(central& creator, bat::uiproxy& proxy) : workspace_frame(creator, proxy) {
    if (owner.current_data)
        connection = bat::data_manager::connection::create(owner.current_data.get(), "workspace");
    // The anonymous account never signs in: nothing would clear the text.
    if (!owner.current_data || owner.current_data->is_registered_user())
        status_text = string_table::lookup("msg:connecting", "connecting...");
}

// The order matters: the controls go first, then the callbacks that point back here, then the
// children, and the layout pointers last, since the earlier steps still work on the layout.
workspace::~workspace() {
    open_library_button.reset();
    open_desk_button.reset();
    open_file_button.reset();
    recent_docs_button.reset();
    notes_button.reset();
    if (controller && client_area)
        std::get<bat::node_state::mouse_slot>(client_area->tag.callbacks) = nullptr;
    // Whoever else still holds the library hears nothing from it here.
    if (library)
        library->on_deleting = nullptr;
    // The children go while the window is whole: their elements leave the
    // layout the window still holds.
    std::map<std::string, child> leaving;
    // Swapping first leaves `children` empty while the frames are destroyed, so a lookup made by a
    // dying child finds nothing instead of a map that is half torn down.
    leaving.swap(children);
    leaving.clear();
    // The member becomes null before `close()` runs, so nothing called from the close can reach
    // the connection through it.
    if (connection)
        std::exchange(connection, nullptr)->close();
    views.clear();
    status_text.clear();
    library.reset();
    client_area.reset();
    main_box.reset();
}

void workspace::register_factory() {
    workspace_registry::set([](central& controller) -> std::unique_ptr<workspace_frame> {
        return std::make_unique<workspace>(controller, controller.proxy);
    });
}

// The callback holds a bare `this`: whoever receives it must not call it after the window is gone.
bat::update_callback workspace::updater_() {
    return [this](const bat::update_info& info) { update(info); };
}

// Before `set_bcf` has made the controller this is a default record, so every caller tests `valid`
// before it reads the box tree.
bc::root_layer_record workspace::root_layer_() const {
    return controller ? controller->root_layer() : bc::root_layer_record{};
}

// Null both before the layout is set and when the skin has no such box. Callers take that as "this
// part is absent" and skip it.
jj::xml::layout_pointer workspace::in_main_(const std::string& id) const {
    return main_box ? bat::bc::find_box(main_box, id) : nullptr;
}

void workspace::later_(std::function<void()> call) {
    queue_reference()->post(std::move(call));
}

std::string workspace::site_root_() const {
    return owner.current_data ? owner.current_data->settings().site_root : tb::ft::load_site_root();
}

frame_place workspace::place_(const std::string& child_name, const std::string& definition,
                              bool in_document_box, const close_step& close) {
    frame_place place;
    place.name = child_name;
    place.definition = definition;
    place.controller = &owner;
    place.updater = updater_();
    // Without a close step `place.close` is left as it was constructed.
    if (close)
        place.close = [this, close, child_name] {
            // The posted closure takes its own copies of the step and the name, because by the
            // time it runs the frame that held the outer closure may already be gone.
            later_([close, child_name] { close(child_name); });
        };
    place.model = model;
    place.owner = in_document_box && client_area ? bat::bc::find_box(client_area, "document_box")
                                                 : client_area;
    return place;
}

// Each delayed call gets its own token in `delayed`, which also travels with the queued task. The
// token is released before `call` runs, so a call that throws leaves no token behind, and one that
// posts itself again simply gets a new one.
void workspace::post_later_(std::int32_t ms, std::function<void()> call) {
    const tb::owner_token token = delayed.add();
    queue.post_delayed({ms,
                        [this, token, call = std::move(call)] {
                            delayed.release(token);
                            call();
                        },
                        token});
}

// ---- the layout ----

void workspace::set_bcf(std::function<void()> close, const std::string& layout_folder,
                        const bat::item_path& skin, jj::xml::layout_pointer layout,
                        std::shared_ptr<bat::storage> storage) {
    // `model` has to be set here, while `layout` still holds the tree: the `resolve` call at the
    // end moves it away.
    model = layout;
    // Both boxes are looked up before the controller exists, so a layout that lacks one throws
    // before any event handler is set. "client_area" is searched inside "main", not in the whole
    // model.
    main_box = bat::bc::find_element(model, bat::bc::bcf_name("box"), "id", "main");
    if (!main_box) {
        log_error_line("vqm::frame::workspace::set_bcf: the main frame not found", product_prefix);
        throw std::runtime_error("the main frame not found");
    }
    client_area = bat::bc::find_element(main_box, bat::bc::bcf_name("box"), "id", "client_area");
    if (!client_area) {
        log_error_line("vqm::frame::workspace::set_bcf: the client frame not found",
                       product_prefix);
        throw std::runtime_error("the client frame not found");
    }
    controller = std::make_shared<bc::workspace>(queue, model, layout_folder, owner.user_config);
    // The handlers are installed before `resolve` starts, so an event raised while the layout is
    // being resolved already finds them. The "exit" entry takes over `close`, and the title bar's
    // close button reaches it by raising that event.
    controller->events["updated"] = [this] { on_updated(); };
    controller->events["exit"] = std::move(close);
    controller->events["resize"] = [this] { update_children(); };
    // A move or resize that ended is saved at once, not only at the close.
    controller->events["placed"] = [this] { owner.save_user_config(); };
    controller->events["restore_window"] = [this] { on_restore_window(); };
    resolve([this] { on_resolved(); }, [this] { on_resolve_step(); }, skin, updater_(),
            std::move(layout), std::move(storage));
}

void workspace::on_resolve_step() {
    if (!client_area)
        return;
    // This runs at each step, so several refreshes can be waiting at once when the box is there.
    // The home page is made only once.
    if (bat::bc::find_box(model, "_registered_user"))
        post_later_(account_info_delay_ms, [this] { update_account_info(false); });
    show_wall();
}

void workspace::on_resolved() {
    log_info_line("vqm::frame::workspace::on_resolved: " + name, product_prefix);
    resolved = true;
    // The status has to be up before the library is made: `on_load_library` removes it, and a
    // removal that came first would leave the loading text standing.
    show_status("status:loading_library");
    const std::uint32_t recents =
        owner.user_config ? static_cast<std::uint32_t>(owner.user_config->max_recents) : 20u;
    // The library holds the user's store, and with it the whole manager.
    const std::shared_ptr<appdata_manager>& data = owner.current_data;
    // The store pointer shares ownership with `data` while pointing at the store inside it, so the
    // manager cannot be destroyed while the library keeps that pointer. Without a manager both the
    // store and the broker are null.
    take_library(make_library(queue, recents,
                              data ? std::shared_ptr<user_store>(data, &data->store()) : nullptr,
                              data.get(), [this] { on_load_library(); }));
    // The client area takes the mouse, so that a press there reaches no box
    // below it.
    std::get<bat::node_state::mouse_slot>(client_area->tag.callbacks) =
        bat::uiproxy::relay_mouse_event(queue_reference(), [](const pui::mouse_event&) {});
    controller->bind_layout(true);
    post_later_(account_info_delay_ms, [this] { update_account_info(false); });
    post_later_(wall_delay_ms, [this] { show_wall(); });
    // `on_updated` may already have made a title bar that has the close handler alone. It is
    // removed and made again here with the full set of handlers.
    if (controller && in_main_("title_bar")) {
        remove_child("title_bar");
        make_title_bar_(false);
    }
    if (resolved)
        ready();
}

// `on_deleting` is set before the kept deletions are told, because each of them can make the
// library delete a document, and the frames showing it must close first. The exchange empties the
// controller's list before the loop, so each deletion is told once and a new one cannot disturb
// the iteration. With a null library the list stays as it is.
void workspace::take_library(std::shared_ptr<doc::library> made) {
    library = std::move(made);
    if (!library)
        return;
    library->on_deleting = [this](const hicl::item& entry) { close_deleted_document(entry); };
    // What the data manager told before the library was made.
    for (const document_deleted& deleted : std::exchange(owner.deletions_untold, {}))
        on_deleted_elsewhere(deleted);
}

// Callers first check that the "title_bar" box exists and that no title bar child is left, since
// the assignment at the end replaces an entry without the work of `remove_child`. The close
// handler is set first, so a failure in a later one still leaves a bar that can close the window.
void workspace::make_title_bar_(bool close_only) {
    title_bar::handlers links;
    links.controller = &owner;
    links.owner_update = updater_();
    links.box = in_main_("title_bar");
    try {
        // The close raises the controller's "exit", which runs in a later
        // turn: the title bar is gone by then.
        links.close = [this] {
            if (controller)
                controller->raise_event("exit");
        };
        if (!close_only) {
            links.account_info = [this] { on_account_info(); };
            links.minimize = [this] { minimize_window(); };
        }
    } catch (const std::exception& e) {
        // The title bar goes with the handlers it has.
        log_caught("vqm::frame::workspace::make_title_bar_: its handlers", e);
    }
    children["title_bar"] = std::make_shared<title_bar>("title_bar", queue, links);
}

title_bar* workspace::find_title_bar() const {
    return find_optional_child<title_bar>("title_bar");
}

void workspace::on_updated() {
    const bc::root_layer_record record = root_layer_();
    // Returning here leaves `updated_unseen` set, so the tree is still handed over by a later
    // event that finds a valid record.
    if (!record.valid)
        return;
    if (!find_child("title_bar") && in_main_("title_bar"))
        make_title_bar_(true);
    // A handler that composes several times raises as many events, which
    // all run after it and find the same tree: the first one hands it over,
    // the others would only copy it again.
    if (!std::exchange(controller->updated_unseen, false))
        return;
    ui.update_layout(record.root_box, record.scale);
}

void workspace::on_restore_window() {
    title_bar* bar = find_title_bar();
    if (!bar || !bar->minimize_button)
        return;
    // The arrow calls the button's own `reset`; the title bar keeps the button.
    bar->minimize_button->reset();
    bar->update_info();
}

void workspace::on_load_library() {
    log_info_line("vqm::frame::workspace::on_load_library: " + name, product_prefix);
    // One row per main button: the field that owns it, its box in the skin and the method it runs.
    // A new button needs a row here, a field and a reset in the destructor.
    struct main_button {
        std::unique_ptr<bat::bc::labeled_button>& field;
        const char* id;
        void (workspace::*action)();
    };
    const main_button buttons[] = {
        {notes_button, "notes_button", &workspace::on_open_notes},
        {open_library_button, "open_library_button", &workspace::on_open_library},
        {open_desk_button, "open_desk_button", &workspace::on_open_desk},
        {open_file_button, "open_file_button", &workspace::on_open_file},
        {recent_docs_button, "recent_docs_button", &workspace::on_recent_docs},
    };
    for (const main_button& b : buttons) {
        // A button that exists is kept, so a second load makes no duplicates. One whose box is
        // missing stays null and is tried again at the next load.
        if (b.field)
            continue;
        if (const auto box = in_main_(b.id))
            b.field = std::make_unique<bat::bc::labeled_button>(
                queue, updater_(), [this, action = b.action] { (this->*action)(); }, std::string(),
                box);
    }
    // The library is read: its loading status goes, a write error stays.
    if (unsaved_text.empty())
        remove_child("client_application_status");
    // Needed even though `remove_child` redraws: when a write error keeps the status line, nothing
    // else here would show the new buttons.
    refresh_layout();
}

void workspace::ready() {
    log_info_line("vqm::frame::workspace::ready: " + name, product_prefix);
}

// ---- views ----

void workspace::set_home_state_(bool covered) {
    // Hiding is done through `suppressed` alone; `set_visible` gets true whether the home state is
    // being covered or uncovered.
    if (const auto background = in_main_("background")) {
        background->tag.suppressed = covered;
        bat::bc::set_visible(true, background);
    }
    if (auto* home = find_optional_child<wall>("wallpaper"); home && home->element)
        home->element->tag.suppressed = covered;
}

// The new name is pushed only after the loop, so the screen does not exclude itself. With `views`
// holding a library, opening a reading frame excludes the library and leaves library, frame. A
// child that covers nothing, such as a popup, is only registered and drawn.
void workspace::update_views_(active& frame, base::child entry) {
    if (covers_client_area(frame.definition)) {
        set_home_state_(true);
        if (const auto it = children.find("account_info"); it != children.end())
            if (const auto* panel = it->second.as_active(); panel && *panel && (*panel)->element)
                (*panel)->element->tag.suppressed = true;
        show_account_button(!is_account_dialog(frame.definition));
        for (const std::string& below : views)
            if (auto* screen = find_optional_child<active>(below))
                screen->exclude(true);
        views.push_back(frame.name);
    }
    children[frame.name] = std::move(entry);
    refresh_layout();
}

// `child_name` is read again after the base has dropped the child, so it must not refer to a
// string the child owns.
void workspace::remove_child(const std::string& child_name) {
    bcf_skin::remove_child(child_name);
    const auto it = std::find(views.begin(), views.end(), child_name);
    if (it == views.end()) {
        refresh_layout();
        return;
    }
    // Say the stack is library, A, B and A's child is already gone. Removing B erases it, the loop
    // then drops A, and the library is uncovered. Removing a screen from the middle just uncovers
    // the top one again.
    views.erase(it);
    // A name whose child went another way would leave the screen covered:
    // it is dropped, down to a screen that is still open.
    while (!views.empty() && !find_child(views.back()))
        views.pop_back();
    if (views.empty()) {
        set_home_state_(false);
        if (auto* panel = find_optional_child<active>("account_info"))
            panel->exclude(false);
        show_account_button(false);
        refresh_layout();
        return;
    }
    if (auto* top = find_child<active>(views.back()))
        uncover_(*top);
}

// Returns true without a change when the screen is already on top or is not in the stack. With A,
// B, C open, bringing A forward erases it, excludes B and C, and leaves B, C, A. `name` is used
// after the erase, so it must not refer to an entry of `views`.
bool workspace::bring_to_front(const std::string& name) {
    auto* screen = find_optional_child<active>(name);
    if (!screen)
        return false;
    const auto it = std::find(views.begin(), views.end(), name);
    if (it == views.end() || std::next(it) == views.end())
        return true;
    views.erase(it);
    for (const std::string& above : views)
        if (auto* covered = find_optional_child<active>(above))
            covered->exclude(true);
    views.push_back(name);
    uncover_(*screen);
    return true;
}

// The documents are listed again before the screen is let back in, so the redraw at the end shows
// the fresh list. The cast leaves alone a screen of that definition that is not a `document_list`.
void workspace::uncover_(active& top) {
    show_account_button(!is_account_dialog(top.definition));
    if (top.definition == "library_view" || top.definition == "desk_view")
        if (auto* list = dynamic_cast<document_list*>(&top))
            list->show_documents(true);
    top.exclude(false);
    refresh_layout();
}

void workspace::refresh_layout() {
    update(bat::update_info{});
}

void workspace::update_children() {
    // The qualified call runs the base's version directly, without virtual dispatch.
    base::update(bat::update_info{});
}

// `remove_child` redraws as well, except when the name left on top of the stack is not an active
// frame; this call covers that case.
void workspace::remove_and_redraw(const std::string& child_name) {
    remove_child(child_name);
    refresh_layout();
}

void workspace::show_account_button(bool visible) {
    if (title_bar* bar = find_title_bar(); bar && bar->account_info_button)
        bar->account_info_button->set_visible(visible);
}

// ---- geometry ----

pui::world_params workspace::get_client_params() {
    const bc::root_layer_record record = root_layer_();
    if (!record.valid) {
        log_error_line("vqm::frame::workspace::get_client_params", product_prefix);
        return {};
    }
    const pui::element* root = pui::element_of(record.root_box);
    // The layout node and its composed element are matched by the tag's id. When the client area
    // has no element in the tree, the size of the whole root is given instead.
    const pui::element* client =
        client_area ? pui::find_element(root, client_area->tag.id) : nullptr;
    return pui::get_world_params(record.root_box, client ? client : root);
}

// In a client area of 800 by 600, the fractions 0.5 and 0.25 give 400 and 150. While nothing is
// composed the size is zero, and so is the result.
pui::world_point workspace::map_from_relative(pui::world_point fractions) {
    const pui::world_params client = get_client_params();
    return {fractions.x * client.width, fractions.y * client.height};
}

// An empty id stands for the root element. An id that is not in the tree gives the point back
// unchanged, which a caller cannot tell from a real result.
pui::world_point workspace::map_to_window(const std::string& from_id, const std::string& to_id,
                                          pui::world_point point) {
    const bc::root_layer_record record = root_layer_();
    if (!record.valid)
        return point;
    const pui::element* root = pui::element_of(record.root_box);
    auto find = [root](const std::string& id) {
        return id.empty() ? root : pui::find_element(root, id);
    };
    const pui::element* from = find(from_id);
    if (!from)
        return point;
    const pui::world_params e = pui::get_world_params(record.root_box, from);
    const pui::element* to = find(to_id);
    if (!to)
        return point;
    const pui::world_params t = pui::get_world_params(record.root_box, to);
    // With the source at 100, 50 and the target at 30, 20, the point 5, 5 becomes 75, 35: the same
    // spot measured from the target's origin.
    return {e.x - t.x + point.x, e.y - t.y + point.y};
}

// Unlike `map_to_window`, an empty id is not taken as the root here. When the element is not found
// the fractions come back unscaled, so 0.5 stays 0.5 rather than becoming half a width.
pui::world_point workspace::fraction_to_pixels(const std::string& element_id,
                                               pui::world_point point) {
    const bc::root_layer_record record = root_layer_();
    if (!record.valid)
        return point;
    const pui::element* e = pui::find_element(pui::element_of(record.root_box), element_id);
    if (!e)
        return point;
    const pui::world_params w = pui::get_world_params(record.root_box, e);
    return {point.x * w.width, point.y * w.height};
}

} // namespace vqm::frame
