/*
 * Ties native windows to their objects and runs the message loop. create_window passes the object
 * as the creation parameter, window_proc stores it as a window property, and later messages find
 * it there. A message goes to the object's handle; for objects with an event source, signal_handle
 * translates it, emits it and then picks the result, falling back to reflection and the default
 * procedure. process_message sits before all this and may redirect mouse input or offer a message
 * to a hosted control. An object's window field is cleared at wm_ncdestroy, so a null there means
 * the native window is gone.
 */
#include "windowing/notus/winobj.h"

#include "platform/win/end_session.h"
#include "platform/win/window_api.h"
#include "windowing/notus/message_loop.h"

namespace notus::impl {
namespace details {

namespace w = platform::win;

namespace {

// The mouse message the message loop is handing out on this thread, with the
// screen point it was posted with; messages sent meanwhile do not match it.
struct posted_mouse {
    // Null while no mouse message is being handed out. It points at the loop's own message, so a
    // position rewritten by process_message still compares equal.
    const w::msg* message = nullptr;
    bool matches(unsigned number, wparam_t wparam, lparam_t lparam) const {
        return message && message->number == number && message->wparam == wparam &&
               message->lparam == lparam;
    }
};
thread_local posted_mouse handing_out;

// Sets the message handed out for one call of process_message and puts the
// outer one back after it (a handler may run a message loop of its own).
struct posted_mouse_scope {
    // Initialised before the constructor body runs, so it holds the outer value. A scope made with
    // null hides an outer mouse message from the handlers of the inner one.
    posted_mouse before = handing_out;
    explicit posted_mouse_scope(const w::msg* m) { handing_out.message = m; }
    ~posted_mouse_scope() { handing_out = before; }
    posted_mouse_scope(const posted_mouse_scope&) = delete;
    posted_mouse_scope& operator=(const posted_mouse_scope&) = delete;
};

} // namespace

winobj::~winobj() {
    // False when the window was destroyed from outside, in which case there is nothing to detach
    // or destroy.
    if (w::is_window(window)) {
        // No further message reaches this object.
        w::set_prop(window, pointer_property, nullptr);
        // With the fallback back in place, the messages sent during destroy_window go past
        // window_proc and cannot reach a half-destroyed object.
        w::set_window_long(window, w::gwlp_wndproc, reinterpret_cast<std::intptr_t>(fallback));
        w::destroy_window(window);
    }
    window = nullptr;
    // Let go of last, after the object's own window has been destroyed.
    parent.reset();
}

lresult_t winobj::default_proc(unsigned message, wparam_t wparam, lparam_t lparam) {
    // The extended style is read from the window at each hit test, so a later change of the
    // layered bit takes effect.
    if (message == w::wm_nchittest &&
        (static_cast<std::uint32_t>(w::get_window_long(window, w::gwl_exstyle)) & w::ws_ex_layered))
        return w::ht_client; // the whole layered window is client area
    return w::call_window_proc(fallback, window, message, wparam, lparam);
}

// The base handling: reflection first, then the default procedure if nobody answered. It raises no
// events; signal_handle does that before coming here.
lresult_t winobj::handle(unsigned message, wparam_t wparam, lparam_t lparam) {
    lresult_t result = 0;
    if (!reflect(message, wparam, lparam, result))
        result = default_proc(message, wparam, lparam);
    // The last message of a window. The handle is cleared after the default procedure has run,
    // since that still needs it.
    if (message == w::wm_ncdestroy)
        window = nullptr;
    return result;
}

// Searches depth first and returns the data of the item with this id. A result of 0 means either
// no such item or an item without data, and the caller treats both as not found.
std::uintptr_t winobj::find_menu_entry(w::hmenu menu, unsigned id) {
    int n = w::get_menu_item_count(menu);
    for (int i = 0; i < n; ++i) {
        if (w::hmenu sub = w::get_sub_menu(menu, i)) {
            if (std::uintptr_t found = find_menu_entry(sub, id))
                return found;
            // An entry that opens a submenu is not itself a command, so its own id is not
            // compared.
            continue;
        }
        if (w::get_menu_item_id(menu, i) == id)
            return w::get_menu_item_data(menu, i);
    }
    return 0;
}

// Sends a notification back to the control it came from, or runs the command of a menu item. The
// result is written only when true is returned; on false the caller goes on to default processing.
bool winobj::reflect(unsigned message, wparam_t wparam, lparam_t lparam, lresult_t& result) {
    switch (message) {
    case w::wm_notify: {
        auto* nm = reinterpret_cast<const w::notify_header*>(lparam);
        // A notification from this very window would be sent to itself again without end.
        if (!nm || nm->from == window || !w::is_window(nm->from))
            return false;
        lresult_t r = w::send_message(nm->from, message, wparam, lparam);
        // A zero answer cannot be told from an ignored message, so it counts as not handled.
        if (r == 0)
            return false;
        result = r;
        return true;
    }
    case w::wm_command: {
        auto control = reinterpret_cast<hwnd>(lparam);
        if (lparam == 0) {
            std::uintptr_t data = find_menu_entry(w::get_menu(window), w::loword(wparam));
            if (!data)
                return false;
            // Item data that is not 0 is taken to be the address of a menu_command, so other data
            // must not be stored in the menus of these windows.
            reinterpret_cast<menu_command*>(data)->on_command(window, message, wparam, 0);
            result = 0;
            return true;
        }
        if (control == window)
            return false;
        // Only these codes are sent back to the control; another, such as 2, is left to the
        // default procedure.
        switch (w::hiword(wparam)) {
        case 0:
        case 5:
        case 6:
        case 7:
        case 0x100:
        case 0x200:
        case 0x300: {
            lresult_t r = w::send_message(control, message, wparam, lparam);
            if (r == 0)
                return false;
            result = r;
            return true;
        }
        default:
            return false;
        }
    }
    case w::wm_ctlcoloredit:
    case w::wm_ctlcolorlistbox:
    case w::wm_ctlcolorbtn:
    case w::wm_ctlcolorscrollbar:
    case w::wm_ctlcolorstatic: {
        // For the colour messages lparam is the control's handle, and a nonzero answer is the
        // brush to paint its background with.
        lresult_t r = w::send_message(reinterpret_cast<hwnd>(lparam), message, wparam, lparam);
        if (r == 0)
            return false;
        result = r;
        return true;
    }
    default:
        return false;
    }
}

// Turns a message into an event, emits it and derives the window's result. Subscribers run before
// default processing and can prevent it by setting handled, except for timer and paint events,
// whose result is fixed.
lresult_t signal_handle(winobj& self, event_source<impl::event>& events, unsigned message,
                        wparam_t wparam, lparam_t lparam) {
    impl::event e;
    e.message.window = self.window;
    e.message.message = message;
    e.message.wparam = wparam;
    e.message.lparam = lparam;
    if (handing_out.matches(message, wparam, lparam))
        e.message.posted_at = handing_out.message->pt;
    e.kind = native_event{e.message};
    translate_message(e);
    events.emit(e);

    // Returns 0 whether handled or not, so a timer message stays away from the default procedure.
    if (message == w::wm_timer)
        return 0;
    // Must come before the paint test: an erase is a paint_event as well and would return 0 there
    // without the default having erased anything.
    if (message == w::wm_erasebkgnd)
        return e.handled ? 1 : self.winobj::handle(message, wparam, lparam);
    if (std::holds_alternative<paint_event>(e.kind)) {
        // Closes the begin_paint made during translation. The dc is checked because an erase or a
        // drawn item comes without one of ours to end.
        if (message == w::wm_paint && e.message.paint.dc)
            w::end_paint(self.window, &e.message.paint);
        return 0;
    }
    if (e.handled) {
        // Handled messages bypass winobj::handle, which would clear the handle, so it is done
        // here.
        if (message == w::wm_ncdestroy)
            self.window = nullptr;
        return 0;
    }
    // The qualified call picks the base version; a virtual call would come back here and emit the
    // event again.
    return self.winobj::handle(message, wparam, lparam);
}

void register_window_class(w::hinstance instance) {
    w::window_class wc;
    wc.style = w::cs_dblclks;
    wc.proc = &window_proc;
    wc.instance = instance;
    wc.cursor = w::load_cursor(w::idc_arrow);
    w::set_cursor(wc.cursor);
    // The class takes a system colour as its index plus one, so that index 0 can be told from no
    // brush.
    wc.background = w::color_window + 1;
    wc.class_name = class_name;
    w::register_class(wc); // fails harmlessly when the class exists
}

// Binds the object on the creation messages and looks it up for the others. Messages sent before
// wm_nccreate find no property and get default processing.
lresult_t window_proc(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) {
    if (message == w::wm_nccreate || message == w::wm_create) {
        auto* cs = reinterpret_cast<const w::create_struct*>(lparam);
        // The parameter must be a winobj pointer exactly, since the cast from void cannot adjust a
        // pointer to a derived type.
        auto* obj = cs ? static_cast<winobj*>(cs->create_params) : nullptr;
        if (!obj)
            return w::def_window_proc(window, message, wparam, lparam);
        w::set_prop(window, pointer_property, obj);
        obj->window = window;
        return obj->handle(message, wparam, lparam);
    }
    auto* obj = static_cast<winobj*>(w::get_prop(window, pointer_property));
    // The object can outlive its window; its field is null then, and the message is left to the
    // default.
    if (!obj || !w::is_window(obj->window))
        return w::def_window_proc(window, message, wparam, lparam);
    return obj->handle(message, wparam, lparam);
}

// Returns null for a dead handle and for a window without the property, which is how the loop
// tells its own windows from foreign ones.
winobj* object_of(hwnd window) {
    if (!w::is_window(window))
        return nullptr;
    return static_cast<winobj*>(w::get_prop(window, pointer_property));
}

} // namespace details

namespace w = platform::win;

// Makes the object first and the window second, since messages arrive while the window is still
// being created. Throws std::runtime_error when the system refuses the window.
winobj_ptr create_window(const style_list& styles, const winobj_ptr& parent) {
    style_bits bits = compute_style(styles);
    std::unique_ptr<details::winobj> obj;
    if (bits.ex_style & w::ws_ex_layered)
        obj = std::make_unique<details::winobj_layered_helper>();
    else
        obj = std::make_unique<details::winobj_frame_helper>();
    // Needed before create_window_ex, because creation messages already end in the fallback.
    obj->fallback = &w::def_window_proc;
    obj->parent = parent;

    w::hinstance instance = w::get_module_handle();
    details::register_window_class(instance);

    // Without a parent an empty style becomes a popup. With one, a style lacking ws_popup becomes
    // a child: border alone gives border and child. A layered window keeps its style as computed.
    std::uint32_t style = bits.style;
    if (!(bits.ex_style & w::ws_ex_layered)) {
        if (!parent)
            style = style ? style : w::ws_popup;
        else if (!(style & w::ws_popup))
            style |= w::ws_child;
    }
    hwnd parent_window = parent ? parent->window : nullptr;
    hwnd h = w::create_window_ex(bits.ex_style, details::class_name, "", style, w::cw_usedefault,
                                 w::cw_usedefault, w::cw_usedefault, w::cw_usedefault,
                                 parent_window, nullptr, instance, obj.get());
    if (!h)
        throw std::runtime_error("unable to create window"); // the object goes with obj

    // From here the deleter decides how the object is released; until then the unique_ptr covers a
    // failure.
    winobj_ptr result(obj.release(), deleter());
    // The system may add a caption to a window that asked for none. The mask clears 0x00C00000,
    // the border and dlgframe bits that make up a caption; the test uses the requested style, not
    // the current one.
    if (!(bits.style & (w::ws_border | w::ws_dlgframe))) {
        auto current = static_cast<std::uint32_t>(w::get_window_long(h, w::gwl_style));
        w::set_window_long(h, w::gwl_style, static_cast<std::intptr_t>(current & 0xFF3FFFFFu));
    }
    return result;
}

// An object without an event source, or a null one, yields an empty connection and the function is
// dropped.
shared_connection connect(const winobj_ptr& object, std::function<void(event&)> f) {
    auto* holder = dynamic_cast<details::event_source_holder*>(object.get());
    if (!holder)
        return shared_connection();
    return holder->events.connect(std::move(f));
}

extent client_size(const winobj_ptr& object) {
    // A layered object keeps its own size, which serves as both client and window size. For other
    // objects the native window is asked, and a null object or a failed call gives a default
    // extent.
    if (auto* l = dynamic_cast<details::winobj_layered*>(object.get()))
        return extent{l->width, l->height};
    w::rect r;
    if (!object || !w::get_client_rect(object->window, &r))
        return extent{};
    return extent{r.width(), r.height()};
}

extent window_size(const winobj_ptr& object) {
    if (auto* l = dynamic_cast<details::winobj_layered*>(object.get()))
        return extent{l->width, l->height};
    w::rect r;
    if (!object || !w::get_window_rect(object->window, &r))
        return extent{};
    return extent{r.width(), r.height()};
}

// Delivers one retrieved message. The order is the capture holder, then a hosted control found up
// the parent chain, then dialog keys, then ordinary dispatch; the first to take the message ends
// it.
void process_message(w::msg& m) {
    const bool mouse = m.number >= w::wm_mousefirst && m.number <= w::wm_mouselast;
    // While the message is handled its handler can read the screen point it
    // was posted with (the capture may hand it to another window than the
    // one it names).
    details::posted_mouse_scope scope(mouse ? &m : nullptr);
    if (mouse) {
        // The wheel tells its point on the screen; the other mouse messages
        // in the client coordinates of the window that handles them.
        const bool client_point = m.number != w::wm_mousewheel;
        // Works from the posted screen point: with the client origin at 100,50, a point of 110,70
        // becomes 10,20.
        const auto client_lparam = [&m](hwnd h) {
            w::point p = m.pt;
            w::screen_to_client(h, &p);
            return w::make_lparam(p.x, p.y);
        };
        hwnd capture = w::get_capture();
        if (capture && w::is_window(capture)) {
            // A capture held by a foreign window yields no object, and the message goes on as it
            // is.
            if (auto* obj = details::object_of(capture)) {
                // A message already addressed to the capture window has its coordinates in the
                // right system.
                if (client_point && m.window != capture)
                    m.lparam = client_lparam(capture);
                // Called directly, so neither the hosted control nor dispatch sees a captured
                // mouse message.
                obj->handle(m.number, m.wparam, m.lparam);
                return;
            }
        } else if (client_point && m.number != w::wm_mousemove && m.window) {
            // A button that went to the window holding the capture when it
            // came (a layout holds it while the pointer is over one of its
            // boxes), which let go of it before the button was handled (a
            // move onto another window queued ahead of it): the button is for
            // the window under its point, as it would have gone there had the
            // move been handled first.
            const hwnd under = w::window_from_point(m.pt);
            // Redirected only to a window that has an object here; otherwise the message keeps its
            // addressee.
            if (under && under != m.window && details::object_of(under)) {
                m.window = under;
                m.lparam = client_lparam(under);
            }
        }
    }
    if (m.window) {
        details::winobj* host = nullptr;
        // Starts at the addressed window itself, so the nearest one with a hosted control wins.
        for (hwnd h = m.window; h; h = w::get_parent(h)) {
            auto* obj = details::object_of(h);
            if (obj && w::is_window(obj->window) && obj->pre_translate) {
                host = obj;
                break;
            }
        }
        if (host) {
            auto keep = host->pre_translate; // the hosted control may let go of it meanwhile
            // Zero means the control consumed the message. The dialog handling below is skipped in
            // both cases.
            if (keep->translate_accelerator(&m) != 0) {
                w::translate_message(&m);
                w::dispatch_message(&m);
            }
            return;
        }
        // True means it was used as dialog input, such as tabbing, and must not be dispatched
        // again.
        if (w::is_dialog_message(m.window, &m))
            return;
    }
    w::translate_message(&m);
    w::dispatch_message(&m);
}

// Runs until a quit. An end request calls the handler and the loop continues, so the handler, or
// something it sets off, has to post the quit.
void run_message_loop(const std::function<void()>& on_end_request) {
    w::msg m;
    // The result is 0 for a quit and negative for an error; both end the loop.
    while (w::get_message(&m, nullptr, 0, 0) > 0) {
        // Only a request posted to the thread counts. One addressed to a window is delivered to it
        // like other messages.
        if (!m.window && m.number == w::wm_endsession) {
            if (on_end_request)
                on_end_request();
            else
                w::post_quit_message(0);
            continue;
        }
        process_message(m);
    }
}

void message_loop() {
    // The empty function makes an end request act as a quit.
    run_message_loop({});
}

} // namespace notus::impl
