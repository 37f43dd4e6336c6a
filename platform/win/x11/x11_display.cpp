/*
 * Fills the atom table that the back end's parts read through `display`, looks up the owner of a
 * screen's window manager selection, and keeps a process-wide tally of X errors. The tally only
 * grows, so a caller compares two readings taken around its requests, as keyboard_focus::leaving
 * does, with an XSync before the second because errors arrive asynchronously.
 */
#include "platform/win/x11/x11_display.h"

#include <string>

namespace platform::win::x11 {
namespace {

int errors = 0;
int count_error(Display*, XErrorEvent*) {
    ++errors;
    return 0;
}

} // namespace

atoms intern_atoms(Display* dpy) {
    static const struct {
        const char* name;
        Atom atoms::*slot;
    } table[] = {
        {"WM_PROTOCOLS", &atoms::wm_protocols},
        {"WM_DELETE_WINDOW", &atoms::wm_delete_window},
        {"WM_TAKE_FOCUS", &atoms::wm_take_focus},
        {"WM_STATE", &atoms::wm_state},
        {"WM_CHANGE_STATE", &atoms::wm_change_state},
        {"_NET_WM_NAME", &atoms::net_wm_name},
        {"_NET_WM_PID", &atoms::net_wm_pid},
        {"_NET_WM_WINDOW_TYPE", &atoms::net_wm_window_type},
        {"_NET_ACTIVE_WINDOW", &atoms::net_active_window},
        {"_NET_WM_ICON", &atoms::net_wm_icon},
        {"_NET_WM_STATE", &atoms::net_wm_state},
        {"_NET_WM_STATE_SKIP_TASKBAR", &atoms::state_skip_taskbar},
        {"_NET_WM_STATE_SKIP_PAGER", &atoms::state_skip_pager},
        {"_NET_WORKAREA", &atoms::net_workarea},
        {"_NET_WM_WINDOW_TYPE_NORMAL", &atoms::type_normal},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &atoms::type_dialog},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", &atoms::type_dropdown_menu},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", &atoms::type_tooltip},
        {"UTF8_STRING", &atoms::utf8_string},
        {"_MOTIF_WM_HINTS", &atoms::motif_wm_hints},
        {"CLIPBOARD", &atoms::clipboard},
        {"TARGETS", &atoms::targets},
        {"QUARLO_CLIPBOARD", &atoms::clipboard_property},
        {"INCR", &atoms::incr},
    };
    constexpr int count = sizeof table / sizeof table[0];
    // The struct holds nothing but Atom members, so a member without a row, or a row too many,
    // stops the build. A row that repeats a slot still passes.
    static_assert(count * sizeof(Atom) == sizeof(atoms), "a name for every atom");
    char* names[count];
    for (int i = 0; i < count; ++i)
        names[i] = const_cast<char*>(table[i].name);
    Atom got[count] = {};
    // False makes the server create names it does not know yet. got[i] answers names[i], which the
    // copy below relies on.
    XInternAtoms(dpy, names, count, False, got);
    atoms a{};
    for (int i = 0; i < count; ++i)
        a.*table[i].slot = got[i];
    return a;
}

bool window_manager_running(const display& d) {
    std::string name = "WM_S" + std::to_string(d.screen);
    return XGetSelectionOwner(d.dpy, XInternAtom(d.dpy, name.c_str(), False)) != None;
}

void install_error_counter() {
    XSetErrorHandler(&count_error);
}

int x_error_count() {
    return errors;
}

} // namespace platform::win::x11
