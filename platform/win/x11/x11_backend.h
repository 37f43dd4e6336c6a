// The X11 back end: an X window per top-level window and child, a 32-bit
// ARGB visual with its own colormap so that layered windows keep their
// per-pixel alpha, a pointer grab for capture, Xcursor cursors, and X events
// turned into desktop input. Top-level windows are the window manager's:
// they say what they are and where they want to be, and learn where the
// manager put them. The layered windows a layered window owns are composed
// into its picture (x11_surface.h), so that the application is one window
// among the others; only owned popups of other windows are override-redirect.
// Without a compositing manager (watched while running) pictures are cut to
// their opaque pixels instead of showing black where they are transparent.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/desktop.h"
#include "platform/win/x11/x11_clipboard.h"
#include "platform/win/x11/x11_display.h"
#include "platform/win/x11/x11_focus.h"
#include "platform/win/x11/x11_keys.h"
#include "platform/win/x11/x11_placement.h"
#include "platform/win/x11/x11_presenter.h"
#include "platform/win/x11/x11_surface.h"
#include "platform/win/x11/x11_wm_hints.h"
#include "platform/win/x11/x11_wm_state.h"

namespace platform::win::x11 {

class x11_backend final : public backend {
public:
    explicit x11_backend(Display* dpy);
    ~x11_backend() override;

    const char* name() const override { return "x11"; }
    size screen_size() const override;
    rect work_area() const override;
    std::uint64_t now_ms() override;
    void poll_events() override;
    void wait_events(int timeout_ms) override;
    void wake() override;

    void on_create(window_record& r) override;
    void on_destroy(window_record& r) override;
    void on_geometry(window_record& r) override;
    void on_visibility(window_record& r) override;
    void on_zorder() override;
    void on_content(window_record& r) override;
    void on_title(window_record& r) override;
    void on_icon(window_record& r) override;
    void on_focus(window_record* now) override;
    void on_capture(window_record* now) override;
    void on_cursor(hcursor cursor) override;

    int message_box(hwnd owner, const std::string& text, const std::string& caption,
                    unsigned flags) override;
    bool cursor_pos(point* out) override;
    bool set_clipboard_text(const std::string& text) override;
    bool get_clipboard_text(std::string* out) override;

    const display& x() const { return d_; }
    // Puts what changed on the server: the pictures, shapes, places and map
    // states of layered windows (done before the back end waits for input).
    void present_pending();
    // The X window that shows a window (its own, or the one of the window
    // whose picture it is composed into); 0 for none.
    Window shown_in(hwnd h) const;

private:
    // The window whose picture shows an owned layered window, or null when it
    // has an X window of its own.
    hwnd composed_in_(hwnd h) const;
    window_record* shown_by_(window_record* r) const;
    // Something changed where window `h` was or is.
    void damage_(const window_record& r);
    void refresh_(window_record& r, surface& s);
    // Maps, iconifies or withdraws a top-level X window.
    void set_map_state_(window_record& r, bool show);
    void watch_compositor_();
    void compositor_changed_();
    rect x_rect_(const window_record& r) const;
    // The X window that a child window's X window goes into: the one that
    // shows its parent (the parent's own, or that of the window whose
    // picture the parent is composed into), with that X window's top-left
    // corner on the screen; the root window at (0, 0) when there is none.
    Window x_parent_(const window_record& r, point* origin) const;
    // Places again the X windows of the child windows that window `h`'s X
    // window holds (its own children and those of the windows composed into
    // its picture), after that X window or a composed window moved.
    void place_held_children_(hwnd h);
    // Whether the window is a child (or grandchild) of a window composed
    // into another's picture.
    bool in_composed_picture_(const window_record& r) const;
    hwnd hwnd_of_(Window w) const;
    // The window at the top of the window manager's tree for one of ours: its
    // frame once the manager reparented it, otherwise the window itself.
    Window root_level_(Window w) const;
    void learn_frame_(Window w, Window parent);
    void forget_frame_(Window w);
    void update_size_hints_(const window_record& r);
    void map_(const window_record& r, bool iconic);
    void handle_(XEvent& ev);
    void key_(XKeyEvent& ev);
    void configured_(const XConfigureEvent& ev);
    void mouse_(XEvent& ev);
    // Grabs the pointer for the capture window while a button is held, and
    // lets it go otherwise.
    void update_pointer_grab_();
    void wm_state_changed_(Window w);

    display d_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Colormap cmap_ = 0;
    bool detectable_repeat_ = false;
    int wake_[2] = {-1, -1};
    std::unique_ptr<presenter> presenter_;
    std::unique_ptr<clipboard> clipboard_;
    std::unique_ptr<key_text> key_text_;
    keyboard_focus focus_;
    placement_tracker placement_;
    wm_state_tracker wm_states_;
    std::map<Window, hwnd> by_x_;
    std::map<Window, Window> frames_;      // our window -> the manager's frame
    std::map<Window, Window> frame_owner_; // and back
    std::map<Window, size_hints> hints_;   // what the manager was last told
    std::set<Window> mapped_;              // mapped by us (the manager may iconify them)
    std::set<Window> iconified_;           // asked to be iconic since last shown
    std::map<Window, Window> stacked_on_;  // a managed window or frame -> the sibling below it
    bool restack_ = false;                 // someone else restacked one of those
    unsigned buttons_down_ = 0;            // mouse buttons held, a bit each
    Window grabbed_ = 0;                   // the window holding our pointer grab
    std::map<std::uintptr_t, Cursor> cursors_;
    Cursor cursor_ = 0;
    std::map<hwnd, surface> surfaces_; // layered top-level windows with an X window
    std::map<hwnd, hwnd> composed_;    // composed owned window -> whose picture shows it
    std::map<hwnd, rect> drawn_at_;    // where a layer was last composed
    std::map<hwnd, std::vector<hwnd>> layer_order_; // a picture's layers at its last composition
    bool pending_ = false;                          // something to present
    bool compositing_ = false;                      // a compositing manager runs
    Atom compositor_selection_ = 0;                 // _NET_WM_CM_S<screen>
    int fixes_event_ = -1;                          // XFixes' first event number
};

} // namespace platform::win::x11
