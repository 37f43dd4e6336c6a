#include "platform/win/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/win/win_types.h"

namespace platform::win::x11 {
namespace {

// The keys outside the letter, digit and function-key ranges, both ways.
const struct {
    KeySym sym;
    unsigned vk;
} named_keys[] = {
    {XK_BackSpace, vk_back},    {XK_Tab, vk_tab},           {XK_Return, vk_return},
    {XK_KP_Enter, vk_return},   {XK_Shift_L, vk_shift},     {XK_Shift_R, vk_shift},
    {XK_Control_L, vk_control}, {XK_Control_R, vk_control}, {XK_Alt_L, vk_menu},
    {XK_Alt_R, vk_menu},        {XK_Escape, vk_escape},     {XK_space, vk_space},
    {XK_Prior, vk_prior},       {XK_Next, vk_next},         {XK_End, vk_end},
    {XK_Home, vk_home},         {XK_Left, vk_left},         {XK_Up, vk_up},
    {XK_Right, vk_right},       {XK_Down, vk_down},         {XK_Insert, vk_insert},
    {XK_Delete, vk_delete},
};

} // namespace

unsigned vk_of(KeySym s) {
    if (s >= XK_a && s <= XK_z)
        return static_cast<unsigned>('A' + (s - XK_a));
    if (s >= XK_A && s <= XK_Z)
        return static_cast<unsigned>('A' + (s - XK_A));
    if (s >= XK_0 && s <= XK_9)
        return static_cast<unsigned>('0' + (s - XK_0));
    if (s >= XK_F1 && s <= XK_F12)
        return vk_f1 + static_cast<unsigned>(s - XK_F1);
    for (const auto& k : named_keys)
        if (k.sym == s)
            return k.vk;
    return 0;
}

KeySym keysym_of(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= vk_f1 && vk < vk_f1 + 12)
        return XK_F1 + (vk - vk_f1);
    for (const auto& k : named_keys)
        if (k.vk == vk)
            return k.sym;
    return NoSymbol;
}

bool ask_detectable_auto_repeat(Display* dpy) {
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(dpy, True, &supported) && supported;
}

bool repeat_release(Display* dpy, const XKeyEvent& release) {
    if (!XEventsQueued(dpy, QueuedAfterReading))
        return false;
    XEvent next;
    XPeekEvent(dpy, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time && next.xkey.window == release.window;
}

} // namespace platform::win::x11
