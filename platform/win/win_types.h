// Types and numeric constants of the window-system stand-in. The numbers are
// the ones the window code of the system uses (message numbers, style bits,
// command ids), so that its tables read the same against this layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::win {

// Opaque handles. They are never dereferenced: a handle is a number that the
// desktop looks up, so a stale handle is simply "not a window any more".
using hwnd = struct hwnd_tag*;
using hcursor = struct hcursor_tag*;
using hicon = struct hicon_tag*;
using hmenu = struct hmenu_tag*;
using hdc = struct hdc_tag*;
using hinstance = struct hinstance_tag*;

using wparam_t = std::uintptr_t;
using lparam_t = std::intptr_t;
using lresult_t = std::intptr_t;
using atom_t = std::uint16_t;

using wndproc = lresult_t (*)(hwnd, unsigned, wparam_t, lparam_t);
using timerproc = void (*)(hwnd, unsigned, std::uintptr_t, std::uint32_t);

struct point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

struct rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
};

inline bool operator==(const rect& a, const rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const point& a, const point& b) {
    return a.x == b.x && a.y == b.y;
}

// One queued message: {window, number, wparam, lparam, time, point}.
struct msg {
    hwnd window = nullptr;
    unsigned number = 0;
    wparam_t wparam = 0;
    lparam_t lparam = 0;
    std::uint32_t time = 0;
    point pt;
    // The stand-in's own: for a key down from the keyboard, the characters
    // the press types (one code point each), fixed at the press with the
    // Shift and Control held then; translate_message makes them wm_char
    // messages. Empty for other messages and for key downs posted by hand,
    // which are typed from their key code.
    std::optional<std::u32string> typed;
};

struct paint_struct {
    hdc dc = nullptr;
    bool erase = false;
    rect paint;
};

// What a window procedure finds behind the second parameter of the creation
// messages.
struct create_struct {
    void* create_params = nullptr;
    hinstance instance = nullptr;
    hmenu menu = nullptr;
    hwnd parent = nullptr;
    std::int32_t cy = 0, cx = 0, y = 0, x = 0;
    std::uint32_t style = 0;
    const char* name = nullptr;
    const char* class_name = nullptr;
    std::uint32_t ex_style = 0;
};

struct window_class {
    std::uint32_t style = 0;
    wndproc proc = nullptr;
    int cls_extra = 0;
    int wnd_extra = 0;
    hinstance instance = nullptr;
    hicon icon = nullptr;
    hcursor cursor = nullptr;
    std::intptr_t background = 0; // a system colour index + 1, or 0
    const char* menu_name = nullptr;
    const char* class_name = nullptr;
};

// A 32-bit premultiplied BGRA pixel buffer (bytes B, G, R, A; rows top-down,
// `stride` bytes apart; a stride of 0 makes every row the first one, as a
// picture of one colour is held). This is what a layered window is updated
// from.
struct pixel_view {
    int width = 0;
    int height = 0;
    int stride = 0;
    const std::uint8_t* pixels = nullptr;
    // Set when the pixels stay unchanged for as long as this reference is
    // held: a layered window then shows them in place, holding the
    // reference, instead of keeping a copy of its own.
    std::shared_ptr<const void> keep;
};

struct blend_function {
    std::uint8_t op = 0; // ac_src_over
    std::uint8_t flags = 0;
    std::uint8_t source_constant_alpha = 255;
    std::uint8_t alpha_format = 0; // ac_src_alpha
};

struct notify_header {
    hwnd from = nullptr;
    std::uintptr_t id = 0;
    int code = 0;
};

struct draw_item {
    unsigned ctl_type = 0;
    unsigned ctl_id = 0;
    unsigned item_id = 0;
    unsigned item_action = 0;
    unsigned item_state = 0;
    hwnd item_window = nullptr;
    hdc dc = nullptr;
    rect item;
    std::uintptr_t item_data = 0;
};

// What the second parameter of WM_WINDOWPOSCHANGING points at: the position
// about to be taken, which the window may still change.
struct window_pos {
    hwnd window = nullptr;
    hwnd insert_after = nullptr;
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
    unsigned flags = 0; // swp_*
};

// ---------------------------------------------------------------- messages
constexpr unsigned wm_null = 0x0000;
constexpr unsigned wm_create = 0x0001;
constexpr unsigned wm_destroy = 0x0002;
constexpr unsigned wm_move = 0x0003;
constexpr unsigned wm_size = 0x0005;
constexpr unsigned wm_activate = 0x0006;
constexpr unsigned wm_setfocus = 0x0007;
constexpr unsigned wm_killfocus = 0x0008;
constexpr unsigned wm_enable = 0x000A;
constexpr unsigned wm_settext = 0x000C;
constexpr unsigned wm_gettext = 0x000D;
constexpr unsigned wm_gettextlength = 0x000E;
constexpr unsigned wm_paint = 0x000F;
constexpr unsigned wm_close = 0x0010;
constexpr unsigned wm_quit = 0x0012;
constexpr unsigned wm_erasebkgnd = 0x0014;
constexpr unsigned wm_showwindow = 0x0018;
constexpr unsigned wm_setcursor = 0x0020;
constexpr unsigned wm_getminmaxinfo = 0x0024;
constexpr unsigned wm_drawitem = 0x002B;
constexpr unsigned wm_windowposchanging = 0x0046;
constexpr unsigned wm_windowposchanged = 0x0047;
constexpr unsigned wm_notify = 0x004E;
constexpr unsigned wm_geticon = 0x007F;
constexpr unsigned wm_seticon = 0x0080;
constexpr unsigned wm_nccreate = 0x0081;
constexpr unsigned wm_ncdestroy = 0x0082;
constexpr unsigned wm_nchittest = 0x0084;
constexpr unsigned wm_ncmousemove = 0x00A0;
constexpr unsigned wm_nclbuttondown = 0x00A1;
constexpr unsigned wm_keydown = 0x0100;
constexpr unsigned wm_keyup = 0x0101;
constexpr unsigned wm_char = 0x0102; // wparam: one character as a Unicode code point
constexpr unsigned wm_syskeydown = 0x0104;
constexpr unsigned wm_keylast = 0x0108;
constexpr unsigned wm_initdialog = 0x0110;
constexpr unsigned wm_command = 0x0111;
constexpr unsigned wm_syscommand = 0x0112;
constexpr unsigned wm_timer = 0x0113;
constexpr unsigned wm_initmenu = 0x0116;
constexpr unsigned wm_initmenupopup = 0x0117;
constexpr unsigned wm_menuselect = 0x011F;
constexpr unsigned wm_ctlcolormsgbox = 0x0132;
constexpr unsigned wm_ctlcoloredit = 0x0133;
constexpr unsigned wm_ctlcolorlistbox = 0x0134;
constexpr unsigned wm_ctlcolorbtn = 0x0135;
constexpr unsigned wm_ctlcolordlg = 0x0136;
constexpr unsigned wm_ctlcolorscrollbar = 0x0137;
constexpr unsigned wm_ctlcolorstatic = 0x0138;
constexpr unsigned wm_mousemove = 0x0200;
constexpr unsigned wm_lbuttondown = 0x0201;
constexpr unsigned wm_lbuttonup = 0x0202;
constexpr unsigned wm_lbuttondblclk = 0x0203;
constexpr unsigned wm_rbuttondown = 0x0204;
constexpr unsigned wm_rbuttonup = 0x0205;
constexpr unsigned wm_rbuttondblclk = 0x0206;
constexpr unsigned wm_mbuttondown = 0x0207;
constexpr unsigned wm_mbuttonup = 0x0208;
constexpr unsigned wm_mbuttondblclk = 0x0209;
constexpr unsigned wm_mousewheel = 0x020A;
constexpr unsigned wm_xbuttondown = 0x020B;
constexpr unsigned wm_xbuttonup = 0x020C;
constexpr unsigned wm_xbuttondblclk = 0x020D;
constexpr unsigned wm_mousefirst = 0x0200;
constexpr unsigned wm_mouselast = 0x020D;
constexpr unsigned wm_capturechanged = 0x0215;
constexpr unsigned wm_user = 0x0400;

// ---------------------------------------------------------------- styles
constexpr std::uint32_t ws_overlapped = 0x00000000;
constexpr std::uint32_t ws_popup = 0x80000000;
constexpr std::uint32_t ws_child = 0x40000000;
constexpr std::uint32_t ws_minimize = 0x20000000;
constexpr std::uint32_t ws_visible = 0x10000000;
constexpr std::uint32_t ws_disabled = 0x08000000;
constexpr std::uint32_t ws_clipsiblings = 0x04000000;
constexpr std::uint32_t ws_clipchildren = 0x02000000;
constexpr std::uint32_t ws_maximize = 0x01000000;
constexpr std::uint32_t ws_caption = 0x00C00000;
constexpr std::uint32_t ws_border = 0x00800000;
constexpr std::uint32_t ws_dlgframe = 0x00400000;
constexpr std::uint32_t ws_vscroll = 0x00200000;
constexpr std::uint32_t ws_hscroll = 0x00100000;
constexpr std::uint32_t ws_sysmenu = 0x00080000;
constexpr std::uint32_t ws_thickframe = 0x00040000;
constexpr std::uint32_t ws_minimizebox = 0x00020000;
constexpr std::uint32_t ws_maximizebox = 0x00010000;
constexpr std::uint32_t ws_overlappedwindow = 0x00CF0000;
constexpr std::uint32_t ws_popupwindow = 0x80880000;

constexpr std::uint32_t ws_ex_topmost = 0x00000008;
constexpr std::uint32_t ws_ex_transparent = 0x00000020;
constexpr std::uint32_t ws_ex_toolwindow = 0x00000080;
constexpr std::uint32_t ws_ex_clientedge = 0x00000200;
constexpr std::uint32_t ws_ex_appwindow = 0x00040000;
constexpr std::uint32_t ws_ex_layered = 0x00080000;
constexpr std::uint32_t ws_ex_noactivate = 0x08000000;

constexpr std::uint32_t cs_dblclks = 0x0008;

constexpr std::int32_t cw_usedefault = static_cast<std::int32_t>(0x80000000u);

// GetWindowLong indexes.
constexpr int gwlp_wndproc = -4;
constexpr int gwl_style = -16;
constexpr int gwl_exstyle = -20;
constexpr int gwlp_userdata = -21;

// GetWindow relations.
constexpr unsigned gw_owner = 4;
constexpr unsigned gw_child = 5;

// ShowWindow commands.
constexpr int sw_hide = 0;
constexpr int sw_shownormal = 1;
constexpr int sw_showminimized = 2;
constexpr int sw_maximize = 3;
constexpr int sw_shownoactivate = 4;
constexpr int sw_show = 5;
constexpr int sw_minimize = 6;
constexpr int sw_showminnoactive = 7;
constexpr int sw_showna = 8;
constexpr int sw_restore = 9;

// WM_SIZE kinds.
constexpr wparam_t size_restored = 0;
constexpr wparam_t size_minimized = 1;
constexpr wparam_t size_maximized = 2;

// SetWindowPos.
constexpr unsigned swp_nosize = 0x0001;
constexpr unsigned swp_nomove = 0x0002;
constexpr unsigned swp_nozorder = 0x0004;
constexpr unsigned swp_noredraw = 0x0008;
constexpr unsigned swp_noactivate = 0x0010;
constexpr unsigned swp_framechanged = 0x0020;
constexpr unsigned swp_showwindow = 0x0040;
constexpr unsigned swp_hidewindow = 0x0080;
constexpr unsigned swp_noownerzorder = 0x0200;
inline const hwnd hwnd_top = nullptr;
inline const hwnd hwnd_bottom = reinterpret_cast<hwnd>(1);
inline const hwnd hwnd_topmost = reinterpret_cast<hwnd>(-1);
inline const hwnd hwnd_notopmost = reinterpret_cast<hwnd>(-2);

// Hit-test codes.
constexpr lresult_t ht_transparent = -1;
constexpr lresult_t ht_nowhere = 0;
constexpr lresult_t ht_client = 1;
constexpr lresult_t ht_caption = 2;
constexpr lresult_t ht_border = 18;

// System commands.
constexpr wparam_t sc_size = 0xF000;
constexpr wparam_t sc_minimize = 0xF020;
constexpr wparam_t sc_maximize = 0xF030;
constexpr wparam_t sc_close = 0xF060;
constexpr wparam_t sc_restore = 0xF120;

// Notifications.
constexpr unsigned bn_clicked = 0;
constexpr unsigned bn_doubleclicked = 5;
constexpr unsigned bn_setfocus = 6;
constexpr unsigned bn_killfocus = 7;
constexpr unsigned en_setfocus = 0x100;
constexpr unsigned en_killfocus = 0x200;
constexpr unsigned en_change = 0x300;
constexpr int nm_setfocus = -7;
constexpr int nm_killfocus = -8;

// Owner-drawn item states.
constexpr unsigned ods_selected = 0x0001;
constexpr unsigned ods_disabled = 0x0004;
constexpr unsigned ods_checked = 0x0008;
constexpr unsigned ods_focus = 0x0010;

// Mouse key-state flags of mouse messages.
constexpr wparam_t mk_lbutton = 0x0001;
constexpr wparam_t mk_rbutton = 0x0002;
constexpr wparam_t mk_shift = 0x0004;
constexpr wparam_t mk_control = 0x0008;
constexpr wparam_t mk_mbutton = 0x0010;
constexpr int wheel_delta = 120;

// PeekMessage.
constexpr unsigned pm_noremove = 0x0000;
constexpr unsigned pm_remove = 0x0001;

// Cursor ids (LoadCursor).
constexpr std::uintptr_t idc_arrow = 32512;
constexpr std::uintptr_t idc_ibeam = 32513;
constexpr std::uintptr_t idc_wait = 32514;
constexpr std::uintptr_t idc_cross = 32515;
constexpr std::uintptr_t idc_sizewe = 32644;
constexpr std::uintptr_t idc_sizens = 32645;
constexpr std::uintptr_t idc_sizeall = 32646;
constexpr std::uintptr_t idc_hand = 32649;

// Icons.
constexpr wparam_t icon_small = 0;
constexpr wparam_t icon_big = 1;

// System colours.
constexpr std::intptr_t color_window = 5;

// Message boxes.
constexpr unsigned mb_ok = 0x0000;
constexpr unsigned mb_okcancel = 0x0001;
constexpr unsigned mb_yesno = 0x0004;
constexpr unsigned mb_iconerror = 0x0010;
constexpr unsigned mb_taskmodal = 0x2000;
constexpr int idok = 1;
constexpr int idcancel = 2;
constexpr int idyes = 6;
constexpr int idno = 7;

// System metrics.
constexpr int sm_cxscreen = 0;
constexpr int sm_cyscreen = 1;
constexpr int sm_cycaption = 4;
constexpr int sm_cxborder = 5;
constexpr int sm_cyborder = 6;
constexpr int sm_cxfullscreen = 16;
constexpr int sm_cyfullscreen = 17;
constexpr int sm_cxdoubleclk = 36;
constexpr int sm_cydoubleclk = 37;

// Virtual keys.
constexpr unsigned vk_back = 0x08;
constexpr unsigned vk_tab = 0x09;
constexpr unsigned vk_return = 0x0D;
constexpr unsigned vk_shift = 0x10;
constexpr unsigned vk_control = 0x11;
constexpr unsigned vk_menu = 0x12;
constexpr unsigned vk_escape = 0x1B;
constexpr unsigned vk_space = 0x20;
constexpr unsigned vk_prior = 0x21;
constexpr unsigned vk_next = 0x22;
constexpr unsigned vk_end = 0x23;
constexpr unsigned vk_home = 0x24;
constexpr unsigned vk_left = 0x25;
constexpr unsigned vk_up = 0x26;
constexpr unsigned vk_right = 0x27;
constexpr unsigned vk_down = 0x28;
constexpr unsigned vk_insert = 0x2D;
constexpr unsigned vk_delete = 0x2E;
constexpr unsigned vk_f1 = 0x70;
// Punctuation keys by their place on a US keyboard (';', '=', ',', '-', '.',
// '/', '`', '[', '\\', ']', '\'' and the extra '<' key of 102-key boards).
constexpr unsigned vk_oem_1 = 0xBA;
constexpr unsigned vk_oem_plus = 0xBB;
constexpr unsigned vk_oem_comma = 0xBC;
constexpr unsigned vk_oem_minus = 0xBD;
constexpr unsigned vk_oem_period = 0xBE;
constexpr unsigned vk_oem_2 = 0xBF;
constexpr unsigned vk_oem_3 = 0xC0;
constexpr unsigned vk_oem_4 = 0xDB;
constexpr unsigned vk_oem_5 = 0xDC;
constexpr unsigned vk_oem_6 = 0xDD;
constexpr unsigned vk_oem_7 = 0xDE;
constexpr unsigned vk_oem_102 = 0xE2;
// A key that types text but has no code of its own (a letter of another
// alphabet, a composed character).
constexpr unsigned vk_packet = 0xE7;

// Layered windows.
constexpr std::uint8_t ac_src_over = 0x00;
constexpr std::uint8_t ac_src_alpha = 0x01;
constexpr unsigned ulw_colorkey = 0x01;
constexpr unsigned ulw_alpha = 0x02;
constexpr unsigned ulw_opaque = 0x04;

// Error codes (get_last_error).
constexpr unsigned error_invalid_window_handle = 1400;
constexpr unsigned error_class_already_exists = 1410;
constexpr unsigned error_cannot_find_wnd_class = 1407;
constexpr unsigned error_invalid_parameter = 87;

// Word helpers of the message parameters.
constexpr std::uint16_t loword(std::uintptr_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}
constexpr std::uint16_t hiword(std::uintptr_t v) {
    return static_cast<std::uint16_t>((v >> 16) & 0xFFFF);
}
constexpr std::int16_t get_x_lparam(lparam_t v) {
    return static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(v)));
}
constexpr std::int16_t get_y_lparam(lparam_t v) {
    return static_cast<std::int16_t>(hiword(static_cast<std::uintptr_t>(v)));
}
constexpr lparam_t make_lparam(int lo, int hi) {
    return static_cast<lparam_t>(
        static_cast<std::uint32_t>((static_cast<std::uint32_t>(hi) & 0xFFFF) << 16 |
                                   (static_cast<std::uint32_t>(lo) & 0xFFFF)));
}
constexpr wparam_t make_wparam(int lo, int hi) {
    return static_cast<wparam_t>(make_lparam(lo, hi));
}

} // namespace platform::win
