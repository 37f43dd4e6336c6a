// Portable window styles and the style bits they stand for.
#pragma once

#include <cstdint>
#include <vector>

namespace notus {

// Each value adds bits to the window style or to the extended style.
enum style : int {
    border = 0,             // WS_BORDER
    thick_frame = 1,        // WS_THICKFRAME
    dlg_frame = 2,          // WS_DLGFRAME
    caption = 3,            // WS_CAPTION
    hscroll = 4,            // WS_HSCROLL
    vscroll = 5,            // WS_VSCROLL
    sysmenu = 6,            // WS_SYSMENU
    minimize_box = 7,       // WS_MINIMIZEBOX
    maximize_box = 8,       // WS_MAXIMIZEBOX
    popup = 9,              // WS_POPUP
    overlapped_window = 10, // WS_OVERLAPPEDWINDOW
    popup_window = 11,      // WS_POPUPWINDOW
    client_edge = 12,       // WS_EX_CLIENTEDGE
    maximize = 13,          // WS_MAXIMIZEBOX again
    layered = 14,           // WS_EX_LAYERED
    app_window = 15,        // WS_EX_APPWINDOW
    transparent = 16,       // WS_EX_TRANSPARENT
    no_activate = 17,       // WS_EX_NOACTIVATE
    tool_window = 18,       // WS_EX_TOOLWINDOW
};

using style_list = std::vector<style>;

namespace impl {

struct style_bits {
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
};

// The bitwise OR of the entries' bits; an empty list gives 0 and 0. A value
// outside 0..18 adds nothing.
style_bits compute_style(const style_list& styles);

} // namespace impl
} // namespace notus
