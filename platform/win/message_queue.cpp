// The per-thread message queues: posting from any thread, sending across
// threads, getting and peeking (posted messages, then quit, paint and
// timers), dispatch, translation and timers.
#include <algorithm>

#include "platform/shell/end_signals.h"
#include "platform/win/desktop_state.h"
#include "platform/win/end_session.h"
#include "platform/win/window_api.h"

namespace platform::win {
using namespace internal;

namespace internal {

void post_to_(const std::shared_ptr<thread_queue>& q, const msg& m, bool to_focus) {
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->posted.push_back(queued_msg{m, to_focus});
    }
    current_backend().wake();
}

void post_input_(window_record* r, unsigned number, wparam_t wp, lparam_t lp, point screen,
                 std::optional<std::u32string> typed, bool to_focus) {
    msg m;
    m.window = r->handle;
    m.number = number;
    m.wparam = wp;
    m.lparam = lp;
    m.time = now32();
    m.pt = screen;
    m.typed = std::move(typed);
    post_to_(queue_of(r->thread), m, to_focus);
}

std::u32string typed_(unsigned vk, bool shift, bool control, std::u32string_view text) {
    const bool letter = vk >= 'A' && vk <= 'Z';
    if (control && letter)
        return std::u32string(1, static_cast<char32_t>(vk - 'A' + 1));
    std::u32string chars(text);
    if (chars.empty()) {
        if (letter)
            chars.push_back(static_cast<char32_t>(shift ? vk : vk - 'A' + 'a'));
        else if (vk >= '0' && vk <= '9' && !shift)
            chars.push_back(static_cast<char32_t>(vk));
        else if (vk == vk_space || vk == vk_return || vk == vk_back || vk == vk_tab ||
                 vk == vk_escape)
            chars.push_back(static_cast<char32_t>(vk));
    }
    if (control)
        chars.erase(std::remove_if(chars.begin(), chars.end(),
                                   [](char32_t c) { return c >= 0x20 && c != 0x7F; }),
                    chars.end());
    // A key never types the null character (Xlib gives one for ctrl+2).
    chars.erase(std::remove(chars.begin(), chars.end(), U'\0'), chars.end());
    return chars;
}

} // namespace internal

namespace {

thread_local msg current_message;

// The thread that owns a window. Read under the desktop's lock, since any
// thread may post or send; false, with the invalid-handle error, for a
// missing window.
bool owner_thread_(hwnd window, std::thread::id* owner) {
    std::lock_guard<std::mutex> lock(st().m);
    auto* r = find_or_fail_(window);
    if (r)
        *owner = r->thread;
    return r != nullptr;
}

// A key for the window with the keyboard goes to the one that has it now,
// when that is one of this thread's windows; else where it was posted.
void route_to_focus_(msg& m) {
    const hwnd focus = st().focus;
    const auto* r = focus ? desktop::find(focus) : nullptr;
    if (r && r->thread == std::this_thread::get_id())
        m.window = focus;
}

bool filter_match(const msg& m, hwnd window, unsigned lo, unsigned hi) {
    if (window && m.window != window)
        return false;
    if (lo == 0 && hi == 0)
        return true;
    return m.number >= lo && m.number <= hi;
}

void run_sent_(thread_queue& q) {
    for (;;) {
        sent_item* item = nullptr;
        {
            std::lock_guard<std::mutex> lock(q.m);
            if (q.sent.empty())
                return;
            item = q.sent.front();
            q.sent.pop_front();
        }
        lresult_t r = 0;
        if (auto* w = desktop::find(item->window))
            r = call_proc(w, item->number, item->wparam, item->lparam);
        item->result.set_value(r);
    }
}

// One pass over what the calling thread may receive; true when `out` is set.
bool take_message_(msg* out, hwnd window, unsigned lo, unsigned hi, bool remove) {
    auto q = my_queue();
    current_backend().poll_events();
    run_sent_(*q);
    {
        std::lock_guard<std::mutex> lock(q->m);
        // A signal that asked for the end: a message after those already
        // posted, for the loop to start the program's own end with.
        if (const int signal = platform::shell::take_end_signal()) {
            msg ending;
            ending.number = wm_endsession;
            ending.wparam = 1;
            ending.lparam = signal;
            ending.time = now32();
            q->posted.push_back(queued_msg{ending, false});
        }
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            msg m = it->m;
            if (it->to_focus)
                route_to_focus_(m);
            if (!filter_match(m, window, lo, hi))
                continue;
            *out = m;
            if (remove)
                q->posted.erase(it);
            return true;
        }
        if (q->quit) {
            *out = msg{};
            out->number = wm_quit;
            out->wparam = static_cast<wparam_t>(q->quit_code);
            out->time = now32();
            if (remove)
                q->quit = false;
            return true;
        }
    }
    auto me = std::this_thread::get_id();
    // Paint: the first visible, invalid window of this thread.
    if (lo == 0 || (wm_paint >= lo && wm_paint <= hi)) {
        for (auto& [h, r] : st().windows) {
            if (r->thread != me || !r->invalid || !desktop::shown_on_screen(*r))
                continue;
            if (window && h != window)
                continue;
            *out = msg{};
            out->window = h;
            out->number = wm_paint;
            out->time = now32();
            return true;
        }
    }
    if (lo == 0 || (wm_timer >= lo && wm_timer <= hi)) {
        std::uint64_t now = current_backend().now_ms();
        for (auto& t : st().timers) {
            if (t.thread != me || t.due > now)
                continue;
            if (window && t.window != window)
                continue;
            *out = msg{};
            out->window = t.window;
            out->number = wm_timer;
            out->wparam = t.id;
            out->lparam = reinterpret_cast<lparam_t>(t.proc);
            out->time = static_cast<std::uint32_t>(now);
            out->pt = st().cursor_pos;
            if (remove)
                t.due = now + t.interval;
            return true;
        }
    }
    return false;
}

int next_wait_ms_() {
    std::uint64_t now = current_backend().now_ms();
    auto me = std::this_thread::get_id();
    std::uint64_t best = UINT64_MAX;
    for (auto& t : st().timers)
        if (t.thread == me)
            best = std::min(best, t.due);
    // Waits are kept short so that an injected clock that another thread moves
    // on is noticed soon.
    if (best == UINT64_MAX)
        return 50;
    if (best <= now)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(best - now, 50));
}

} // namespace

// ====================================================================== timers
std::uintptr_t set_timer(hwnd window, std::uintptr_t id, unsigned elapse_ms, timerproc proc) {
    if (window && !find_or_fail_(window))
        return 0;
    auto& t = st().timers;
    if (elapse_ms == 0)
        elapse_ms = 1;
    std::uint64_t due = current_backend().now_ms() + elapse_ms;
    if (window) {
        for (auto& x : t)
            if (x.window == window && x.id == id) {
                x.interval = elapse_ms;
                x.due = due;
                x.proc = proc;
                return id ? id : 1;
            }
    } else {
        id = 0x7F00 + st().next_timer_id++;
    }
    t.push_back(timer_record{window, id, elapse_ms, due, proc, std::this_thread::get_id()});
    return id ? id : 1;
}

bool kill_timer(hwnd window, std::uintptr_t id) {
    auto& t = st().timers;
    auto before = t.size();
    t.erase(std::remove_if(t.begin(), t.end(),
                           [&](const timer_record& x) { return x.window == window && x.id == id; }),
            t.end());
    // A WM_TIMER already queued for it is dropped as well.
    auto q = my_queue();
    std::lock_guard<std::mutex> lock(q->m);
    auto& p = q->posted;
    p.erase(std::remove_if(p.begin(), p.end(),
                           [&](const queued_msg& e) {
                               return e.m.number == wm_timer && e.m.window == window &&
                                      e.m.wparam == id;
                           }),
            p.end());
    return t.size() != before;
}

// ====================================================================== messages
int get_message(msg* out, hwnd window, unsigned lo, unsigned hi) {
    if (!out)
        return -1;
    if (window && !find_or_fail_(window))
        return -1;
    for (;;) {
        if (take_message_(out, window, lo, hi, true)) {
            current_message = *out;
            return out->number == wm_quit ? 0 : 1;
        }
        current_backend().wait_events(next_wait_ms_());
    }
}

bool peek_message(msg* out, hwnd window, unsigned lo, unsigned hi, unsigned remove) {
    if (!out)
        return false;
    if (take_message_(out, window, lo, hi, (remove & pm_remove) != 0)) {
        current_message = *out;
        return true;
    }
    return false;
}

bool post_message(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) {
    std::shared_ptr<thread_queue> q;
    if (window) {
        std::thread::id owner;
        if (!owner_thread_(window, &owner))
            return false;
        q = queue_of(owner);
    } else {
        q = my_queue();
    }
    msg m;
    m.window = window;
    m.number = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.time = now32();
    {
        std::lock_guard<std::mutex> lock(st().m);
        m.pt = st().cursor_pos;
    }
    post_to_(q, m);
    return true;
}

void post_quit_message(int exit_code) {
    auto q = my_queue();
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->quit = true;
        q->quit_code = exit_code;
    }
    current_backend().wake();
}

lresult_t send_message(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) {
    std::thread::id owner;
    if (!owner_thread_(window, &owner))
        return 0;
    if (owner == std::this_thread::get_id()) {
        auto* r = desktop::find(window);
        return r ? call_proc(r, message, wparam, lparam) : 0;
    }
    // Another thread's window: its thread runs the message while it looks at
    // its queue, and this thread waits for the answer.
    sent_item item{window, message, wparam, lparam, {}};
    auto fut = item.result.get_future();
    auto q = queue_of(owner);
    {
        std::lock_guard<std::mutex> lock(q->m);
        q->sent.push_back(&item);
    }
    current_backend().wake();
    return fut.get();
}

lresult_t dispatch_message(const msg* m) {
    if (!m)
        return 0;
    if (m->number == wm_timer && m->lparam) {
        auto proc = reinterpret_cast<timerproc>(m->lparam);
        proc(m->window, wm_timer, m->wparam, m->time);
        return 0;
    }
    auto* r = desktop::find(m->window);
    if (!r)
        return 0;
    lresult_t res = call_proc(r, m->number, m->wparam, m->lparam);
    if (m->number == wm_paint) {
        // A window procedure that did not paint leaves the window valid anyway,
        // so that the message does not come back for ever.
        if (auto* again = desktop::find(m->window))
            again->invalid = false;
    }
    return res;
}

bool translate_message(const msg* m) {
    if (!m || m->number != wm_keydown)
        return false;
    // A key down from the keyboard carries what it types; one posted by hand
    // is typed from its key code and the modifiers held now.
    std::u32string chars = m->typed ? *m->typed
                                    : typed_(static_cast<unsigned>(m->wparam), st().shift,
                                             st().control, std::u32string_view());
    if (chars.empty())
        return false;
    auto* r = desktop::find(m->window);
    if (!r)
        return false;
    msg c = *m;
    c.number = wm_char;
    c.typed.reset();
    // The characters come next, in order, before any later input, as posted
    // messages come before input on the desktop this imitates.
    auto q = queue_of(r->thread);
    {
        std::lock_guard<std::mutex> lock(q->m);
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
            c.wparam = static_cast<wparam_t>(*it);
            q->posted.push_front(queued_msg{c});
        }
    }
    return true;
}

bool is_dialog_message(hwnd, msg*) {
    return false;
}

std::uint32_t get_message_time() {
    return current_message.time;
}

} // namespace platform::win
