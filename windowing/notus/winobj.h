// Window objects: the owners of native windows of the one window class
// "NotusGenericWindowClass", which receive the windows' messages, reflect
// control notifications and emit every message as a typed event.
#pragma once

#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/win/win_types.h"
#include "windowing/notus/event.h"
#include "windowing/notus/event_source.h"
#include "windowing/notus/style.h"

namespace notus {
namespace impl {
namespace details {

using platform::win::lresult_t;

// The in-place active object of a control hosted in a window: it sees key
// and mouse messages before they are translated and dispatched.
struct in_place_active_object {
    virtual ~in_place_active_object() = default;
    // 0 when the message was translated (and must not be dispatched).
    virtual long translate_accelerator(platform::win::msg* m) = 0;
};

// What a menu item's data points at: its second virtual operation runs the
// item's command.
struct menu_command {
    virtual ~menu_command() = default;
    virtual void on_command(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam) = 0;
};

class winobj {
public:
    winobj() = default;
    winobj(const winobj&) = delete;
    winobj& operator=(const winobj&) = delete;
    virtual ~winobj();
    virtual lresult_t default_proc(unsigned message, wparam_t wparam, lparam_t lparam);
    virtual lresult_t handle(unsigned message, wparam_t wparam, lparam_t lparam);
    virtual bool reflect(unsigned message, wparam_t wparam, lparam_t lparam, lresult_t& result);

    // The item data of the menu item with that id, searching submenus as they come.
    static std::uintptr_t find_menu_entry(platform::win::hmenu menu, unsigned id);

    hwnd window = nullptr; // null until WM_NCCREATE and again after WM_NCDESTROY
    std::shared_ptr<in_place_active_object> pre_translate;
    std::shared_ptr<winobj> parent;
    platform::win::wndproc fallback = nullptr;
};

class winobj_frame : public winobj {};

class winobj_layered : public winobj {
public:
    int width = 0; // the layered window's size as its painter last set it
    int height = 0;
};

// The event source of a window object (a mixin, so that `connect` finds it
// whatever the object's base is).
struct event_source_holder {
    virtual ~event_source_holder() = default;
    event_source<impl::event> events;
};

template <class Base> class winobj_signal : public Base, public event_source_holder {
public:
    lresult_t handle(unsigned message, wparam_t wparam, lparam_t lparam) override;
};

class winobj_frame_helper final : public winobj_signal<winobj_frame> {};
class winobj_layered_helper final : public winobj_signal<winobj_layered> {};

void register_window_class(platform::win::hinstance instance);
lresult_t window_proc(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam);
// The window object bound to a window of the class, or null.
winobj* object_of(hwnd window);

constexpr const char* class_name = "NotusGenericWindowClass";
constexpr const char* pointer_property = "Notus_POINTER";

// The shared part of winobj_signal::handle (non-template).
lresult_t signal_handle(winobj& self, event_source<impl::event>& events, unsigned message,
                        wparam_t wparam, lparam_t lparam);

template <class Base>
lresult_t winobj_signal<Base>::handle(unsigned message, wparam_t wparam, lparam_t lparam) {
    return signal_handle(*this, this->events, message, wparam, lparam);
}

} // namespace details

using winobj_ptr = std::shared_ptr<details::winobj>;

// Creates a window object and its native window (hidden, at the default
// place). Throws std::runtime_error("unable to create window").
winobj_ptr create_window(const style_list& styles, const winobj_ptr& parent = winobj_ptr());
shared_connection connect(const winobj_ptr& object, std::function<void(event&)> f);

struct extent {
    int width = 0;
    int height = 0;
};
extent client_size(const winobj_ptr& object);
extent window_size(const winobj_ptr& object);

// Runs the thread's message loop until the quit message.
void message_loop();
// One message as the loop handles it: to the capturing window (mouse), to
// the pre-translation of its window or a window above it, else translated
// and dispatched.
void process_message(platform::win::msg& m);

} // namespace impl

// Destroys a window object through its virtual destructor.
struct deleter {
    void operator()(impl::details::winobj* p) const { delete p; }
};

} // namespace notus
