// Installing trees, the two passes, dropping views and the lookups of the
// layout.
#include "windowing/boxes/layout_update.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "windowing/app/fatal_message.h"
#include "windowing/app/ui_thread.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/notus_layout.h"

namespace pui {

namespace {

const std::string root_id = "$$root";

// Set while a layout is built or a tree installed; only guards against
// re-entry on the UI thread.
bool busy = false;

struct pending_update {
    notus_layout* layout = nullptr;
    box_variant root;
    scale_function scale;
};
// The newest tree that arrived while busy.
std::optional<pending_update> pending;

fatal_error_reporter& reporter() {
    static fatal_error_reporter r;
    return r;
}

void collect_ids_(const element* e, std::set<std::string>& ids) {
    if (!e)
        return;
    for (const auto& c : e->children) {
        ids.insert(c.id);
        collect_ids_(element_of(c.box), ids);
    }
}

// Erases the entries of every descendant, children before parents.
void erase_below_(notus_layout& l, const element* e) {
    if (!e)
        return;
    for (const auto& c : e->children) {
        erase_below_(l, element_of(c.box));
        l.views.erase(c.id);
        l.index.erase(c.id);
    }
}

bool slot7_set_(const element& e) {
    return static_cast<bool>(std::get<rendered_slot>(e.attributes.callbacks));
}

// Runs `f` with the busy flag set, then the trees that arrived meanwhile.
template <class F> void run_busy_(F&& f) {
    busy = true;
    try {
        f();
        while (pending) {
            pending_update next = std::move(*pending);
            pending.reset();
            next.layout->set_root(next.root, next.scale);
        }
    } catch (...) {
        busy = false;
        pending.reset();
        throw;
    }
    busy = false;
}

} // namespace

std::shared_ptr<notus_layout> create_layout(const std::string& style_sheet) {
    assert_ui_thread("pui::create_layout");
    std::shared_ptr<notus_layout> l;
    run_busy_([&] {
        l = std::make_shared<notus_layout>();
        l->style_sheet = style_sheet;
    });
    return l;
}

void update_layout(notus_layout& layout, const box_variant& root, const scale_function& scale) {
    assert_ui_thread("pui::update_layout");
    if (busy) {
        pending = pending_update{&layout, root, scale};
        return;
    }
    run_busy_([&] { layout.set_root(root, scale); });
}

bool layout_busy() {
    return busy;
}

void forget_pending_update_(const notus_layout* layout) {
    if (pending && pending->layout == layout)
        pending.reset();
}

void set_mouse_observer(notus_layout& layout, std::function<void(const mouse_event&)> observer) {
    layout.mouse_observer = std::move(observer);
}

void set_escape_observer(notus_layout& layout, std::function<void()> observer) {
    layout.escape_observer = std::move(observer);
}

void set_layout_style_sheet(notus_layout& layout, const std::string& style_sheet) {
    layout.style_sheet = style_sheet;
}

std::shared_ptr<image> element_image(notus_layout& layout, const std::string& id) {
    auto it = layout.views.find(id);
    if (it == layout.views.end())
        return {};
    std::shared_ptr<bmp_cache> bmp = notus_layout::entry_bitmap(it->second);
    if (!bmp || !bmp->bitmap)
        return {};
    return make_handle_image(bmp->bitmap);
}

void set_fatal_error_reporter(fatal_error_reporter r) {
    reporter() = std::move(r);
}

void report_fatal_error_(const std::string& caption, const std::string& text) {
    if (reporter()) {
        reporter()(caption, text);
        return;
    }
    show_fatal_error(caption, text);
}

void notus_layout::set_root(const box_variant& new_root, const scale_function& new_scale) {
    const std::size_t before = views.size();
    std::set<std::string> ids;
    collect_ids_(element_of(new_root), ids);
    std::vector<std::string> gone;
    for (const auto& kv : views)
        if (kv.first != root_id && !ids.count(kv.first))
            gone.push_back(kv.first);
    for (const auto& id : gone)
        if (views.count(id))
            destroy_view(id);

    root = new_root;
    scale = new_scale;
    // The whole tree is indexed before any view is made: making a view can
    // run a pass over every view (an active page whose load completes at
    // once), and each view finds its box through the index.
    index.clear();
    index_(child_entry{root_id, root});
    register_(child_entry{root_id, root});
    update_all();
    if (!gone.empty())
        keep_drag_();
    // Boxes came or went: the one under the pointer may be another now.
    // With none gone, the views are the old ones and any new ones.
    if (!gone.empty() || views.size() != before)
        follow_still_pointer_();
}

void notus_layout::index_(const child_entry& entry) {
    if (box_empty(entry.box))
        return;
    index[entry.id] = entry.box;
    for (const auto& c : element_of(entry.box)->children)
        index_(c);
}

void notus_layout::register_(const child_entry& entry) {
    if (box_empty(entry.box))
        return;
    std::visit([&](const auto& box) { create_primitive(entry.id, box); }, entry.box);
    // The children of the element as they are now (a factory never changes them).
    for (const auto& c : element_of(entry.box)->children)
        register_(c);
}

void notus_layout::update_all() {
    if (box_empty(root))
        return;
    propagate_visibility_(root);
    update_children_first(child_entry{root_id, root}, 1);
    update_parents_first(child_entry{root_id, root}, 2);
}

void notus_layout::propagate_visibility_(const box_variant& box) {
    element* e = element_of(box);
    if (!e)
        return;
    for (auto& c : e->children) {
        element* ce = element_of(c.box);
        if (!ce)
            continue;
        if (!e->attributes.visible && !slot7_set_(*e))
            ce->attributes.visible = false;
        propagate_visibility_(c.box);
    }
}

void notus_layout::update_children_first(const child_entry& entry, std::uint32_t pass) {
    auto own = views.find(entry.id);
    if (own == views.end())
        return;
    if (element* e = element_of(entry.box))
        for (const auto& c : e->children)
            if (views.count(c.id))
                update_children_first(c, pass);
    own = views.find(entry.id); // a step may have changed the map
    if (own != views.end())
        pass_step(view_entry(own->second), pass);
}

void notus_layout::update_parents_first(const child_entry& entry, std::uint32_t pass) {
    auto own = views.find(entry.id);
    if (own == views.end())
        return;
    if (!pass_step(view_entry(own->second), pass))
        return;
    if (element* e = element_of(entry.box))
        for (const auto& c : e->children)
            if (views.count(c.id))
                update_parents_first(c, pass);
}

void notus_layout::destroy_view(const std::string& id) {
    element* e = id == root_id ? element_of(root) : find_element(element_of(root), id);
    if (id != root_id) {
        // The parent's key in the view map ("$$root" for a child of the root,
        // whatever the root element's own id is).
        std::string parent;
        if (e && e->parent) {
            // The parent's own id: a box added to a parent that was not yet in
            // its tree keeps an outdated parent_id.
            parent = e->parent == element_of(root) ? root_id : e->parent->id;
        } else {
            parent = find_parent_id(root, id);
            if (parent.empty())
                parent = root_id;
        }
        if (!parent.empty()) {
            auto it = views.find(parent);
            if (it != views.end() && it->second.index() == group_entry)
                std::get<group_entry>(it->second)->recompose = true;
        }
    }
    erase_below_(*this, e);
    views.erase(id);
    index.erase(id);
}

namespace {

// What the ancestor walk below does with one ancestor's view.
enum class verdict { take, go_on, stop };

// The view of the nearest ancestor of `id` (its parent first, the root last)
// that `judge` takes; `judge` gets null for an ancestor without a view. Null
// when none is taken or `id` is not in the tree.
template <class Judge>
const view_entry* nearest_ancestor_view_(const notus_layout& layout, const std::string& id,
                                         Judge judge) {
    std::string key = id;
    while (!(key == root_id || key.empty())) {
        std::string parent;
        try {
            parent = find_parent_id(layout.root, key);
        } catch (const std::exception&) {
            // Discarded: an id that is not in the tree has no ancestor's
            // view, as promised.
            return nullptr;
        }
        key = parent.empty() ? root_id : parent;
        auto it = layout.views.find(key);
        switch (judge(it == layout.views.end() ? nullptr : &it->second)) {
        case verdict::take:
            return &it->second;
        case verdict::stop:
            return nullptr;
        case verdict::go_on:
            break;
        }
    }
    return nullptr;
}

bool is_group_(const view_entry* e) {
    return e && e->index() == group_entry;
}

} // namespace

bool notus_layout::box_shown(const std::string& id) const {
    std::string key = id;
    while (!(key == root_id || key.empty())) {
        const auto it = index.find(key);
        const element* e = it == index.end() ? nullptr : element_of(it->second);
        if (!e || !e->attributes.visible)
            return false;
        try {
            key = find_parent_id(root, key);
        } catch (const std::exception&) {
            return false; // not in the tree: nothing of it shows
        }
    }
    const element* top = element_of(root);
    return top && top->attributes.visible;
}

window_frame_ref notus_layout::find_view(const std::string& id) const {
    const view_entry* found = nearest_ancestor_view_(*this, id, [](const view_entry* e) {
        return e && entry_window(*e) ? verdict::take : verdict::go_on;
    });
    return found ? entry_window(*found) : window_frame_ref();
}

view_entry notus_layout::find_group_entry(const std::string& id, bool walk_up) const {
    const view_entry* found = nearest_ancestor_view_(*this, id, [walk_up](const view_entry* e) {
        if (is_group_(e))
            return verdict::take;
        return walk_up ? verdict::go_on : verdict::stop;
    });
    return found ? *found : view_entry();
}

view_entry notus_layout::find_drawing_group(const std::string& id, bool walk_up) const {
    const view_entry* found = nearest_ancestor_view_(*this, id, [walk_up](const view_entry* e) {
        if (is_group_(e))
            return std::get<group_entry>(*e)->is_virtual() ? verdict::go_on : verdict::take;
        return walk_up ? verdict::go_on : verdict::stop;
    });
    return found ? *found : view_entry();
}

pixel_point notus_layout::world_to_pixel(const std::string& id, world_point point) const {
    return to_pixel_point(point, find_window_geometry(root, id), scale);
}

} // namespace pui
