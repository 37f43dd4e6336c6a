// Installing the box tree of the visible screen, the mouse traps of open
// popups and taking the layout down.
#include "windowing/uiproxy/uiproxy.h"

#include "core/log/log.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"

namespace bat {

namespace {

void info(const char* function) {
    log_line line(product_prefix);
    line << function;
    line.flush_info();
}

// Rides along with a posted installation call. When the call is destroyed
// without having run (the UI call queue was full, or there is no tool
// window) the proxy learns that no call is outstanding any more.
struct update_ticket {
    explicit update_ticket(std::atomic<bool>& flag) : posted(flag) {}
    ~update_ticket() {
        if (!ran)
            posted.store(false);
    }
    std::atomic<bool>& posted;
    bool ran = false;
};

} // namespace

void uiproxy::update_layout(const pui::box_variant& root_box,
                            const pui::scale_function& root_scale) {
    pending_update update{pui::clone_box(root_box), root_scale};
    const auto waiting = pending.lock();
    if (!update_posted.load() && !waiting->empty()) {
        // The call that should have taken these was lost; only the newest
        // tree is ever installed, so they can go.
        waiting->clear();
    }
    waiting->push_back(std::move(update));
    if (update_posted.load())
        return; // the call already posted takes this one too
    update_posted.store(true);
    auto ticket = std::make_shared<update_ticket>(update_posted);
    post_ui_call(false, [this, ticket] {
        ticket->ran = true;
        update_layout_();
    });
}

void uiproxy::update_layout_() {
    assert_ui_thread("bat::uiproxy::update_layout_");
    pending_update newest;
    {
        const auto waiting = pending.lock();
        update_posted.store(false);
        if (waiting->empty())
            return;
        newest = waiting->back();
        waiting->clear();
    }
    root = newest.root;
    scale = newest.scale;
    install_root();
}

void uiproxy::install_root() {
    assert_ui_thread("bat::uiproxy::install_root");
    if (!layout) {
        layout = pui::create_layout(style_sheet);
        // Traps registered while there was no layout still want the clicks.
        if (!mouse_traps.empty())
            observe_for_traps_();
        pui::update_layout(*layout, root, scale);
        return;
    }
    pui::update_layout(*layout, root, scale);
    const pui::element* top = pui::element_of(root);
    for (auto it = scenes.begin(); it != scenes.end();) {
        if (!top || !pui::find_element(top, it->first))
            it = scenes.erase(it);
        else
            ++it;
    }
}

void uiproxy::set_style_sheet(const std::string& text) {
    post_ui_call(false, [this, text] { set_style_sheet_(text); });
}

void uiproxy::set_style_sheet_(const std::string& text) {
    assert_ui_thread("bat::uiproxy::set_style_sheet_");
    style_sheet = text;
    if (layout)
        pui::set_layout_style_sheet(*layout, text);
}

void uiproxy::post_register_mouse_trap(const mouse_trap_item& item) {
    post_ui_call(false, [this, item] { register_mouse_trap(item); });
}

void uiproxy::post_unregister_mouse_trap(const std::string& name) {
    post_ui_call(false, [this, name] { unregister_mouse_trap(name); });
}

void uiproxy::register_mouse_trap(const mouse_trap_item& item) {
    assert_ui_thread("bat::uiproxy::register_mouse_trap");
    mouse_traps.push_back(item);
    if (layout && mouse_traps.size() == 1)
        observe_for_traps_();
}

void uiproxy::observe_for_traps_() {
    pui::set_mouse_observer(*layout, [this](const pui::mouse_event& e) { on_trapped_mouse(e); });
    pui::set_escape_observer(*layout, [this] { on_trapped_escape(); });
}

void uiproxy::on_trapped_mouse(const pui::mouse_event& event) {
    assert_ui_thread("bat::uiproxy::on_trapped_mouse");
    if (!layout)
        return;
    // Overlays' traps take no presses: the newest popup's does.
    for (auto it = mouse_traps.rbegin(); it != mouse_traps.rend(); ++it)
        if (it->callback) {
            pui::mouse_callback newest = it->callback;
            newest(event);
            return;
        }
}

void uiproxy::on_trapped_escape() {
    assert_ui_thread("bat::uiproxy::on_trapped_escape");
    if (!layout || mouse_traps.empty())
        return;
    const mouse_trap_item newest = mouse_traps.back();
    if (newest.callback) {
        // Escape closes the newest popup as a press outside it does.
        pui::mouse_event press;
        press.action = pui::mouse_event::act_down;
        newest.callback(press);
    } else if (newest.escape) {
        newest.escape();
    }
}

void uiproxy::unregister_mouse_trap(const std::string& name) {
    assert_ui_thread("bat::uiproxy::unregister_mouse_trap");
    for (auto it = mouse_traps.begin(); it != mouse_traps.end(); ++it) {
        if (it->name == name) {
            mouse_traps.erase(it);
            break;
        }
    }
    if (mouse_traps.empty() && layout) {
        pui::set_mouse_observer(*layout, {});
        pui::set_escape_observer(*layout, {});
    }
}

void uiproxy::delete_layout() {
    info("bat::uiproxy::delete_layout");
    post_ui_call(false, [this] { delete_layout_(); });
}

void uiproxy::delete_layout_() {
    assert_ui_thread("bat::uiproxy::delete_layout_");
    info("bat::uiproxy::delete_layout_");
    layout.reset();
    root = pui::box_variant();
    scenes.clear();
    pending.lock()->clear();
}

} // namespace bat
