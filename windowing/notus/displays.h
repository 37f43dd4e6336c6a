// Displays: a native window seen as a source of events, and the event types
// of displays and model controllers.
#pragma once

#include <memory>
#include <utility>

#include "windowing/notus/event_source.h"
#include "windowing/notus/winobj.h"

namespace notus {

// An event of payload P received by source S.
template <class P, class S> struct event {
    P& payload;
    S& source;
};

namespace events {
// The model changed.
struct model_update {};
} // namespace events

// The window implementation a display is built on.
struct traits {
    using window_object = impl::details::winobj;
    using window_ptr = std::shared_ptr<window_object>;
};

// The channel through which a model announces that it changed. The model is
// not owned.
template <class ModelPtr> class model_controller : public event_source<events::model_update> {
public:
    ModelPtr model{};
    void update() { emit(events::model_update{}); }
};

namespace details {

// Owns the window object of a display (through a heap-held shared pointer).
template <class Impl, class Ptr> class handle {
public:
    explicit handle(Ptr p) : object(new Ptr(std::move(p))) {}
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    virtual ~handle() { delete object; }
    Ptr* object;
};

} // namespace details

namespace displays {

struct display_base {
    virtual ~display_base() = default;
};

template <class Traits>
class display : public display_base,
                public event_source<notus::event<impl::event, display<Traits>>> {
public:
    using display_event = notus::event<impl::event, display<Traits>>;
    ~display() override = default;
    // Emits the display event {event, this display}.
    virtual void on_event(impl::event& e) {
        display_event de{e, *this};
        this->emit(de);
    }
};

template <class Traits> class window : public display<Traits> {
public:
    explicit window(typename Traits::window_ptr object) : handle(std::move(object)) {}
    // An erase-background event is not passed on: nobody handles it, so the
    // window object lets the default procedure erase the background.
    void on_event(impl::event& e) override {
        if (auto* p = std::get_if<impl::paint_event>(&e.kind); p && p->erase)
            return;
        display<Traits>::on_event(e);
    }
    const typename Traits::window_ptr& window_object() const { return *handle.object; }
    platform::win::hwnd native_window() const {
        return window_object() ? window_object()->window : nullptr;
    }

    details::handle<typename Traits::window_object, typename Traits::window_ptr> handle;
};

template <class Traits> class window_frame : public window<Traits> {
public:
    explicit window_frame(const style_list& styles) : window<Traits>(impl::create_window(styles)) {
        connect_();
    }
    window_frame(const style_list& styles, typename Traits::window_ptr parent)
        : window<Traits>(impl::create_window(styles, parent)) {
        connect_();
    }
    // Shows the window (SW_SHOW).
    void show();

    shared_connection connection;

private:
    void connect_() {
        connection =
            impl::connect(this->window_object(), [this](impl::event& e) { this->on_event(e); });
    }
};

void show_window_frame_(platform::win::hwnd window);

template <class Traits> void window_frame<Traits>::show() {
    show_window_frame_(this->native_window());
}

} // namespace displays
} // namespace notus
