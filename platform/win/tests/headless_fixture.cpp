/*
 * Gives each window test a desktop with a clock moved by hand and a log of what its windows
 * receive. The clock is installed after the desktop is activated, because activating returns to
 * the real clock. pump then moves queued messages to the window procedures, and recording_proc
 * fills the one log that numbers reads.
 */
#include "platform/win/tests/headless_fixture.h"

namespace wintest {

std::vector<recorded>& log() {
    static std::vector<recorded> l;
    return l;
}

lresult_t recording_proc(hwnd h, unsigned m, wparam_t w, lparam_t l) {
    // Recorded before the default handling, so messages which that sends in turn stand later in
    // the log.
    log().push_back(recorded{h, m, w, l});
    return def_window_proc(h, m, w, l);
}

window_class register_recording_class() {
    window_class wc;
    wc.style = cs_dblclks;
    wc.proc = &recording_proc;
    wc.cursor = load_cursor(idc_arrow);
    wc.background = color_window + 1;
    wc.class_name = "rec";
    register_class(wc);
    return wc;
}

void desktop_test::SetUp() {
    headless::activate();
    clock.install();
    // Cleared after activating, so that nothing recorded while old windows were destroyed counts
    // for this test.
    log().clear();
    window_class plain = register_recording_class();
    plain.style = 0;
    plain.class_name = "plain";
    register_class(plain);
}

// Activating again destroys the test's windows and lets go of its clock before the fixture is
// gone.
void desktop_test::TearDown() {
    headless::activate();
}

hwnd desktop_test::make(std::uint32_t style, std::uint32_t ex_style, rect r, hwnd parent,
                        const char* cls) {
    return create_window_ex(ex_style, cls, "", style, r.left, r.top, r.width(), r.height(), parent,
                            nullptr, get_module_handle(), nullptr);
}

int desktop_test::pump() {
    int n = 0;
    msg m;
    // A quit message is taken from the queue too, but it ends the loop and is not counted.
    while (peek_message(&m, nullptr, 0, 0, pm_remove)) {
        if (m.number == wm_quit)
            break;
        translate_message(&m);
        dispatch_message(&m);
        ++n;
    }
    return n;
}

std::vector<unsigned> desktop_test::numbers(hwnd h, unsigned lo, unsigned hi) const {
    std::vector<unsigned> out;
    for (auto& r : log())
        if (r.window == h && r.number >= lo && r.number <= hi)
            out.push_back(r.number);
    return out;
}

std::vector<std::uint8_t> solid(int w, int h, std::uint32_t argb) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    // The lowest byte comes first: 0xFF203040 is stored as 40 30 20 FF, which is B, G, R, A.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<std::uint8_t>(argb);
        px[i + 1] = static_cast<std::uint8_t>(argb >> 8);
        px[i + 2] = static_cast<std::uint8_t>(argb >> 16);
        px[i + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return px;
}

} // namespace wintest
