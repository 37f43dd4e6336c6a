// Strategies of the hidden window that hosts a page document in snapshot
// mode (with tool_repaint, which asks the layout for an update when a page
// completes). Their view's model is the site (com_junk), whose `owner` and
// `layout` they read.
#pragma once

#include "platform/win/window_api.h"
#include "windowing/notus/event.h"
#include "windowing/notus/syscommand_handler.h"

namespace pui {

// A system command of the host window goes, with the window, to the owner's
// layout; without an owner it is left to the window.
struct com_syscommand_handler {
    template <class View> bool on_event(const notus::impl::syscommand_event& e, View& v) {
        auto* site = v.controller->model;
        if (!site || !site->owner)
            return true;
        syscommand_handler::on_syscommand(e.command, site->layout, v.display);
        return false;
    }
};

// The host window never changes its place in the z-order, and a change of
// the mouse capture is not its business.
struct no_zorder_native {
    template <class View> bool on_event(const notus::impl::native_event& e, View&) {
        const auto& m = e.message;
        if (m.message == platform::win::wm_windowposchanging) {
            if (auto* pos = reinterpret_cast<platform::win::window_pos*>(m.lparam))
                pos->flags |= platform::win::swp_nozorder;
            return true;
        }
        return m.message != platform::win::wm_capturechanged;
    }
};

// The private message of the host window that has its page draw the page
// expected next (web_page::draw_ahead); posted with tool_repaint's message
// number and this first parameter.
constexpr platform::win::wparam_t draw_ahead_request = 43;

struct draw_ahead_handler {
    template <class View> bool on_event(const notus::impl::user_event& e, View& v) {
        if (e.wparam != draw_ahead_request)
            return true;
        auto* site = v.controller->model;
        if (site && site->owner)
            site->owner->draw_ahead();
        return false;
    }
};

} // namespace pui
