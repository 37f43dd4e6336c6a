// The window of an interactive page. Windows here show pixels only through
// layered updates, so a live page is drawn into a layered pop-up of its own,
// owned by the active view's window and laid over its client area: the page
// is drawn there again whenever it changes, the mouse and the wheel over it
// go to the page, and the pointer takes the shape the page asks for. Keys
// reach the page through the pre-translation (page_keys) of the view's
// window and of this one.
// UI thread only.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/html/document/html_document.h"
#include "platform/win/win_types.h"
#include "windowing/boxes/primitive.h"
#include "windowing/notus/event_source.h"
#include "windowing/notus/winobj.h"

#include <functional>
#include <memory>
#include <vector>

namespace pui {

struct page_window {
    // A hidden window owned by `over`'s window. Throws std::runtime_error
    // when it cannot be created.
    page_window(platform::html::document& page, const window_frame_ref& over);
    page_window(const page_window&) = delete;
    page_window& operator=(const page_window&) = delete;
    ~page_window();

    // Lays the window over the screen rectangle and gives the page that
    // viewport, then draws it.
    void place(int x, int y, int width, int height);
    // Draws the page's viewport into the window.
    void paint();
    void show(bool visible);
    // The pointer shape the page asks for, now and over the window later.
    void set_cursor(platform::html::cursor_kind kind);
    platform::win::hwnd native() const;

    void on_event_(notus::impl::event& e);

    platform::html::document& page;
    notus::impl::winobj_ptr object;
    notus::shared_connection connection;
    platform::gdi::bitmap pixels;
    int x = 0;
    int y = 0;
    bool shown = false;
    platform::win::hcursor cursor = nullptr;
};

// Keys for a live page: the message loop hands every message of a window
// that holds it (or of a window below that one) here before dispatching it. Key presses and
// characters go to the page and are not dispatched; everything else is.
// Escape goes first to `escape`, which closes what stands above the page
// (a popup, an overlay); the page gets it only when nothing took it.
struct page_keys : notus::impl::details::in_place_active_object {
    explicit page_keys(platform::html::document* page);
    long translate_accelerator(platform::win::msg* m) override;
    // Shift and Control count as released when `window` loses the keyboard
    // to a window not watched so (their release then goes elsewhere).
    void watch_focus(const notus::impl::winobj_ptr& window);

    platform::html::document* page; // cleared when the page goes
    std::function<bool()> escape;   // true when it took the key
    bool shift = false;
    bool control = false;
    std::vector<notus::shared_connection> focus_watches;
    std::vector<platform::win::hwnd> watched;
};

} // namespace pui
