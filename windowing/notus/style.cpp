/*
 * Turns a list of styles into window style bits by table lookup.
 */
#include "windowing/notus/style.h"

#include "platform/win/win_types.h"

namespace notus::impl {

namespace w = platform::win;

style_bits compute_style(const style_list& styles) {
    struct entry {
        std::uint32_t bits;
        bool extended;
    };
    // Indexed by the enum's value, so rows must keep the enum's order; row 13 repeats row 8.
    static const entry table[] = {
        {w::ws_border, false},       {w::ws_thickframe, false},       {w::ws_dlgframe, false},
        {w::ws_caption, false},      {w::ws_hscroll, false},          {w::ws_vscroll, false},
        {w::ws_sysmenu, false},      {w::ws_minimizebox, false},      {w::ws_maximizebox, false},
        {w::ws_popup, false},        {w::ws_overlappedwindow, false}, {w::ws_popupwindow, false},
        {w::ws_ex_clientedge, true}, {w::ws_maximizebox, false},      {w::ws_ex_layered, true},
        {w::ws_ex_appwindow, true},  {w::ws_ex_transparent, true},    {w::ws_ex_noactivate, true},
        {w::ws_ex_toolwindow, true},
    };
    style_bits out;
    for (style s : styles) {
        int i = static_cast<int>(s);
        // An enum can be cast from other ints, so this guards the table access.
        if (i < 0 || i >= static_cast<int>(sizeof(table) / sizeof(table[0])))
            continue;
        (table[i].extended ? out.ex_style : out.style) |= table[i].bits;
    }
    return out;
}

} // namespace notus::impl
