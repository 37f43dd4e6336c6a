// The desktop: window records, z-order, capture, timers and message queues,
// and the window_api functions on top of them.
#include "platform/win/desktop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>

#include "platform/win/window_api.h"

namespace platform::win {
namespace {

// A message sent from another thread, run by the window's thread while it
// looks at its queue.
struct sent_item {
  hwnd window;
  unsigned number;
  wparam_t wparam;
  lparam_t lparam;
  std::promise<lresult_t> result;
};

struct thread_queue {
  std::mutex m;
  std::deque<msg> posted;
  std::deque<sent_item*> sent;
  bool quit = false;
  int quit_code = 0;
};

struct timer_record {
  hwnd window;
  std::uintptr_t id;
  unsigned interval;
  std::uint64_t due;
  timerproc proc;
  std::thread::id thread;
};

struct menu_record {
  struct item {
    unsigned id;
    std::uintptr_t data;
    hmenu submenu;
  };
  std::vector<item> items;
};

struct state {
  std::mutex m;  // guards windows and queues against other threads
  std::unique_ptr<backend> be;
  std::map<hwnd, std::unique_ptr<window_record>> windows;
  std::map<std::thread::id, std::shared_ptr<thread_queue>> queues;
  std::map<std::string, std::shared_ptr<class_record>> classes;
  std::map<hmenu, std::unique_ptr<menu_record>> menus;
  std::map<hcursor, std::uintptr_t> cursors;
  std::map<hicon, std::uintptr_t> icons;
  std::vector<hwnd> z;  // top-level windows, topmost first
  std::vector<timer_record> timers;
  std::uintptr_t next_handle = 0x10000;
  std::uintptr_t next_timer_id = 1;
  hwnd capture = nullptr;
  hwnd focus = nullptr;
  hcursor cursor = nullptr;
  point cursor_pos;
  unsigned buttons = 0;  // mk_* flags of the pressed buttons
  bool shift = false;
  bool control = false;
  // Double-click tracking.
  hwnd last_down_window = nullptr;
  int last_down_button = -1;
  std::uint32_t last_down_time = 0;
  point last_down_pt;
  int default_cascade = 0;
};

state& st() {
  static state* s = new state;  // lives until exit; windows may be destroyed late
  return *s;
}

thread_local unsigned last_error = 0;
thread_local msg current_message;

std::uintptr_t new_handle_value() { return st().next_handle += 4; }

std::shared_ptr<thread_queue> queue_of(std::thread::id id) {
  std::lock_guard<std::mutex> lock(st().m);
  auto& q = st().queues[id];
  if (!q) q = std::make_shared<thread_queue>();
  return q;
}

std::shared_ptr<thread_queue> my_queue() { return queue_of(std::this_thread::get_id()); }

std::uint32_t now32() { return static_cast<std::uint32_t>(current_backend().now_ms()); }

lresult_t call_proc(window_record* r, unsigned number, wparam_t wp, lparam_t lp) {
  wndproc p = r->proc;
  hwnd h = r->handle;
  return p ? p(h, number, wp, lp) : def_window_proc(h, number, wp, lp);
}

window_record* top_level_of(window_record* r) {
  while (r && r->is_child()) r = desktop::find(r->parent);
  return r;
}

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

void erase_from(std::vector<hwnd>& v, hwnd h) { v.erase(std::remove(v.begin(), v.end(), h), v.end()); }

// Windows owned (directly or through other owned windows) by h, in z-order.
std::vector<hwnd> owned_by(hwnd h) {
  std::vector<hwnd> out;
  std::vector<hwnd> owners{h};
  for (bool grew = true; grew;) {
    grew = false;
    for (hwnd w : st().z) {
      auto* r = desktop::find(w);
      if (r && r->owner && std::find(owners.begin(), owners.end(), r->owner) != owners.end() &&
          std::find(owners.begin(), owners.end(), w) == owners.end()) {
        owners.push_back(w);
        grew = true;
      }
    }
  }
  for (hwnd w : st().z)
    if (w != h && std::find(owners.begin(), owners.end(), w) != owners.end()) out.push_back(w);
  return out;
}

// Puts a top-level window (with the windows it owns above it) at the top of
// its band, or a child at the top of its siblings.
void raise_(window_record* r) {
  if (r->is_child()) {
    auto* list = sibling_list(r);
    if (!list) return;
    erase_from(*list, r->handle);
    list->insert(list->begin(), r->handle);
  } else {
    auto& z = st().z;
    std::vector<hwnd> group = owned_by(r->handle);
    group.push_back(r->handle);
    for (hwnd h : group) erase_from(z, h);
    std::size_t pos = 0;
    if (!(r->ex_style & ws_ex_topmost))
      while (pos < z.size() && in_band_topmost(z[pos])) ++pos;
    z.insert(z.begin() + static_cast<std::ptrdiff_t>(pos), group.begin(), group.end());
  }
  current_backend().on_zorder();
}

void lower_(window_record* r) {
  auto* list = sibling_list(r);
  if (!list) return;
  erase_from(*list, r->handle);
  list->push_back(r->handle);
  current_backend().on_zorder();
}

void place_below_(window_record* r, hwnd after) {
  auto* list = sibling_list(r);
  if (!list || after == r->handle) return;
  auto it = std::find(list->begin(), list->end(), after);
  if (it == list->end()) return;
  erase_from(*list, r->handle);
  it = std::find(list->begin(), list->end(), after);
  list->insert(it + 1, r->handle);
  current_backend().on_zorder();
}

void invalidate_(window_record* r, bool erase) {
  if (r->is_layered()) return;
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
  if (!desktop::find(r->handle)) return;
  rect s = desktop::screen_client_rect(*r);
  point origin{s.left, s.top};
  if (r->is_child()) screen_to_client(r->parent, &origin);
  call_proc(r, wm_move, 0, make_lparam(origin.x, origin.y));
}

void set_rect_(window_record* r, rect rc) {
  bool resized = rc.width() != r->rc.width() || rc.height() != r->rc.height();
  bool moved = rc.left != r->rc.left || rc.top != r->rc.top;
  if (!resized && !moved) return;
  r->rc = rc;
  if (!r->minimised && !r->maximised) r->normal_rc = rc;
  current_backend().on_geometry(*r);
  if (resized) invalidate_(r, true);
  send_size_move_(r, r->maximised ? size_maximized : size_restored);
}

void release_capture_of_(hwnd h) {
  if (st().capture && st().capture == h) {
    st().capture = nullptr;
    current_backend().on_capture(nullptr);
    if (auto* r = desktop::find(h)) call_proc(r, wm_capturechanged, 0, 0);
  }
}

void send_destroy_(hwnd h) {
  auto* r = desktop::find(h);
  if (!r) return;
  call_proc(r, wm_destroy, 0, 0);
  r = desktop::find(h);
  if (!r) return;
  std::vector<hwnd> kids = r->children;
  for (hwnd k : kids) send_destroy_(k);
}

void send_ncdestroy_(hwnd h) {
  auto* r = desktop::find(h);
  if (!r) return;
  std::vector<hwnd> kids = r->children;
  for (hwnd k : kids) send_ncdestroy_(k);
  r = desktop::find(h);
  if (!r) return;
  call_proc(r, wm_ncdestroy, 0, 0);
  r = desktop::find(h);
  if (!r) return;
  if (st().capture == h) release_capture_of_(h);
  if (st().focus == h) st().focus = nullptr;
  if (st().last_down_window == h) st().last_down_window = nullptr;
  auto& t = st().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [h](const timer_record& x) { return x.window == h; }),
          t.end());
  current_backend().on_destroy(*r);
  if (r->is_child()) {
    if (auto* p = desktop::find(r->parent)) erase_from(p->children, h);
  } else {
    erase_from(st().z, h);
  }
  std::unique_ptr<window_record> dead;
  {
    std::lock_guard<std::mutex> lock(st().m);
    auto it = st().windows.find(h);
    dead = std::move(it->second);
    st().windows.erase(it);
  }
}

bool filter_match(const msg& m, hwnd window, unsigned lo, unsigned hi) {
  if (window && m.window != window) return false;
  if (lo == 0 && hi == 0) return true;
  return m.number >= lo && m.number <= hi;
}

void run_sent_(thread_queue& q) {
  for (;;) {
    sent_item* item = nullptr;
    {
      std::lock_guard<std::mutex> lock(q.m);
      if (q.sent.empty()) return;
      item = q.sent.front();
      q.sent.pop_front();
    }
    lresult_t r = 0;
    if (auto* w = desktop::find(item->window)) r = call_proc(w, item->number, item->wparam, item->lparam);
    item->result.set_value(r);
  }
}

void post_to_(const std::shared_ptr<thread_queue>& q, const msg& m) {
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->posted.push_back(m);
  }
  current_backend().wake();
}

void post_input_(window_record* r, unsigned number, wparam_t wp, lparam_t lp, point screen) {
  msg m;
  m.window = r->handle;
  m.number = number;
  m.wparam = wp;
  m.lparam = lp;
  m.time = now32();
  m.pt = screen;
  post_to_(queue_of(r->thread), m);
}

// One pass over what the calling thread may receive; true when `out` is set.
bool take_message_(msg* out, hwnd window, unsigned lo, unsigned hi, bool remove) {
  auto q = my_queue();
  current_backend().poll_events();
  run_sent_(*q);
  {
    std::lock_guard<std::mutex> lock(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!filter_match(*it, window, lo, hi)) continue;
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
    if (q->quit) {
      *out = msg{};
      out->number = wm_quit;
      out->wparam = static_cast<wparam_t>(q->quit_code);
      out->time = now32();
      if (remove) q->quit = false;
      return true;
    }
  }
  auto me = std::this_thread::get_id();
  // Paint: the first visible, invalid window of this thread.
  if (lo == 0 || (wm_paint >= lo && wm_paint <= hi)) {
    for (auto& [h, r] : st().windows) {
      if (r->thread != me || !r->invalid || !desktop::shown_on_screen(*r)) continue;
      if (window && h != window) continue;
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
      if (t.thread != me || t.due > now) continue;
      if (window && t.window != window) continue;
      *out = msg{};
      out->window = t.window;
      out->number = wm_timer;
      out->wparam = t.id;
      out->lparam = reinterpret_cast<lparam_t>(t.proc);
      out->time = static_cast<std::uint32_t>(now);
      out->pt = st().cursor_pos;
      if (remove) t.due = now + t.interval;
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
    if (t.thread == me) best = std::min(best, t.due);
  // Waits are kept short so that an injected clock that another thread moves
  // on is noticed soon.
  if (best == UINT64_MAX) return 50;
  if (best <= now) return 0;
  return static_cast<int>(std::min<std::uint64_t>(best - now, 50));
}

}  // namespace

// ====================================================================== desktop
rect frame_insets(std::uint32_t style, std::uint32_t ex_style) {
  rect in;
  if (ex_style & ws_ex_layered) return in;
  int b = 0;
  if (style & ws_thickframe)
    b = 4;
  else if (style & ws_dlgframe)
    b = 3;
  else if (style & ws_border)
    b = 1;
  if (ex_style & ws_ex_clientedge) b += 2;
  in.left = in.right = in.bottom = b;
  in.top = b + ((style & ws_caption) == ws_caption ? caption_height : 0);
  return in;
}

namespace desktop {

window_record* find(hwnd window) {
  auto& w = st().windows;
  auto it = w.find(window);
  return it == w.end() ? nullptr : it->second.get();
}

const std::vector<hwnd>& z_order() { return st().z; }

rect screen_window_rect(const window_record& r) {
  rect out = r.rc;
  if (r.is_child()) {
    if (auto* p = find(r.parent)) {
      rect pc = screen_client_rect(*p);
      out.left += pc.left;
      out.right += pc.left;
      out.top += pc.top;
      out.bottom += pc.top;
    }
  }
  return out;
}

rect screen_client_rect(const window_record& r) {
  rect w = screen_window_rect(r);
  rect in = frame_insets(r.style, r.ex_style);
  rect c{w.left + in.left, w.top + in.top, w.right - in.right, w.bottom - in.bottom};
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

bool shown_on_screen(const window_record& r) {
  const window_record* p = &r;
  while (p) {
    if (!p->visible || p->minimised) return false;
    if (p->is_layered() && !p->has_content) return false;
    p = p->is_child() ? find(p->parent) : nullptr;
  }
  return true;
}

int layered_alpha_at(const window_record& r, int x, int y) {
  if (!r.is_layered()) return 255;
  if (!r.has_content || x < 0 || y < 0 || x >= r.content_w || y >= r.content_h) return 0;
  int a = r.pixels[(static_cast<std::size_t>(y) * r.content_w + x) * 4 + 3];
  return (a * r.constant_alpha + 127) / 255;
}

namespace {
hwnd hit_in_(hwnd h, point p) {
  auto* r = find(h);
  if (!r || !r->visible || r->minimised || r->is_mouse_transparent()) return nullptr;
  if (r->is_layered() && !r->has_content) return nullptr;
  rect w = screen_window_rect(*r);
  if (!w.contains(p)) return nullptr;
  if (r->is_layered() && layered_alpha_at(*r, p.x - w.left, p.y - w.top) == 0) return nullptr;
  rect c = screen_client_rect(*r);
  if (c.contains(p)) {
    std::vector<hwnd> kids = r->children;
    for (hwnd k : kids)
      if (hwnd got = hit_in_(k, p)) return got;
  }
  return h;
}
}  // namespace

hwnd route_point(point screen) {
  if (st().capture && find(st().capture)) return st().capture;
  std::vector<hwnd> z = st().z;
  for (hwnd h : z) {
    hwnd got = hit_in_(h, screen);
    if (!got) continue;
    auto* r = find(got);
    if (!r) continue;
    lresult_t ht = call_proc(r, wm_nchittest, 0, make_lparam(screen.x, screen.y));
    if (ht == ht_transparent) continue;
    return got;
  }
  return nullptr;
}

void deliver_mouse(hwnd target, point screen, mouse_input kind, int button, int wheel) {
  auto& s = st();
  s.cursor_pos = screen;
  static const unsigned button_flag[3] = {mk_lbutton, mk_mbutton, mk_rbutton};
  if (kind == mouse_input::down && button >= 0 && button < 3) s.buttons |= button_flag[button];
  if (kind == mouse_input::up && button >= 0 && button < 3) s.buttons &= ~button_flag[button];

  hwnd h = (s.capture && find(s.capture)) ? s.capture : (target ? target : route_point(screen));
  auto* r = find(h);
  if (!r) return;
  if (!r->enabled && !s.capture) return;
  wparam_t keys = s.buttons | (s.shift ? mk_shift : 0) | (s.control ? mk_control : 0);

  lresult_t ht = ht_client;
  if (h != s.capture) ht = call_proc(r, wm_nchittest, 0, make_lparam(screen.x, screen.y));
  r = find(h);
  if (!r) return;
  if (kind == mouse_input::wheel) {
    post_input_(r, wm_mousewheel, make_wparam(static_cast<int>(keys), wheel),
                make_lparam(screen.x, screen.y), screen);
    return;
  }
  static const unsigned downs[3] = {wm_lbuttondown, wm_mbuttondown, wm_rbuttondown};
  static const unsigned ups[3] = {wm_lbuttonup, wm_mbuttonup, wm_rbuttonup};
  static const unsigned dbls[3] = {wm_lbuttondblclk, wm_mbuttondblclk, wm_rbuttondblclk};
  if (kind != mouse_input::move && (button < 0 || button > 2)) return;
  if (kind == mouse_input::move) {
    if (ht == ht_client || h == s.capture)
      call_proc(r, wm_setcursor, reinterpret_cast<wparam_t>(h),
                make_lparam(static_cast<int>(ht), wm_mousemove));
    if (!find(h)) return;
  }
  unsigned number = 0;
  if (kind == mouse_input::move) number = wm_mousemove;
  if (kind == mouse_input::up) number = ups[button];
  if (kind == mouse_input::down) {
    number = downs[button];
    std::uint32_t t = now32();
    bool dbl = (r->cls && (r->cls->wc.style & cs_dblclks)) && s.last_down_window == h &&
               s.last_down_button == button && t - s.last_down_time <= 500 &&
               std::abs(screen.x - s.last_down_pt.x) <= get_system_metrics(sm_cxdoubleclk) / 2 &&
               std::abs(screen.y - s.last_down_pt.y) <= get_system_metrics(sm_cydoubleclk) / 2;
    if (dbl) {
      number = dbls[button];
      s.last_down_window = nullptr;
    } else {
      s.last_down_window = h;
      s.last_down_button = button;
      s.last_down_time = t;
      s.last_down_pt = screen;
    }
  }
  if (ht == ht_client) {
    point c = screen;
    screen_to_client(h, &c);
    post_input_(r, number, keys, make_lparam(c.x, c.y), screen);
  } else {
    // Non-client area: the WM_NC* counterpart with the hit code and screen point.
    unsigned nc = number - wm_mousemove + wm_ncmousemove;
    post_input_(r, nc, static_cast<wparam_t>(ht), make_lparam(screen.x, screen.y), screen);
  }
}

void deliver_key(hwnd target, unsigned vk, bool down) {
  auto& s = st();
  if (vk == vk_shift) s.shift = down;
  if (vk == vk_control) s.control = down;
  hwnd h = target ? target : s.focus;
  if (!h) {
    for (hwnd w : s.z) {
      auto* r = find(w);
      if (r && shown_on_screen(*r) && !(r->ex_style & ws_ex_noactivate)) {
        h = w;
        break;
      }
    }
  }
  auto* r = find(h);
  if (!r) return;
  lparam_t lp = 1 | (down ? 0 : static_cast<lparam_t>(0xC0000000u));
  post_input_(r, down ? wm_keydown : wm_keyup, vk, lp, s.cursor_pos);
}

void external_geometry(hwnd window, rect screen_rc) {
  auto* r = find(window);
  if (!r || r->is_child()) return;
  rect cur = r->rc;
  if (cur == screen_rc) return;
  bool resized = cur.width() != screen_rc.width() || cur.height() != screen_rc.height();
  r->rc = screen_rc;
  if (!r->minimised && !r->maximised) r->normal_rc = screen_rc;
  if (resized) invalidate_(r, true);
  send_size_move_(r, size_restored);
}

void external_close(hwnd window) {
  if (auto* r = find(window)) post_input_(r, wm_syscommand, sc_close, 0, st().cursor_pos);
}

point last_cursor_pos() { return st().cursor_pos; }

void reset() {
  for (;;) {
    std::vector<hwnd> all;
    for (auto& [h, r] : st().windows)
      if (!r->is_child() && !r->owner) all.push_back(h);
    if (all.empty())
      for (auto& [h, r] : st().windows) all.push_back(h);
    if (all.empty()) break;
    destroy_window(all.front());
  }
  std::lock_guard<std::mutex> lock(st().m);
  st().queues.clear();
  st().timers.clear();
  st().capture = nullptr;
  st().focus = nullptr;
  st().buttons = 0;
  st().shift = st().control = false;
  st().last_down_window = nullptr;
  st().classes.clear();
  st().default_cascade = 0;
}

std::size_t window_count() { return st().windows.size(); }

}  // namespace desktop

// ====================================================================== back end
backend_kind default_backend_kind() {
  const char* p = std::getenv("QUARLO_PLATFORM");
  if (p && std::strcmp(p, "headless") == 0) return backend_kind::headless;
  if (p && std::strcmp(p, "x11") == 0) return backend_kind::x11;
  const char* d = std::getenv("DISPLAY");
  return (d && *d) ? backend_kind::x11 : backend_kind::headless;
}

std::unique_ptr<backend> make_headless_backend_default();  // headless_backend.cpp

backend& current_backend() {
  auto& s = st();
  if (!s.be) {
    if (default_backend_kind() == backend_kind::x11) {
      s.be = make_x11_backend();
      if (!s.be) {
        std::fprintf(stderr, "quarlo: cannot open the X display, using the headless desktop\n");
      }
    }
    if (!s.be) s.be = make_headless_backend_default();
  }
  return *s.be;
}

void install_backend(std::unique_ptr<backend> b) {
  if (!st().windows.empty()) {
    desktop::reset();
    if (!st().windows.empty()) throw std::logic_error("install_backend: windows still exist");
  } else {
    desktop::reset();
  }
  st().be = std::move(b);
}

// ====================================================================== errors
unsigned get_last_error() { return last_error; }
void set_last_error(unsigned code) { last_error = code; }

// ====================================================================== classes
hinstance get_module_handle() { return reinterpret_cast<hinstance>(0x400000); }

atom_t register_class(const window_class& wc) {
  if (!wc.class_name || !*wc.class_name) {
    set_last_error(error_invalid_parameter);
    return 0;
  }
  auto& c = st().classes;
  if (c.count(wc.class_name)) {
    set_last_error(error_class_already_exists);
    return 0;
  }
  auto rec = std::make_shared<class_record>();
  rec->wc = wc;
  rec->name = wc.class_name;
  rec->wc.class_name = nullptr;
  rec->wc.menu_name = nullptr;
  c[rec->name] = rec;
  return static_cast<atom_t>(0xC000 + c.size());
}

bool unregister_class(const char* name) { return st().classes.erase(name) > 0; }

hcursor load_cursor(std::uintptr_t id) {
  auto& c = st().cursors;
  for (auto& [h, v] : c)
    if (v == id) return h;
  auto h = reinterpret_cast<hcursor>(new_handle_value());
  c[h] = id;
  return h;
}

std::uintptr_t cursor_id(hcursor cursor) {
  auto it = st().cursors.find(cursor);
  return it == st().cursors.end() ? 0 : it->second;
}

hcursor set_cursor(hcursor cursor) {
  hcursor old = st().cursor;
  if (old != cursor) {
    st().cursor = cursor;
    current_backend().on_cursor(cursor);
  }
  return old;
}

hcursor get_cursor() { return st().cursor; }

hicon load_icon(std::uintptr_t resource_id) {
  auto h = reinterpret_cast<hicon>(new_handle_value());
  st().icons[h] = resource_id;
  return h;
}

bool destroy_icon(hicon icon) { return st().icons.erase(icon) > 0; }

std::uintptr_t icon_resource_id(hicon icon) {
  auto it = st().icons.find(icon);
  return it == st().icons.end() ? 0 : it->second;
}

// ====================================================================== windows
hwnd create_window_ex(std::uint32_t ex_style, const char* class_name, const char* title,
                      std::uint32_t style, int x, int y, int width, int height, hwnd parent,
                      hmenu menu, hinstance instance, void* param) {
  auto& s = st();
  auto cit = class_name ? s.classes.find(class_name) : s.classes.end();
  if (cit == s.classes.end()) {
    set_last_error(error_cannot_find_wnd_class);
    return nullptr;
  }
  window_record* parent_rec = parent ? desktop::find(parent) : nullptr;
  if (parent && !parent_rec) {
    set_last_error(error_invalid_window_handle);
    return nullptr;
  }
  if ((style & ws_child) && !parent_rec) {
    set_last_error(error_invalid_parameter);
    return nullptr;
  }
  current_backend();  // the back end exists before the first window

  auto rec = std::make_unique<window_record>();
  rec->handle = reinterpret_cast<hwnd>(new_handle_value());
  rec->cls = cit->second;
  rec->ex_style = ex_style;
  rec->proc = cit->second->wc.proc;
  rec->title = title ? title : "";
  rec->thread = std::this_thread::get_id();
  if (style & ws_child) {
    rec->parent = parent;
    if (menu) {
      rec->menu = nullptr;  // a child's "menu" is its control id; unused here
    }
  } else {
    rec->menu = menu;
    if (parent_rec) rec->owner = top_level_of(parent_rec)->handle;
    // Overlapped top-level windows always get a caption.
    if (!(style & ws_popup)) style |= ws_caption | ws_clipsiblings;
  }
  rec->style = style & ~ws_visible & ~ws_minimize & ~ws_maximize;
  rec->enabled = !(style & ws_disabled);

  size scr = current_backend().screen_size();
  bool overlapped = !(style & (ws_popup | ws_child));
  if (x == cw_usedefault) {
    if (overlapped) {
      int step = 26 * (s.default_cascade++ % 8);
      x = step;
      y = step;
    } else {
      x = 0;
      y = 0;
    }
  }
  if (width == cw_usedefault) {
    if (overlapped) {
      width = scr.cx * 3 / 4;
      height = scr.cy * 3 / 4;
    } else {
      width = 0;
      height = 0;
    }
  }
  rec->rc = rect{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  rec->normal_rc = rec->rc;
  hwnd h = rec->handle;
  window_record* r = rec.get();
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.windows[h] = std::move(rec);
  }
  if (r->is_child())
    parent_rec->children.insert(parent_rec->children.begin(), h);
  else
    s.z.insert(s.z.begin(), h);
  if (!r->is_child()) {
    // Keep it in its band: below topmost windows unless topmost itself.
    raise_(r);
  }
  current_backend().on_create(*r);

  create_struct cs;
  cs.create_params = param;
  cs.instance = instance;
  cs.menu = menu;
  cs.parent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  cs.style = style;
  cs.name = title;
  cs.class_name = class_name;
  cs.ex_style = ex_style;
  auto lp = reinterpret_cast<lparam_t>(&cs);
  if (!r->is_child()) call_proc(r, wm_getminmaxinfo, 0, 0);
  if (!desktop::find(h)) return nullptr;
  if (call_proc(r, wm_nccreate, 0, lp) == 0) {
    send_ncdestroy_(h);
    set_last_error(error_invalid_parameter);
    return nullptr;
  }
  if (!desktop::find(h)) return nullptr;
  if (call_proc(r, wm_create, 0, lp) == -1) {
    destroy_window(h);
    set_last_error(error_invalid_parameter);
    return nullptr;
  }
  if (!desktop::find(h)) return nullptr;
  send_size_move_(r, size_restored);
  if (!desktop::find(h)) return nullptr;
  if (style & ws_visible) show_window(h, (style & ws_minimize) ? sw_showminimized : sw_show);
  return h;
}

bool destroy_window(hwnd window) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  if (r->destroying) return true;
  r->destroying = true;
  // Owned windows go first.
  for (hwnd o : owned_by(window))
    if (auto* orec = desktop::find(o); orec && orec->owner == window) destroy_window(o);
  r = desktop::find(window);
  if (!r) return true;
  if (r->visible) {
    r->visible = false;
    current_backend().on_visibility(*r);
  }
  if (st().capture == window) release_capture_of_(window);
  send_destroy_(window);
  send_ncdestroy_(window);
  return true;
}

bool is_window(hwnd window) { return window && desktop::find(window) != nullptr; }

lresult_t def_window_proc(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) {
  auto* r = desktop::find(window);
  if (!r) return 0;
  switch (message) {
    case wm_nccreate:
      return 1;
    case wm_nchittest: {
      point p{get_x_lparam(lparam), get_y_lparam(lparam)};
      rect w = desktop::screen_window_rect(*r);
      if (!w.contains(p)) return ht_nowhere;
      if (desktop::screen_client_rect(*r).contains(p)) return ht_client;
      rect in = frame_insets(r->style, r->ex_style);
      if ((r->style & ws_caption) == ws_caption && p.y < w.top + in.top && p.y >= w.top + in.left)
        return ht_caption;
      return ht_border;
    }
    case wm_settext:
      r->title = lparam ? reinterpret_cast<const char*>(lparam) : "";
      current_backend().on_title(*r);
      return 1;
    case wm_gettextlength:
      return static_cast<lresult_t>(r->title.size());
    case wm_gettext: {
      if (wparam == 0 || !lparam) return 0;
      auto n = std::min<std::size_t>(wparam - 1, r->title.size());
      std::memcpy(reinterpret_cast<char*>(lparam), r->title.data(), n);
      reinterpret_cast<char*>(lparam)[n] = 0;
      return static_cast<lresult_t>(n);
    }
    case wm_seticon: {
      hicon& slot = wparam == icon_big ? r->icon_big : r->icon_small;
      hicon old = slot;
      slot = reinterpret_cast<hicon>(lparam);
      return reinterpret_cast<lresult_t>(old);
    }
    case wm_geticon:
      return reinterpret_cast<lresult_t>(wparam == icon_big ? r->icon_big : r->icon_small);
    case wm_erasebkgnd:
      if (r->cls && r->cls->wc.background) {
        ++r->erase_count;
        return 1;
      }
      return 0;
    case wm_paint: {
      paint_struct ps;
      begin_paint(window, &ps);
      end_paint(window, &ps);
      return 0;
    }
    case wm_close:
      destroy_window(window);
      return 0;
    case wm_syscommand:
      switch (wparam & 0xFFF0) {
        case sc_close:
          return send_message(window, wm_close, 0, 0);
        case sc_minimize:
          show_window(window, sw_minimize);
          return 0;
        case sc_maximize:
          show_window(window, sw_maximize);
          return 0;
        case sc_restore:
          show_window(window, sw_restore);
          return 0;
        default:
          return 0;
      }
    case wm_setcursor:
      if (loword(static_cast<std::uintptr_t>(lparam)) == ht_client && r->cls && r->cls->wc.cursor) {
        set_cursor(r->cls->wc.cursor);
        return 1;
      }
      return 0;
    case wm_mousewheel:
      if (r->is_child()) return send_message(r->parent, message, wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

lresult_t call_window_proc(wndproc proc, hwnd window, unsigned message, wparam_t wparam,
                           lparam_t lparam) {
  if (!proc) return def_window_proc(window, message, wparam, lparam);
  return proc(window, message, wparam, lparam);
}

std::intptr_t get_window_long(hwnd window, int index) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return 0;
  }
  switch (index) {
    case gwl_style:
      return static_cast<std::intptr_t>(r->style | (r->visible ? ws_visible : 0) |
                                        (r->minimised ? ws_minimize : 0) |
                                        (r->maximised ? ws_maximize : 0) | (r->enabled ? 0 : ws_disabled));
    case gwl_exstyle:
      return static_cast<std::intptr_t>(r->ex_style);
    case gwlp_wndproc:
      return reinterpret_cast<std::intptr_t>(r->proc);
    case gwlp_userdata:
      return r->user_data;
    default:
      set_last_error(error_invalid_parameter);
      return 0;
  }
}

std::intptr_t set_window_long(hwnd window, int index, std::intptr_t value) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return 0;
  }
  std::intptr_t old = get_window_long(window, index);
  switch (index) {
    case gwl_style:
      // Visibility and state bits are kept by their own calls.
      r->style = static_cast<std::uint32_t>(value) & ~ws_visible & ~ws_minimize & ~ws_maximize;
      current_backend().on_geometry(*r);
      break;
    case gwl_exstyle:
      r->ex_style = static_cast<std::uint32_t>(value);
      current_backend().on_geometry(*r);
      break;
    case gwlp_wndproc:
      r->proc = reinterpret_cast<wndproc>(value);
      break;
    case gwlp_userdata:
      r->user_data = value;
      break;
    default:
      break;
  }
  return old;
}

bool set_prop(hwnd window, const char* name, void* value) {
  auto* r = desktop::find(window);
  if (!r || !name) return false;
  r->props[name] = value;
  return true;
}

void* get_prop(hwnd window, const char* name) {
  auto* r = desktop::find(window);
  if (!r || !name) return nullptr;
  auto it = r->props.find(name);
  return it == r->props.end() ? nullptr : it->second;
}

void* remove_prop(hwnd window, const char* name) {
  auto* r = desktop::find(window);
  if (!r || !name) return nullptr;
  auto it = r->props.find(name);
  if (it == r->props.end()) return nullptr;
  void* v = it->second;
  r->props.erase(it);
  return v;
}

hwnd get_parent(hwnd window) {
  auto* r = desktop::find(window);
  if (!r) return nullptr;
  return r->is_child() ? r->parent : r->owner;
}

hwnd get_window(hwnd window, unsigned relation) {
  auto* r = desktop::find(window);
  if (!r) return nullptr;
  if (relation == gw_owner) return r->is_child() ? nullptr : r->owner;
  if (relation == gw_child) return r->children.empty() ? nullptr : r->children.front();
  return nullptr;
}

hwnd get_desktop_window() { return nullptr; }

bool show_window(hwnd window, int command) {
  auto* r = desktop::find(window);
  if (!r) return false;
  bool was = r->visible;
  auto make_visible = [&] {
    if (!r->visible) {
      call_proc(r, wm_showwindow, 1, 0);
      r = desktop::find(window);
      if (!r) return;
      r->visible = true;
      invalidate_(r, true);
    }
  };
  switch (command) {
    case sw_hide:
      if (r->visible) {
        call_proc(r, wm_showwindow, 0, 0);
        r = desktop::find(window);
        if (!r) return was;
        r->visible = false;
      }
      break;
    case sw_showminimized:
    case sw_minimize:
    case sw_showminnoactive:
      make_visible();
      if (!r) return was;
      if (!r->minimised) {
        r->minimised = true;
        current_backend().on_visibility(*r);
        call_proc(r, wm_size, size_minimized, 0);
        return was;
      }
      break;
    case sw_maximize:
      make_visible();
      if (!r) return was;
      if (!r->maximised || r->minimised) {
        r->minimised = false;
        r->maximised = true;
        size scr = current_backend().screen_size();
        r->rc = rect{0, 0, scr.cx, scr.cy};
        current_backend().on_visibility(*r);
        current_backend().on_geometry(*r);
        invalidate_(r, true);
        send_size_move_(r, size_maximized);
        return was;
      }
      break;
    case sw_restore:
    case sw_shownormal:
      make_visible();
      if (!r) return was;
      if (r->minimised || r->maximised) {
        r->minimised = false;
        r->maximised = false;
        r->rc = r->normal_rc;
        current_backend().on_visibility(*r);
        current_backend().on_geometry(*r);
        invalidate_(r, true);
        send_size_move_(r, size_restored);
        return was;
      }
      break;
    default:  // sw_show, sw_showna, sw_shownoactivate
      make_visible();
      break;
  }
  if (r) current_backend().on_visibility(*r);
  return was;
}

bool is_window_visible(hwnd window) {
  auto* r = desktop::find(window);
  while (r) {
    if (!r->visible) return false;
    r = r->is_child() ? desktop::find(r->parent) : nullptr;
  }
  return window && desktop::find(window);
}

bool is_iconic(hwnd window) {
  auto* r = desktop::find(window);
  return r && r->minimised;
}

bool is_zoomed(hwnd window) {
  auto* r = desktop::find(window);
  return r && r->maximised;
}

bool enable_window(hwnd window, bool enable) {
  auto* r = desktop::find(window);
  if (!r) return false;
  bool was_disabled = !r->enabled;
  if (r->enabled != enable) {
    r->enabled = enable;
    call_proc(r, wm_enable, enable ? 1 : 0, 0);
  }
  return was_disabled;
}

bool is_window_enabled(hwnd window) {
  auto* r = desktop::find(window);
  return r && r->enabled;
}

bool set_window_pos(hwnd window, hwnd insert_after, int x, int y, int width, int height,
                    unsigned flags) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  if (!(flags & swp_nozorder)) {
    if (insert_after == hwnd_topmost) {
      r->ex_style |= ws_ex_topmost;
      raise_(r);
    } else if (insert_after == hwnd_notopmost) {
      r->ex_style &= ~ws_ex_topmost;
      raise_(r);
    } else if (insert_after == hwnd_top) {
      raise_(r);
    } else if (insert_after == hwnd_bottom) {
      lower_(r);
    } else {
      place_below_(r, insert_after);
    }
  }
  rect rc = r->rc;
  if (!(flags & swp_nomove)) {
    rc.right = x + rc.width();
    rc.bottom = y + rc.height();
    rc.left = x;
    rc.top = y;
  }
  if (!(flags & swp_nosize)) {
    rc.right = rc.left + std::max(width, 0);
    rc.bottom = rc.top + std::max(height, 0);
  }
  if (flags & swp_framechanged) {
    current_backend().on_geometry(*r);
    invalidate_(r, true);
  }
  set_rect_(r, rc);
  if (!desktop::find(window)) return true;
  if (flags & swp_showwindow) show_window(window, sw_showna);
  if (flags & swp_hidewindow) show_window(window, sw_hide);
  return true;
}

bool move_window(hwnd window, int x, int y, int width, int height, bool) {
  return set_window_pos(window, nullptr, x, y, width, height, swp_nozorder | swp_noactivate);
}

bool bring_window_to_top(hwnd window) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  raise_(r);
  return true;
}

bool get_window_rect(hwnd window, rect* out) {
  auto* r = desktop::find(window);
  if (!r || !out) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  *out = desktop::screen_window_rect(*r);
  return true;
}

bool get_client_rect(hwnd window, rect* out) {
  auto* r = desktop::find(window);
  if (!r || !out) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  rect c = desktop::screen_client_rect(*r);
  *out = rect{0, 0, c.width(), c.height()};
  return true;
}

bool client_to_screen(hwnd window, point* p) {
  auto* r = desktop::find(window);
  if (!r || !p) return false;
  rect c = desktop::screen_client_rect(*r);
  p->x += c.left;
  p->y += c.top;
  return true;
}

bool screen_to_client(hwnd window, point* p) {
  auto* r = desktop::find(window);
  if (!r || !p) return false;
  rect c = desktop::screen_client_rect(*r);
  p->x -= c.left;
  p->y -= c.top;
  return true;
}

hwnd window_from_point(point screen) {
  hwnd saved = st().capture;
  st().capture = nullptr;
  hwnd h = desktop::route_point(screen);
  st().capture = saved;
  return h;
}

std::vector<hwnd> top_level_windows() { return st().z; }

bool set_window_text(hwnd window, const std::string& text) {
  auto* r = desktop::find(window);
  if (!r) return false;
  return send_message(window, wm_settext, 0, reinterpret_cast<lparam_t>(text.c_str())) != 0;
}

std::string get_window_text(hwnd window) {
  auto* r = desktop::find(window);
  return r ? r->title : std::string();
}

hwnd set_focus(hwnd window) {
  hwnd old = st().focus;
  if (window && !desktop::find(window)) return nullptr;
  if (old == window) return old;
  st().focus = window;
  if (auto* o = desktop::find(old)) call_proc(o, wm_killfocus, reinterpret_cast<wparam_t>(window), 0);
  if (auto* n = desktop::find(window)) call_proc(n, wm_setfocus, reinterpret_cast<wparam_t>(old), 0);
  return old;
}

hwnd get_focus() { return st().focus; }

bool update_layered_window(hwnd window, hdc, const point* dest, const size* sz,
                           const pixel_view* source, const point* source_point, std::uint32_t,
                           const blend_function* blend, unsigned flags) {
  auto* r = desktop::find(window);
  if (!r) {
    set_last_error(error_invalid_window_handle);
    return false;
  }
  if (!r->is_layered()) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  size new_size{r->rc.width(), r->rc.height()};
  if (sz) new_size = *sz;
  if (new_size.cx <= 0 || new_size.cy <= 0) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  if (source) {
    point sp = source_point ? *source_point : point{};
    if (!source->pixels || sp.x < 0 || sp.y < 0 || sp.x + new_size.cx > source->width ||
        sp.y + new_size.cy > source->height || source->stride < source->width * 4) {
      set_last_error(error_invalid_parameter);
      return false;
    }
    r->content_w = new_size.cx;
    r->content_h = new_size.cy;
    r->pixels.assign(static_cast<std::size_t>(new_size.cx) * new_size.cy * 4, 0);
    for (int yy = 0; yy < new_size.cy; ++yy) {
      const std::uint8_t* src =
          source->pixels + static_cast<std::size_t>(sp.y + yy) * source->stride + sp.x * 4;
      std::memcpy(&r->pixels[static_cast<std::size_t>(yy) * new_size.cx * 4], src,
                  static_cast<std::size_t>(new_size.cx) * 4);
    }
    if (flags & ulw_opaque)
      for (std::size_t i = 3; i < r->pixels.size(); i += 4) r->pixels[i] = 255;
    r->has_content = true;
  } else if (!r->has_content) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  r->constant_alpha = (blend && (flags & ulw_alpha)) ? blend->source_constant_alpha : 255;
  rect rc = r->rc;
  if (dest) rc = rect{dest->x, dest->y, dest->x + new_size.cx, dest->y + new_size.cy};
  else rc = rect{rc.left, rc.top, rc.left + new_size.cx, rc.top + new_size.cy};
  if (!(rc == r->rc)) {
    r->rc = rc;
    r->normal_rc = rc;
    current_backend().on_geometry(*r);
  }
  current_backend().on_content(*r);
  return true;
}

// ====================================================================== painting
bool invalidate_rect(hwnd window, const rect*, bool erase) {
  auto* r = desktop::find(window);
  if (!r) return false;
  invalidate_(r, erase);
  return true;
}

bool validate_rect(hwnd window, const rect*) {
  auto* r = desktop::find(window);
  if (!r) return false;
  r->invalid = false;
  r->erase_pending = false;
  return true;
}

bool get_update_rect(hwnd window, rect* out, bool erase) {
  auto* r = desktop::find(window);
  if (!r || !r->invalid) {
    if (out) *out = rect{};
    return false;
  }
  if (out) *out = r->invalid_rc;
  if (erase && r->erase_pending) {
    r->erase_pending = false;
    call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(window), 0);
  }
  return true;
}

hdc begin_paint(hwnd window, paint_struct* ps) {
  auto* r = desktop::find(window);
  if (!r || !ps) return nullptr;
  ps->dc = reinterpret_cast<hdc>(window);
  ps->paint = r->invalid ? r->invalid_rc : rect{};
  ps->erase = false;
  if (r->erase_pending) {
    r->erase_pending = false;
    ps->erase = call_proc(r, wm_erasebkgnd, reinterpret_cast<wparam_t>(ps->dc), 0) == 0;
    r = desktop::find(window);
    if (!r) return nullptr;
  }
  r->invalid = false;
  return ps->dc;
}

bool end_paint(hwnd window, const paint_struct*) { return desktop::find(window) != nullptr; }

bool update_window(hwnd window) {
  auto* r = desktop::find(window);
  if (!r) return false;
  if (r->invalid && desktop::shown_on_screen(*r)) call_proc(r, wm_paint, 0, 0);
  return true;
}

// ====================================================================== capture
hwnd set_capture(hwnd window) {
  hwnd old = st().capture;
  if (!desktop::find(window)) return old;
  if (old == window) return old;
  st().capture = window;
  current_backend().on_capture(desktop::find(window));
  if (auto* o = desktop::find(old)) call_proc(o, wm_capturechanged, 0, reinterpret_cast<lparam_t>(window));
  return old;
}

bool release_capture() {
  if (st().capture) release_capture_of_(st().capture);
  return true;
}

hwnd get_capture() { return desktop::find(st().capture) ? st().capture : nullptr; }

bool get_cursor_pos(point* out) {
  if (!out) return false;
  return current_backend().cursor_pos(out);
}

// ====================================================================== timers
std::uintptr_t set_timer(hwnd window, std::uintptr_t id, unsigned elapse_ms, timerproc proc) {
  if (window && !desktop::find(window)) {
    set_last_error(error_invalid_window_handle);
    return 0;
  }
  auto& t = st().timers;
  if (elapse_ms == 0) elapse_ms = 1;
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
                         [&](const msg& m) {
                           return m.number == wm_timer && m.window == window && m.wparam == id;
                         }),
          p.end());
  return t.size() != before;
}

// ====================================================================== messages
int get_message(msg* out, hwnd window, unsigned lo, unsigned hi) {
  if (!out) return -1;
  if (window && !desktop::find(window)) {
    set_last_error(error_invalid_window_handle);
    return -1;
  }
  for (;;) {
    if (take_message_(out, window, lo, hi, true)) {
      current_message = *out;
      return out->number == wm_quit ? 0 : 1;
    }
    current_backend().wait_events(next_wait_ms_());
  }
}

bool peek_message(msg* out, hwnd window, unsigned lo, unsigned hi, unsigned remove) {
  if (!out) return false;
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
    {
      std::lock_guard<std::mutex> lock(st().m);
      auto it = st().windows.find(window);
      if (it == st().windows.end()) {
        set_last_error(error_invalid_window_handle);
        return false;
      }
      owner = it->second->thread;
    }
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
  m.pt = st().cursor_pos;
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
  {
    std::lock_guard<std::mutex> lock(st().m);
    auto it = st().windows.find(window);
    if (it == st().windows.end()) {
      set_last_error(error_invalid_window_handle);
      return 0;
    }
    owner = it->second->thread;
  }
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
  if (!m) return 0;
  if (m->number == wm_timer && m->lparam) {
    auto proc = reinterpret_cast<timerproc>(m->lparam);
    proc(m->window, wm_timer, m->wparam, m->time);
    return 0;
  }
  auto* r = desktop::find(m->window);
  if (!r) return 0;
  lresult_t res = call_proc(r, m->number, m->wparam, m->lparam);
  if (m->number == wm_paint) {
    // A window procedure that did not paint leaves the window valid anyway,
    // so that the message does not come back for ever.
    if (auto* again = desktop::find(m->window)) again->invalid = false;
  }
  return res;
}

bool translate_message(const msg* m) {
  if (!m || m->number != wm_keydown) return false;
  unsigned vk = static_cast<unsigned>(m->wparam);
  int ch = 0;
  bool shift = st().shift;
  if (vk >= 'A' && vk <= 'Z')
    ch = shift ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9' && !shift)
    ch = static_cast<int>(vk);
  else if (vk == vk_space || vk == vk_return || vk == vk_back || vk == vk_tab || vk == vk_escape)
    ch = static_cast<int>(vk);
  if (!ch) return false;
  auto* r = desktop::find(m->window);
  if (!r) return false;
  msg c = *m;
  c.number = wm_char;
  c.wparam = static_cast<wparam_t>(ch);
  // The character comes next, before any later input, as posted messages
  // come before input on the desktop this imitates.
  auto q = queue_of(r->thread);
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->posted.push_front(c);
  }
  return true;
}

bool is_dialog_message(hwnd, msg*) { return false; }

std::uint32_t get_message_time() { return current_message.time; }

// ====================================================================== menus
hmenu create_menu() {
  auto h = reinterpret_cast<hmenu>(new_handle_value());
  st().menus[h] = std::make_unique<menu_record>();
  return h;
}

bool destroy_menu(hmenu menu) {
  auto it = st().menus.find(menu);
  if (it == st().menus.end()) return false;
  std::vector<hmenu> subs;
  for (auto& i : it->second->items)
    if (i.submenu) subs.push_back(i.submenu);
  st().menus.erase(it);
  for (hmenu s : subs) destroy_menu(s);
  return true;
}

bool append_menu(hmenu menu, unsigned id, std::uintptr_t item_data, hmenu submenu) {
  auto it = st().menus.find(menu);
  if (it == st().menus.end()) return false;
  it->second->items.push_back(menu_record::item{id, item_data, submenu});
  return true;
}

int get_menu_item_count(hmenu menu) {
  auto it = st().menus.find(menu);
  return it == st().menus.end() ? -1 : static_cast<int>(it->second->items.size());
}

namespace {
const menu_record::item* menu_item_(hmenu menu, int position) {
  auto it = st().menus.find(menu);
  if (it == st().menus.end() || position < 0 ||
      position >= static_cast<int>(it->second->items.size()))
    return nullptr;
  return &it->second->items[static_cast<std::size_t>(position)];
}
}  // namespace

unsigned get_menu_item_id(hmenu menu, int position) {
  auto* i = menu_item_(menu, position);
  return i ? i->id : 0xFFFFFFFFu;
}

std::uintptr_t get_menu_item_data(hmenu menu, int position) {
  auto* i = menu_item_(menu, position);
  return i ? i->data : 0;
}

hmenu get_sub_menu(hmenu menu, int position) {
  auto* i = menu_item_(menu, position);
  return i ? i->submenu : nullptr;
}

hmenu get_menu(hwnd window) {
  auto* r = desktop::find(window);
  return r ? r->menu : nullptr;
}

bool set_menu(hwnd window, hmenu menu) {
  auto* r = desktop::find(window);
  if (!r || r->is_child()) return false;
  r->menu = menu;
  return true;
}

// ====================================================================== desktop
int message_box(hwnd owner, const std::string& text, const std::string& caption, unsigned flags) {
  return current_backend().message_box(owner, text, caption, flags);
}

int get_system_metrics(int index) {
  size s = current_backend().screen_size();
  switch (index) {
    case sm_cxscreen:
    case sm_cxfullscreen:
      return s.cx;
    case sm_cyscreen:
      return s.cy;
    case sm_cyfullscreen:
      return s.cy - caption_height;
    case sm_cycaption:
      return caption_height;
    case sm_cxborder:
    case sm_cyborder:
      return 1;
    case sm_cxdoubleclk:
    case sm_cydoubleclk:
      return 4;
    default:
      return 0;
  }
}

}  // namespace platform::win
