/*
 * Checks compute_style one value at a time against literal bits, then on whole lists with repeats
 * and values out of range.
 */
#include <gtest/gtest.h>

#include "platform/win/win_types.h"
#include "windowing/notus/style.h"

using namespace notus;
namespace w = platform::win;

TEST(style, every_value_maps_to_its_bits) {
    struct row {
        style s;
        std::uint32_t style_bits;
        std::uint32_t ex_bits;
    };
    // Literal numbers, not the platform constants, so a wrong constant shows up too. Composite
    // styles are ORs of simpler ones: overlapped_window is C0 + 08 + 04 + 02 + 01 = CF in its
    // third byte from the right.
    const row rows[] = {
        {border, 0x00800000, 0},
        {thick_frame, 0x00040000, 0},
        {dlg_frame, 0x00400000, 0},
        {caption, 0x00C00000, 0},
        {hscroll, 0x00100000, 0},
        {vscroll, 0x00200000, 0},
        {sysmenu, 0x00080000, 0},
        {minimize_box, 0x00020000, 0},
        {maximize_box, 0x00010000, 0},
        {popup, 0x80000000, 0},
        {overlapped_window, 0x00CF0000, 0},
        {popup_window, 0x80880000, 0},
        {client_edge, 0, 0x00000200},
        {maximize, 0x00010000, 0},
        {layered, 0, 0x00080000},
        {app_window, 0, 0x00040000},
        {transparent, 0, 0x00000020},
        {no_activate, 0, 0x08000000},
        {tool_window, 0, 0x00000080},
    };
    for (const auto& r : rows) {
        auto bits = impl::compute_style({r.s});
        EXPECT_EQ(bits.style, r.style_bits) << "value " << static_cast<int>(r.s);
        EXPECT_EQ(bits.ex_style, r.ex_bits) << "value " << static_cast<int>(r.s);
    }
}

TEST(style, lists_or_their_bits_and_an_empty_list_gives_nothing) {
    auto none = impl::compute_style({});
    EXPECT_EQ(none.style, 0u);
    EXPECT_EQ(none.ex_style, 0u);
    auto view = impl::compute_style({popup, layered, transparent});
    EXPECT_EQ(view.style, w::ws_popup);
    EXPECT_EQ(view.ex_style, w::ws_ex_layered | w::ws_ex_transparent);
    // Two names for one bit and a doubled border: adding instead of ORing would give 0x01020000,
    // not 0x00810000.
    auto dup = impl::compute_style({maximize_box, maximize, border, border});
    EXPECT_EQ(dup.style, w::ws_maximizebox | w::ws_border);
    // 19 is one past the last table row and -1 one before the first, the two edges of the range
    // check.
    auto odd = impl::compute_style({static_cast<style>(19), static_cast<style>(-1)});
    EXPECT_EQ(odd.style, 0u);
    EXPECT_EQ(odd.ex_style, 0u);
}
