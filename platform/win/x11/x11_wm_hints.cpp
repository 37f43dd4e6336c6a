/*
 * Writes the properties from which a window manager learns what a window is and how to treat it.
 * describe_top_level gives every window its identity and type, then stops for unmanaged popups;
 * managed ones go on to input hints, protocols, decorations and taskbar state. Size hints and the
 * icon are set by calls of their own, and set_wm_hints can be called again to change the initial
 * state.
 */
#include "platform/win/x11/x11_wm_hints.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/image/pixel_ops.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace platform::win::x11 {

window_role role_of(const window_record& r) {
    // Being managed is decided first, so an application window that the mouse passes through is
    // still normal or a dialog, not a tooltip.
    if (managed(r))
        return r.owner ? window_role::dialog : window_role::normal;
    if (r.is_mouse_transparent())
        return window_role::tooltip;
    return window_role::dropdown_menu;
}

void set_wm_hints(const display& d, Window w, bool iconic) {
    XWMHints* h = XAllocWMHints();
    if (!h)
        return;
    // XSetWMHints replaces the whole property, so the input hint has to be given again each time,
    // even when only the state differs.
    h->flags = InputHint | StateHint;
    h->input = True;
    h->initial_state = iconic ? IconicState : NormalState;
    XSetWMHints(d.dpy, w, h);
    XFree(h);
}

void describe_top_level(const display& d, Window w, const window_record& r, Window owner) {
    char res_name[] = "quarlo";
    char res_class[] = "Quarlo";
    XClassHint cls{res_name, res_class};
    XSetClassHint(d.dpy, w, &cls);

    // Xlib reads properties of format 32 as an array of long, also where long has 64 bits, so the
    // pid is widened before its address is passed. The atoms and long arrays below follow the same
    // rule.
    long pid = static_cast<long>(getpid());
    XChangeProperty(d.dpy, w, d.atom.net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    // The pid means something only together with the machine it runs on.
    char host[256] = {};
    // The last byte is held back and stays zero, so a host name that was cut short still ends
    // properly.
    if (gethostname(host, sizeof host - 1) == 0) {
        char* list[] = {host};
        XTextProperty text{};
        if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(d.dpy, w, &text);
            XFree(text.value);
        }
    }

    Atom type = d.atom.type_normal;
    switch (role_of(r)) {
    case window_role::normal:
        break;
    case window_role::dialog:
        type = d.atom.type_dialog;
        break;
    case window_role::dropdown_menu:
        type = d.atom.type_dropdown_menu;
        break;
    case window_role::tooltip:
        type = d.atom.type_tooltip;
        break;
    }
    XChangeProperty(d.dpy, w, d.atom.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
    // This comes before the return for unmanaged windows, so popups name their owner too.
    if (owner)
        XSetTransientForHint(d.dpy, w, owner);
    if (!managed(r))
        return;

    set_wm_hints(d, w, false);
    // Together with the input hint, WM_TAKE_FOCUS lets the window manager set the focus and also
    // tell the window about it. WM_DELETE_WINDOW makes closing a message to us instead of a cut
    // connection.
    Atom protocols[2] = {d.atom.wm_delete_window, d.atom.wm_take_focus};
    XSetWMProtocols(d.dpy, w, protocols, 2);
    // In the Win32 styles a caption is two bits, a border and a dialog frame; comparing with the
    // full mask keeps a window with only a border from counting as captioned.
    if (r.is_layered() || (r.style & ws_caption) != ws_caption) {
        // A layered window draws its whole rectangle itself, and a window
        // without a caption has no title bar: no decorations.
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d.dpy, w, d.atom.motif_wm_hints, d.atom.motif_wm_hints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(motif), 5);
    }
    // Tool windows, and owned windows that do not ask for one, have no
    // taskbar button.
    if ((r.ex_style & ws_ex_toolwindow) || (r.owner && !(r.ex_style & ws_ex_appwindow))) {
        // Written directly, the state counts when the window is mapped; on a mapped window, the
        // window manager expects a client message instead. Replacing drops any states set before.
        Atom skip[2] = {d.atom.state_skip_taskbar, d.atom.state_skip_pager};
        XChangeProperty(d.dpy, w, d.atom.net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(skip), 2);
    }
}

void set_icon(const display& d, Window w, int width, int height, const std::uint8_t* bgra) {
    // No pixels or an empty size removes the icon.
    if (width <= 0 || height <= 0 || !bgra) {
        XDeleteProperty(d.dpy, w, d.atom.net_wm_icon);
        return;
    }
    // CARDINALs: width, height, then non-premultiplied ARGB rows.
    std::vector<long> data;
    data.reserve(2 + static_cast<std::size_t>(width) * height);
    data.push_back(width);
    data.push_back(height);
    for (int i = 0; i < width * height; ++i) {
        const std::uint8_t* p = bgra + static_cast<std::size_t>(i) * 4;
        // A pixel with blue 0, green 0, red 0x80 and alpha 0x80 has full red once unpremultiplied
        // and becomes 0x80FF0000. The shifts are done unsigned because an alpha of 128 or more
        // reaches the top bit.
        const std::uint8_t a = p[3];
        const auto un = [a](std::uint8_t c) { return unsigned{image::unpremultiply(c, a)}; };
        data.push_back(
            static_cast<long>(unsigned{a} << 24 | un(p[2]) << 16 | un(p[1]) << 8 | un(p[0])));
    }
    XChangeProperty(d.dpy, w, d.atom.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
}

size_hints size_hints_of(const window_record& r, rect client) {
    size_hints h;
    h.client = client;
    h.fixed = !(r.style & ws_thickframe);
    return h;
}

void set_size_hints(const display& d, Window w, const size_hints& h) {
    XSizeHints* s = XAllocSizeHints();
    if (!s)
        return;
    // X allows no window of zero width or height, so an empty client area is reported as 1x1.
    int width = std::max(1, h.client.width());
    int height = std::max(1, h.client.height());
    s->flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    s->x = h.client.left;
    s->y = h.client.top;
    s->width = width;
    s->height = height;
    s->win_gravity = StaticGravity;
    // Equal minimum and maximum sizes are how a window says it cannot be resized: a fixed 300x200
    // client gets 300x200 for both. Otherwise no limits are given.
    if (h.fixed) {
        s->flags |= PMinSize | PMaxSize;
        s->min_width = s->max_width = width;
        s->min_height = s->max_height = height;
    }
    XSetWMNormalHints(d.dpy, w, s);
    XFree(s);
}

} // namespace platform::win::x11
