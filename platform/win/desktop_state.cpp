/*
 * Restacks, moves and tears down windows by editing one shared state object, then telling the back
 * end and the window procedures. The z-order helpers edit either the top-level list or the
 * parent's child list in place. A new rectangle is stored first, then reported to the back end,
 * then sent to the window as messages. Teardown has two passes, send_destroy_ from parent to child
 * and send_ncdestroy_ from child to parent, and the second frees the records.
 */
#include "platform/win/desktop_state.h"

#include <algorithm>

#include "platform/win/window_api.h"

namespace platform::win::internal {
namespace {

bool in_band_topmost(hwnd h) {
    auto* r = desktop::find(h);
    return r && (r->ex_style & ws_ex_topmost);
}

std::vector<hwnd>* sibling_list(window_record* r) {
    if (r->is_child()) {
        auto* p = desktop::find(r->parent);
        return p ? &p->children : nullptr;
    }
    return &st().z;
}

} // namespace

window_record* find_or_fail_(hwnd window) {
    auto* r = desktop::find(window);
    if (!r)
        set_last_error(error_invalid_window_handle);
    return r;
}

state& st() {
    static state* s = new state; // lives until exit; windows may be destroyed late
    return *s;
}

// The step comes before the return, so the first handle is 0x10004 and the starting value itself
// is not handed out.
std::uintptr_t new_handle_value() {
    return st().next_handle += 4;
}

std::shared_ptr<thread_queue> queue_of(std::thread::id id) {
    std::lock_guard<std::mutex> lock(st().m);
    auto& q = st().queues[id];
    if (!q)
        q = std::make_shared<thread_queue>();
    return q;
}

std::shared_ptr<thread_queue> my_queue() {
    return queue_of(std::this_thread::get_id());
}

std::uint32_t now32() {
    return static_cast<std::uint32_t>(current_backend().now_ms());
}

// The procedure may destroy its own window, which frees r; the destroy steps therefore look the
// handle up again after this returns.
lresult_t call_proc(window_record* r, unsigned number, wparam_t wp, lparam_t lp) {
    wndproc p = r->proc;
    hwnd h = r->handle;
    return p ? p(h, number, wp, lp) : def_window_proc(h, number, wp, lp);
}

window_record* top_level_of(window_record* r) {
    while (r && r->is_child())
        r = desktop::find(r->parent);
    return r;
}

void erase_from(std::vector<hwnd>& v, hwnd h) {
    v.erase(std::remove(v.begin(), v.end(), h), v.end());
}

std::vector<hwnd> owned_by(hwnd h) {
    std::vector<hwnd> out;
    std::vector<hwnd> owners{h};
    // Passes repeat until one adds nothing, because an owned window may be listed before its
    // owner. With z = [C, B, A], B owned by A and C by B, the first pass for A finds only B and
    // the second finds C.
    for (bool grew = true; grew;) {
        grew = false;
        for (hwnd w : st().z) {
            auto* r = desktop::find(w);
            if (r && r->owner &&
                std::find(owners.begin(), owners.end(), r->owner) != owners.end() &&
                std::find(owners.begin(), owners.end(), w) == owners.end()) {
                owners.push_back(w);
                grew = true;
            }
        }
    }
    for (hwnd w : st().z)
        if (w != h && std::find(owners.begin(), owners.end(), w) != owners.end())
            out.push_back(w);
    return out;
}

// Puts a top-level window (with the windows it owns above it) at the top of
// its band, or a child at the top of its siblings.
void raise_(window_record* r) {
    if (r->is_child()) {
        auto* list = sibling_list(r);
        if (!list)
            return;
        erase_from(*list, r->handle);
        list->insert(list->begin(), r->handle);
    } else {
        auto& z = st().z;
        std::vector<hwnd> group = owned_by(r->handle);
        // The owner goes in last so that its owned windows stay above it. For z = [T, A, B, O]
        // with T topmost and B owned by O, raising O inserts [B, O] after T and gives [T, B, O,
        // A].
        group.push_back(r->handle);
        for (hwnd h : group)
            erase_from(z, h);
        std::size_t pos = 0;
        if (!(r->ex_style & ws_ex_topmost))
            while (pos < z.size() && in_band_topmost(z[pos]))
                ++pos;
        z.insert(z.begin() + static_cast<std::ptrdiff_t>(pos), group.begin(), group.end());
    }
    current_backend().on_zorder();
}

void lower_(window_record* r) {
    auto* list = sibling_list(r);
    if (!list)
        return;
    erase_from(*list, r->handle);
    list->push_back(r->handle);
    current_backend().on_zorder();
}

void place_below_(window_record* r, hwnd after) {
    auto* list = sibling_list(r);
    if (!list || after == r->handle)
        return;
    auto it = std::find(list->begin(), list->end(), after);
    if (it == list->end())
        return;
    erase_from(*list, r->handle);
    // The erase may have shifted the list, so the position is looked up again; the earlier lookup
    // makes a missing `after` leave the order untouched.
    it = std::find(list->begin(), list->end(), after);
    list->insert(it + 1, r->handle);
    current_backend().on_zorder();
}

void invalidate_(window_record* r, bool erase) {
    if (r->is_layered())
        return;
    rect c;
    get_client_rect(r->handle, &c);
    r->invalid = true;
    r->invalid_rc = c;
    r->erase_pending = r->erase_pending || erase;
}

void send_size_move_(window_record* r, wparam_t kind) {
    rect c;
    get_client_rect(r->handle, &c);
    call_proc(r, wm_size, kind, make_lparam(c.width(), c.height()));
    if (!desktop::find(r->handle))
        return;
    rect s = desktop::screen_client_rect(*r);
    point origin{s.left, s.top};
    if (r->is_child())
        screen_to_client(r->parent, &origin);
    call_proc(r, wm_move, 0, make_lparam(origin.x, origin.y));
}

void set_rect_(window_record* r, rect rc) {
    bool resized = rc.width() != r->rc.width() || rc.height() != r->rc.height();
    bool moved = rc.left != r->rc.left || rc.top != r->rc.top;
    if (!resized && !moved)
        return;
    r->rc = rc;
    // The restore rectangle must not pick up a minimised or maximised size.
    if (!r->minimised && !r->maximised)
        r->normal_rc = rc;
    current_backend().on_geometry(*r);
    if (resized)
        invalidate_(r, true);
    send_size_move_(r, r->maximised ? size_maximized : size_restored);
}

void release_capture_of_(hwnd h) {
    if (st().capture && st().capture == h) {
        // Cleared before the message goes out, so a nested call for the same window finds no
        // capture and does nothing.
        st().capture = nullptr;
        current_backend().on_capture(nullptr);
        if (auto* r = desktop::find(h))
            call_proc(r, wm_capturechanged, 0, 0);
    }
}

void send_destroy_(hwnd h) {
    auto* r = desktop::find(h);
    if (!r)
        return;
    call_proc(r, wm_destroy, 0, 0);
    r = desktop::find(h);
    if (!r)
        return;
    // Handlers can change the child list while it is walked, so a copy is used; a child already
    // gone is skipped by the lookup at the top.
    std::vector<hwnd> kids = r->children;
    for (hwnd k : kids)
        send_destroy_(k);
}

void send_ncdestroy_(hwnd h) {
    auto* r = desktop::find(h);
    if (!r)
        return;
    std::vector<hwnd> kids = r->children;
    for (hwnd k : kids)
        send_ncdestroy_(k);
    r = desktop::find(h);
    if (!r)
        return;
    call_proc(r, wm_ncdestroy, 0, 0);
    r = desktop::find(h);
    if (!r)
        return;
    if (st().capture == h)
        release_capture_of_(h);
    if (st().focus == h)
        st().focus = nullptr;
    if (st().last_down_window == h)
        st().last_down_window = nullptr;
    auto& t = st().timers;
    t.erase(
        std::remove_if(t.begin(), t.end(), [h](const timer_record& x) { return x.window == h; }),
        t.end());
    current_backend().on_destroy(*r);
    if (r->is_child()) {
        if (auto* p = desktop::find(r->parent))
            erase_from(p->children, h);
    } else {
        erase_from(st().z, h);
    }
    // Declared outside the locked block, so the record and its hold on any shared pixels are
    // released after the mutex is unlocked.
    std::unique_ptr<window_record> dead;
    {
        std::lock_guard<std::mutex> lock(st().m);
        auto it = st().windows.find(h);
        dead = std::move(it->second);
        st().windows.erase(it);
    }
}

} // namespace platform::win::internal
