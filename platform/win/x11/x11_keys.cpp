/*
 * Translates between X keysyms and virtual key codes, and turns key presses into UTF-8 text. Each
 * event has to pass key_text::filter before its text is looked up, since the input method may take
 * it for composing. The text from key_text::of then helps vk_of_event, which falls back on it for
 * a key that has no code here.
 */
#include "platform/win/x11/x11_keys.h"

#include <algorithm>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/win/win_types.h"

namespace platform::win::x11 {
namespace {

// The keys outside the letter, digit and function-key ranges, both ways.
const struct {
    KeySym sym;
    unsigned vk;
} named_keys[] = {
    {XK_BackSpace, vk_back},    {XK_Tab, vk_tab},
    {XK_Return, vk_return},     {XK_KP_Enter, vk_return},
    {XK_Shift_L, vk_shift},     {XK_Shift_R, vk_shift},
    {XK_Control_L, vk_control}, {XK_Control_R, vk_control},
    {XK_Alt_L, vk_menu},        {XK_Alt_R, vk_menu},
    {XK_Escape, vk_escape},     {XK_space, vk_space},
    {XK_Prior, vk_prior},       {XK_Next, vk_next},
    {XK_End, vk_end},           {XK_Home, vk_home},
    {XK_Left, vk_left},         {XK_Up, vk_up},
    {XK_Right, vk_right},       {XK_Down, vk_down},
    {XK_Insert, vk_insert},     {XK_Delete, vk_delete},
    {XK_semicolon, vk_oem_1},   {XK_equal, vk_oem_plus},
    {XK_comma, vk_oem_comma},   {XK_minus, vk_oem_minus},
    {XK_period, vk_oem_period}, {XK_slash, vk_oem_2},
    {XK_grave, vk_oem_3},       {XK_bracketleft, vk_oem_4},
    {XK_backslash, vk_oem_5},   {XK_bracketright, vk_oem_6},
    {XK_apostrophe, vk_oem_7},  {XK_less, vk_oem_102},
};

// Latin-1 bytes (the plain lookup's text) as UTF-8.
std::string utf8_of_latin1(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
    // The first row with the code wins, so row order matters where keysyms share one: vk_return
    // gives XK_Return, not XK_KP_Enter, and vk_shift gives the left key.
    for (const auto& k : named_keys)
        if (k.vk == vk)
            return k.sym;
    return NoSymbol;
}

unsigned vk_of_event(XKeyEvent& ev, const std::string& text) {
    // Index 0 is the keysym without modifiers, so on a US layout Shift+1 still gives '1', not the
    // exclamation mark.
    if (unsigned vk = vk_of(XLookupKeysym(&ev, 0)))
        return vk;
    bool types = !text.empty();
    if (ev.type == KeyRelease) {
        char buf[16];
        // Input method lookups are for presses only, so a release ignores `text` and asks the
        // plain lookup whether the key types.
        types = XLookupString(&ev, buf, sizeof buf, nullptr, nullptr) > 0;
    }
    return types ? vk_packet : 0;
}

key_text::key_text(Display* dpy) {
    // The local input method only: it needs no server of its own, and its
    // UTF-8 lookup does not depend on the program's locale.
    XSetLocaleModifiers("@im=none");
    im_ = XOpenIM(dpy, nullptr, nullptr, nullptr);
    // Either pointer may stay null: filter then passes every event on, and `of` uses the plain
    // lookup.
    if (im_)
        ic_ = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                        DefaultRootWindow(dpy), nullptr);
}

key_text::~key_text() {
    if (ic_)
        XDestroyIC(ic_);
    if (im_)
        XCloseIM(im_);
}

bool key_text::filter(XEvent& ev) {
    if (!ic_ || (ev.type != KeyPress && ev.type != KeyRelease))
        return false;
    // The input method composes for the window that has its focus.
    if (ev.xkey.window != focus_) {
        focus_ = ev.xkey.window;
        XSetICValues(ic_, XNFocusWindow, focus_, nullptr);
        XSetICFocus(ic_);
    }
    // True means the input method consumed the event, which must then not be handled as a key.
    return XFilterEvent(&ev, None);
}

std::string key_text::of(XKeyEvent& press) {
    char buf[64];
    KeySym sym = NoSymbol;
    if (!ic_) {
        int n = XLookupString(&press, buf, sizeof buf, &sym, nullptr);
        return utf8_of_latin1(buf, n);
    }
    Status status = 0;
    int n = Xutf8LookupString(ic_, &press, buf, sizeof buf, &sym, &status);
    if (status == XBufferOverflow) {
        // On overflow n is the size needed, say 90 bytes against the 64 of `buf`, and the same
        // press can be looked up again.
        std::string big(static_cast<std::size_t>(n), '\0');
        n = Xutf8LookupString(ic_, &press, big.data(), n, &sym, &status);
        big.resize(static_cast<std::size_t>(std::max(n, 0)));
        return status == XLookupChars || status == XLookupBoth ? big : std::string();
    }
    // With any other status `buf` holds no text to read.
    if (status != XLookupChars && status != XLookupBoth)
        return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

bool ask_detectable_auto_repeat(Display* dpy) {
    Bool supported = False;
    return XkbSetDetectableAutoRepeat(dpy, True, &supported) && supported;
}

bool repeat_release(Display* dpy, const XKeyEvent& release) {
    // XPeekEvent blocks on an empty queue, so this check has to come first.
    if (!XEventsQueued(dpy, QueuedAfterReading))
        return false;
    XEvent next;
    XPeekEvent(dpy, &next);
    // Auto-repeat sends a release and a press with the same time. Only the next event is compared,
    // and it stays queued.
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time && next.xkey.window == release.window;
}

} // namespace platform::win::x11
