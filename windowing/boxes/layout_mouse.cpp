// Mouse routing and system commands of the layout: which box is under the
// pointer, which boxes hold the pressed button, and what each box is told.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "core/log/log.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/composition.h"
#include "windowing/boxes/group_primitive.h"
#include "windowing/boxes/notus_layout.h"
#include "windowing/notus/displays.h"

namespace pui {

namespace {

// The view map keeps the root's view under this key, so lookups here never use the root element's
// own id.
const std::string root_id = "$$root";
constexpr std::uint32_t pressed_bit = primitive_base::mouse_pressed;
constexpr std::uint32_t inside_bit = primitive_base::mouse_inside;

using native_mouse = notus::impl::mouse_event;
using action = notus::impl::mouse_action;

// A copy of the map's entries: callbacks may change the map meanwhile.
std::vector<view_entry> entries_(const std::map<std::string, view_entry>& views) {
    std::vector<view_entry> out;
    out.reserve(views.size());
    for (const auto& kv : views)
        out.push_back(kv.second);
    return out;
}

// Whether the point lies on the entry's pixel rectangle.
bool inside_(const view_entry& entry, platform::win::point pt) {
    const primitive_base* p = entry_primitive(entry);
    if (!p)
        return false;
    // The right and bottom edges lie outside: a box at x 5 with width 10 covers the pixels 5 to
    // 14.
    std::int32_t dx = pt.x - p->x;
    std::int32_t dy = pt.y - p->y;
    return dx >= 0 && dx < p->width && dy >= 0 && dy < p->height;
}

} // namespace

bool notus_layout::process_mouse(primitive_base* caller, platform::win::point pt,
                                 const native_mouse& e) {
    // Leaves before any state is touched, so a double click changes neither hover nor press.
    if (e.action == action::double_click)
        return false;
    // Lists the boxes already told about this event; send_mouse_event_ consults it so that the hit
    // test does not tell a pressed box twice.
    visited.clear();

    // The inside bit is taken from every box here and set again by send_mouse_event_ only where
    // the pointer still is. Comparing this list with the new bits shows which boxes the pointer
    // has left.
    std::vector<view_entry> hovered;
    hovered.reserve(100);
    for (const auto& entry : entries_(views)) {
        primitive_base* p = entry_primitive(entry);
        if (p && (p->mouse_state & inside_bit)) {
            p->mouse_state &= ~inside_bit;
            hovered.push_back(entry);
        }
    }

    // Boxes that hold a pressed button see every event first, wherever the
    // pointer is: a drag stays with the box it started on.
    bool handled = false;
    for (const auto& entry : entries_(views)) {
        primitive_base* p = entry_primitive(entry);
        if (!p || !(p->mouse_state & pressed_bit))
            continue;
        send_mouse_event_(e, pt, entry, true);
        // Tested after the call, because a release clears the bit. While a box stays pressed, the
        // hit test below is skipped and no other box is looked for.
        if (p->mouse_state & pressed_bit)
            handled = true;
    }

    if (e.action == action::button_down) {
        log_line line("pui");
        line << "pui::notus_layout::process_mouse"
             << " me.action=" << e.action << " x=" << pt.x << " y=" << pt.y;
        line.flush_info();
    }

    // A release never reaches the hit test: only boxes that held the press hear of it, and the
    // loop above has told them.
    if (!handled && e.action != action::button_up) {
        view_entry target =
            box_empty(root) ? view_entry() : hit_test_(e, pt, child_entry{root_id, root});
        // Runs after the hit test, when the inside bits are up to date. Boxes that lost theirs get
        // the event with `inside` false, which is how they learn that the pointer has gone.
        for (const auto& entry : hovered) {
            primitive_base* p = entry_primitive(entry);
            if (p && !(p->mouse_state & inside_bit))
                send_mouse_event_(e, pt, entry, false);
        }
        if (primitive_base* t = entry_primitive(target)) {
            // A press that pressed a box is this window's to follow,
            // whichever window the box has: the drag's moves and its release
            // come here while the window holds the capture.
            if (e.action == action::button_down && (t->mouse_state & pressed_bit))
                return true;
            // A target with a window of its own counts as handled only for the caller that is that
            // very box.
            if (entry_window(target))
                return t == caller;
        } else if (e.action == action::button_down) {
            observe_untaken_press_(e, pt);
        }
    }

    for (const auto& kv : views) {
        primitive_base* p = entry_primitive(kv.second);
        if (p && (p->mouse_state & (pressed_bit | inside_bit)))
            return true;
    }
    return false;
}

// Walks the tree depth first, topmost child first, and asks a box only after its children. Asking
// means sending the event, so several boxes may receive it until one answers true; that one is
// returned and the walk ends. `cut_away` says that a group further up clips the point off.
view_entry notus_layout::hit_test_(const native_mouse& e, platform::win::point pt,
                                   const child_entry& entry, bool cut_away) {
    // A copy: a callback may change the map meanwhile.
    auto own = views.find(entry.id);
    const view_entry mine = own == views.end() ? view_entry() : own->second;
    // A box with its own window is not clipped by the groups above it, so clipping starts afresh
    // here.
    if (entry_window(mine))
        cut_away = false;
    if (element* el = element_of(entry.box)) {
        // A physical group clips what it paints to its own rectangle: a point
        // outside it does not reach the parts of its children that stick out.
        bool below_cut = cut_away;
        if (mine.index() == group_entry && !std::get<group_entry>(mine)->is_virtual())
            below_cut = below_cut || !inside_(mine, pt);
        // The last child lies on top. The children are copied: a callback may
        // change the tree's lists meanwhile.
        std::vector<child_entry> children = el->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            view_entry t = hit_test_(e, pt, *it, below_cut);
            if (entry_primitive(t))
                return t;
        }
    }
    // Checked only after the children, since a child with its own window can be hit even where
    // this box is cut away.
    if (!entry_primitive(mine) || cut_away)
        return {};
    if (send_mouse_event_(e, pt, mine, true))
        return mine;
    return {};
}

// The same walk as hit_test_, but it sends nothing and changes no state. It goes by what is shown
// at the point, not by what the boxes answer.
view_entry notus_layout::box_at_(platform::win::point pt, const child_entry& entry, bool cut_away) {
    auto own = views.find(entry.id);
    const view_entry mine = own == views.end() ? view_entry() : own->second;
    if (entry_window(mine))
        cut_away = false;
    if (element* el = element_of(entry.box)) {
        bool below_cut = cut_away;
        if (mine.index() == group_entry && !std::get<group_entry>(mine)->is_virtual())
            below_cut = below_cut || !inside_(mine, pt);
        const std::vector<child_entry> children = el->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            view_entry t = box_at_(pt, *it, below_cut);
            if (entry_primitive(t))
                return t;
        }
    }
    primitive_base* p = entry_primitive(mine);
    // A virtual group draws nothing of its own: where none of its children
    // lies, the box shown is one below it (an empty one laid over a popup
    // would make every press on the popup look like one outside it).
    const bool virtual_group =
        mine.index() == group_entry && std::get<group_entry>(mine)->is_virtual();
    // The order matters: transparent_ takes a remainder of the offsets, so inside_ must first have
    // ruled out negative ones.
    if (!p || cut_away || virtual_group || !p->visible ||
        std::fabs(p->world.width) <= FLT_EPSILON || !inside_(mine, pt) ||
        transparent_(mine, pt.x - p->x, pt.y - p->y))
        return {};
    return mine;
}

// Tells the observer of a press that no box took, which send_mouse_event_ does not report. Only
// id, action, button and position are filled in; the id keeps its default when no box is shown at
// the point.
void notus_layout::observe_untaken_press_(const native_mouse& e, platform::win::point pt) {
    if (!mouse_observer)
        return;
    mouse_event me;
    if (box_empty(root))
        return;
    const view_entry shown = box_at_(pt, child_entry{root_id, root});
    if (const primitive_base* p = entry_primitive(shown))
        me.id = p->id;
    me.action = e.action;
    me.button = e.button;
    me.x = pt.x;
    me.y = pt.y;
    mouse_observer(me);
}

// set_root calls this after dropping views. If nothing holds the capture while a box is still
// pressed, the root's window takes it, so that moves and the release keep arriving when the
// pointer is outside the window.
void notus_layout::keep_drag_() {
    if (platform::win::get_capture())
        return;
    const bool pressed = std::any_of(views.begin(), views.end(), [](const auto& kv) {
        const primitive_base* p = entry_primitive(kv.second);
        return p && (p->mouse_state & pressed_bit);
    });
    if (!pressed)
        return;
    const auto root_view = views.find(root_id);
    const window_frame_ref frame =
        root_view == views.end() ? window_frame_ref() : entry_window(root_view->second);
    const platform::win::hwnd h = frame ? frame->native_window() : nullptr;
    if (platform::win::is_window(h))
        platform::win::set_capture(h);
}

// Makes hover follow a changed tree although the mouse has not moved, by posting a move to the
// window under the pointer. Posting instead of sending lets the running update finish first.
// Windows that are not this layout's get nothing.
void notus_layout::follow_still_pointer_() {
    platform::win::point pt{0, 0};
    if (!platform::win::get_cursor_pos(&pt))
        return;
    const platform::win::hwnd under = platform::win::window_from_point(pt);
    if (!under)
        return;
    for (const auto& kv : views) {
        const window_frame_ref frame = entry_window(kv.second);
        if (!frame || frame->native_window() != under)
            continue;
        // The cursor position is in screen coordinates, but a mouse move message carries client
        // coordinates.
        platform::win::point client = pt;
        platform::win::screen_to_client(under, &client);
        platform::win::post_message(under, platform::win::wm_mousemove, 0,
                                    platform::win::make_lparam(client.x, client.y));
        return;
    }
}

// Updates the box's mouse state, then calls the box and returns its answer. With `hit_test` false
// the inside bit stays cleared, which is the form used to tell a box that the pointer left.
bool notus_layout::send_mouse_event_(const native_mouse& e, platform::win::point pt,
                                     const view_entry& entry, bool hit_test) {
    primitive_base* p = entry_primitive(entry);
    if (!p)
        return false;
    if (hit_test) {
        for (primitive_base* v : visited)
            if (v == p)
                return !p->pass_mouse;
    }
    // A box that is hidden or has no width also loses a held press, so a drag on it ends here.
    if (std::fabs(p->world.width) <= FLT_EPSILON || !p->visible) {
        p->mouse_state = 0;
        return false;
    }

    float s = static_cast<float>(to_pixels(1.0f));
    float k = 1.0f / s;
    std::int32_t dx = pt.x - p->x;
    std::int32_t dy = pt.y - p->y;
    p->mouse_state &= ~inside_bit;

    const world_params& w = p->world;
    float wx = w.clip_x + static_cast<float>(dx) * k;
    // Pixel y grows downwards and world y upwards, so the offset is taken from the top edge. With
    // clip_y 10, clip_height 50, two pixels per unit and dy 20, wy is 10 + 50 - 10 = 50.
    float wy = w.clip_y + w.clip_height - static_cast<float>(dy) * k;

    if (hit_test) {
        if (inside_(entry, pt) && !transparent_(entry, dx, dy))
            p->mouse_state |= inside_bit;
        // A pressed box goes on from here even when the pointer is off it; one with no state bit
        // set is not called.
        if (p->mouse_state == 0)
            return false;
    }

    switch (e.action) {
    case action::wheel:
        if (!(p->mouse_state & inside_bit)) {
            p->mouse_state = 0;
            return false;
        }
        break;
    case action::button_up:
        if (!(p->mouse_state & pressed_bit))
            return false;
        p->mouse_state &= ~pressed_bit;
        break;
    case action::button_down:
        // Set before the box is called, and a false answer does not clear it.
        if (p->mouse_state & inside_bit)
            p->mouse_state |= pressed_bit;
        break;
    default:
        break;
    }

    mouse_event me;
    me.id = p->id;
    me.action = e.action;
    me.button = e.action == action::wheel ? 3 : e.button;
    me.inside = (p->mouse_state & inside_bit) != 0;
    // One wheel notch is 120 and the sign is turned round: a delta of 240 gives -2.
    me.wheel = e.action == action::wheel ? -(e.wheel_delta / 120) : 0;
    me.x = pt.x;
    me.y = pt.y;
    // Counted from the box's own origin, not from its visible part: with x 10 and clip_x 30, the
    // leftmost visible pixel has local_x 20.
    me.local_x = wx - w.x;
    me.local_y = wy - w.y;
    me.world = w;
    // Must follow the copy above: x and y become the pointer's position, while the other values
    // stay the box's.
    me.world.x = wx;
    me.world.y = wy;

    bool r = p->mouse(me);
    if (e.action == action::wheel) {
        // Every wheel event is followed by a second call with the same data and another action;
        // its answer is ignored.
        mouse_event end = me;
        end.action = mouse_event::act_wheel_again;
        p->mouse(end);
    }
    visited.push_back(p);

    if (r) {
        if (e.action == action::button_down || e.action == action::button_up) {
            log_line line("pui");
            line << "pui::notus_layout::send_mouse_event"
                 << " id=" << me.id << " act=" << me.action << " x=" << pt.x << " y=" << pt.y;
            line.flush_info();
        }
        // Hears only of events that a box took.
        if (mouse_observer)
            mouse_observer(me);
    }
    return r;
}

// Expects offsets inside the box. Only an alpha of exactly 0 lets the pointer through.
bool notus_layout::transparent_(const view_entry& entry, std::int32_t dx, std::int32_t dy) const {
    primitive_base* p = entry_primitive(entry);
    if (!p || !p->visible)
        return true;
    // Other kinds of box count as solid over their whole rectangle, as do images and groups
    // without a bitmap.
    if (entry.index() != image_entry && entry.index() != group_entry)
        return false;
    std::shared_ptr<bmp_cache> bmp = entry_bitmap(entry);
    if (!bmp || !bmp->bitmap || bmp->width < 1 || bmp->height < 1)
        return false;
    const platform::gdi::bitmap& b = *bmp->bitmap;
    if (b.width < 1 || b.height < 1)
        return false;
    // The alpha byte of the pixel, counted from the top-left; a picture
    // smaller than the box repeats.
    return b.pixel(dx % b.width, dy % b.height)[3] == 0;
}

// Passes the command to the root box's state callback as a code; other commands are ignored.
void notus_layout::process_syscommand(int command) {
    std::int32_t code = 0;
    switch (command) {
    case notus::impl::syscommand::close:
        code = 2;
        break;
    case notus::impl::syscommand::minimize:
        code = 3;
        break;
    case notus::impl::syscommand::restore:
        code = 4;
        break;
    default:
        return;
    }
    auto it = views.find(root_id);
    if (it == views.end())
        return;
    primitive_base* p = entry_primitive(it->second);
    if (!p)
        return;
    const auto& slot = std::get<state_slot>(p->callbacks);
    if (slot)
        slot(state_change{p->id, code});
}

} // namespace pui
