// The layout: binds one box tree to the screen. It keeps the current root,
// an index of every element by id and the view map, whose entries own the
// primitives that draw the boxes. Used on the UI thread only.
#pragma once

#include "platform/win/win_types.h"
#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/primitive.h"
#include "windowing/boxes/view_entry.h"
#include "windowing/boxes/world_params.h"
#include "windowing/notus/event.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pui {

struct layout {
    virtual ~layout();
};

struct notus_layout : layout {
    notus_layout() = default;
    notus_layout(const notus_layout&) = delete;
    notus_layout& operator=(const notus_layout&) = delete;
    ~notus_layout() override;

    // A world length in whole pixels: the scale function's value plus 0.5,
    // truncated toward zero. Throws boost::bad_function_call for an empty
    // scale and boost::math::rounding_error for a value out of range.
    std::int32_t to_pixels(float length) const;

    // The window of an entry's primitive; none for an empty entry or a plain
    // primitive.
    static window_frame_ref entry_window(const view_entry& entry);
    // The composed bitmap of an image, group or web entry; none otherwise.
    static std::shared_ptr<bmp_cache> entry_bitmap(const view_entry& entry);

    // Installs a new tree: drops the views of boxes that went away, creates
    // or reuses the views of the new tree (parents first) and updates all.
    void set_root(const box_variant& new_root, const scale_function& new_scale);
    // Visibility propagation, pass 1 (children first) and pass 2 (parents
    // first) over the current tree.
    void update_all();
    // The native window that hosts the box (searching from its parent up);
    // none for "$$root", for an empty id and for an unknown box.
    window_frame_ref find_view(const std::string& id) const;
    // The group entry of the box's parent, or with `walk_up` of its nearest
    // ancestor that has one; empty when there is none.
    view_entry find_group_entry(const std::string& id, bool walk_up) const;
    // The physical group whose bitmap the box is painted into: as
    // find_group_entry, except that virtual groups are passed over on the
    // way up, whether or not `walk_up` is set, since a virtual group has no
    // bitmap and its children are blended into the physical group above it.
    // Empty when no physical group is reached: the box then needs a window.
    view_entry find_drawing_group(const std::string& id, bool walk_up) const;
    // Whether the box shows on the screen: it and every box above it are
    // visible. A box with a window of its own maps that window only then;
    // a hidden group still lays out, measures and draws its boxes.
    bool box_shown(const std::string& id) const;
    // Drops the views of the box and of everything below it.
    void destroy_view(const std::string& id);
    // Routes one mouse event that `caller`'s window received (`pt` in screen
    // pixels); true asks the calling view to keep the mouse captured.
    bool process_mouse(primitive_base* caller, platform::win::point pt,
                       const notus::impl::mouse_event& e);
    // Close, minimise and restore of a view's window go to the root box.
    void process_syscommand(int command);
    // The window pixel of a world point of the box.
    pixel_point world_to_pixel(const std::string& id, world_point point) const;

    // View factories: make sure the view map holds a live primitive or view
    // for the box. An entry of another kind throws std::bad_variant_access.
    void create_primitive(const std::string& id, const ref<color_box>& box);
    void create_primitive(const std::string& id, const ref<image_box>& box);
    void create_primitive(const std::string& id, const ref<window_box>& box);
    void create_primitive(const std::string& id, const ref<base_layer>& box);
    void create_primitive(const std::string& id, const ref<group_box>& box);
    void create_primitive(const std::string& id, const ref<web_box>& box);

    // The two passes and the step they run per entry (true: go on below).
    void update_children_first(const child_entry& entry, std::uint32_t pass);
    void update_parents_first(const child_entry& entry, std::uint32_t pass);
    bool pass_step(const view_entry& entry, std::uint32_t pass);

    box_variant root; // empty until the first tree arrives
    // One entry per box that has a primitive; the root under "$$root".
    std::map<std::string, view_entry> views;
    scale_function scale; // world length -> pixels
    std::string style_sheet;
    // Told of every press a box takes, and of every press none takes.
    std::function<void(const mouse_event&)> mouse_observer;
    // Told when Escape is pressed in a window of the layout.
    std::function<void()> escape_observer;
    // Every element of the current tree by id, the root under "$$root".
    std::unordered_map<std::string, box_variant> index;
    std::vector<primitive_base*> visited;

private:
    void index_(const child_entry& entry);
    void register_(const child_entry& entry);
    void propagate_visibility_(const box_variant& box);
    // `cut_away`: the point lies outside a physical group that paints this
    // box into its bitmap, so the box shows nothing there (a box with a
    // window of its own is not painted by the group and is tested anyway).
    view_entry hit_test_(const notus::impl::mouse_event& e, platform::win::point pt,
                         const child_entry& entry, bool cut_away = false);
    bool send_mouse_event_(const notus::impl::mouse_event& e, platform::win::point pt,
                           const view_entry& entry, bool hit_test);
    bool transparent_(const view_entry& entry, std::int32_t dx, std::int32_t dy) const;
    // The topmost box that shows at the point, whether or not it takes the
    // mouse; empty when none does.
    view_entry box_at_(platform::win::point pt, const child_entry& entry, bool cut_away = false);
    // Tells the mouse observer of a press that no box took, naming the box
    // that shows where it fell (or none): a press there is outside any popup.
    void observe_untaken_press_(const notus::impl::mouse_event& e, platform::win::point pt);
    // Sends the window of this layout under a pointer that stands still a
    // move to where it stands: X tells of no move when windows and boxes
    // come and go under the pointer, so the box now under it would show no
    // hover and keep an old one's state until the pointer moved.
    void follow_still_pointer_();
    // Gives the capture to the root's window while a box holds a pressed
    // button and no window holds the mouse: the window that took the press
    // went with its box (a look that swaps the pressed box's pictures), and
    // the drag's moves and its release must still reach the pressed box.
    void keep_drag_();
};

} // namespace pui
