// Drives the X11 back end on a real (virtual) X server. Runs only when the
// x11 back end is asked for (QUARLO_PLATFORM=x11) and the display opens; the
// build registers it on a virtual X server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/win/tests/headless_fixture.h"
#include "platform/win/x11/x11_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

using namespace platform::win;
using namespace wintest;

namespace {

class x11_smoke : public ::testing::Test {
protected:
    void SetUp() override {
        const char* p = std::getenv("QUARLO_PLATFORM");
        if (!p || std::strcmp(p, "x11") != 0)
            GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
        if (!x11::activate())
            GTEST_SKIP() << "no X display";
        log().clear();
        register_recording_class();
        if (std::getenv("QUARLO_EXPECT_COMPOSITOR"))
            wait_for([] { return x11::compositing(); });
        if (std::getenv("QUARLO_EXPECT_NO_COMPOSITOR")) {
            ASSERT_FALSE(x11::compositing());
        }
        if (std::getenv("QUARLO_EXPECT_WINDOW_MANAGER")) {
            ASSERT_TRUE(x11::wait_for_window_manager());
        }
    }
    void TearDown() override {
        if (x11::active())
            headless::activate();
    }

    // Pumps messages until the condition holds. The minute only stops a
    // hang: on a loaded machine a faked click took more than five seconds to
    // come back as its messages.
    static bool wait_for(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            x11::sync();
            msg m;
            while (peek_message(&m, nullptr, 0, 0, pm_remove)) {
                translate_message(&m);
                dispatch_message(&m);
            }
            if (done())
                return true;
            msg none;
            if (!peek_message(&none, nullptr, 0, 0, pm_noremove)) {
                // Let the server and the compositor catch up.
                struct timespec ts {
                    0, 10 * 1000 * 1000
                };
                nanosleep(&ts, nullptr);
            }
        }
        return false;
    }

    // Pumps for a moment, for answers that nothing on screen shows.
    static void settle() {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        wait_for([&] { return std::chrono::steady_clock::now() >= end; });
    }

    static bool got(hwnd h, unsigned number) {
        for (auto& r : log())
            if (r.window == h && r.number == number)
                return true;
        return false;
    }

    static bool got_command(hwnd h, wparam_t command) {
        for (auto& r : log())
            if (r.window == h && r.number == wm_syscommand && r.wparam == command)
                return true;
        return false;
    }

    // A layered popup (owned when `owner` is set), or a managed layered
    // window with `style` 0.
    hwnd layered_from(const std::vector<std::uint8_t>& px, int w, int h, point at,
                      hwnd owner = nullptr, std::uint32_t style = ws_popup) {
        hwnd win = create_window_ex(ws_ex_layered, "rec", "", style, 0, 0, 0, 0, owner, nullptr,
                                    nullptr, nullptr);
        auto v = view_of(px, w, h);
        size sz{w, h};
        blend_function bf{ac_src_over, 0, 255, ac_src_alpha};
        EXPECT_TRUE(update_layered_window(win, nullptr, &at, &sz, &v, nullptr, 0, &bf, ulw_alpha));
        show_window(win, sw_show);
        return win;
    }
    // A green layered window of 100 x 100 at (50, 50) into `h`; true once
    // the screen shows it.
    bool green_square_shown(hwnd& h) {
        h = layered_from(solid(100, 100, 0xFF00FF00), 100, 100, {50, 50});
        return wait_for([&] { return x11::screenshot().pixel(60, 60) == 0xFF00FF00u; });
    }
    // A blue popup of `owner` over the green square, into `popup`; true once
    // the screen shows it.
    bool blue_popup_shown(hwnd owner, hwnd& popup) {
        popup = layered_from(solid(100, 100, 0xFF0000FF), 100, 100, {50, 50}, owner);
        return wait_for([&] { return x11::screenshot().pixel(60, 60) == 0xFF0000FFu; });
    }
    // The reader's main window as the program makes it: a layered window
    // without an owner and, until it is given one, without a picture.
    static hwnd main_window() {
        return create_window_ex(ws_ex_layered, "rec", "Quarlo", 0, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
    }
};

// Another client on the display: it asks the server where our windows are,
// and speaks to the window manager as a taskbar or xdotool does.
struct other_client {
    Display* dpy = XOpenDisplay(nullptr);
    ~other_client() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    Window root() const { return DefaultRootWindow(dpy); }
    point origin(hwnd h) const {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy, x11::x_window(h), root(), 0, 0, &x, &y, &child);
        return point{x, y};
    }
    bool viewable(hwnd h) const {
        XWindowAttributes wa{};
        return XGetWindowAttributes(dpy, x11::x_window(h), &wa) && wa.map_state == IsViewable;
    }
    long wm_state(hwnd h) const {
        Atom state = XInternAtom(dpy, "WM_STATE", False), type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        long v = -1;
        if (XGetWindowProperty(dpy, x11::x_window(h), state, 0, 2, False, state, &type, &format, &n,
                               &after, &data) == Success &&
            data && n >= 1)
            v = reinterpret_cast<long*>(data)[0];
        if (data)
            XFree(data);
        return v;
    }
    Window focus() const {
        Window w;
        int revert;
        XGetInputFocus(dpy, &w, &revert);
        return w;
    }
    // Raises the top of the tree that holds one of our windows (the manager's
    // frame, under a manager).
    void raise_top_level(hwnd h) {
        Window w = x11::x_window(h);
        for (;;) {
            Window r = 0, parent = 0;
            Window* kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &r, &parent, &kids, &n))
                return;
            if (kids)
                XFree(kids);
            if (parent == r)
                break;
            w = parent;
        }
        XRaiseWindow(dpy, w);
        XSync(dpy, False);
    }
    // What a window says it is: its WM_CLASS and _NET_WM_WINDOW_TYPE.
    std::string identity(hwnd h) const {
        std::string out;
        XClassHint cls{};
        if (XGetClassHint(dpy, x11::x_window(h), &cls)) {
            out = std::string(cls.res_name) + "/" + cls.res_class;
            XFree(cls.res_name);
            XFree(cls.res_class);
        }
        Atom type_atom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, x11::x_window(h), type_atom, 0, 1, False, XA_ATOM, &type,
                               &format, &n, &after, &data) == Success &&
            data && n == 1) {
            char* name = XGetAtomName(dpy, reinterpret_cast<Atom*>(data)[0]);
            out += std::string(" ") + name;
            XFree(name);
        }
        if (data)
            XFree(data);
        return out;
    }
    // The windows the manager lists as its clients (_NET_CLIENT_LIST).
    std::vector<Window> client_list() const {
        std::vector<Window> out;
        Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False), type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, root(), list, 0, 1024, False, XA_WINDOW, &type, &format, &n,
                               &after, &data) == Success &&
            data)
            out.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + n);
        if (data)
            XFree(data);
        return out;
    }
    // The values of a 32-bit property of a window.
    std::vector<long> property(Window w, const char* name) const {
        std::vector<long> out;
        Atom atom = XInternAtom(dpy, name, False), type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, atom, 0, 65536, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data && format == 32)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
        if (data)
            XFree(data);
        return out;
    }
    // Every viewable window of ours (by its WM_CLASS) anywhere in the tree.
    int viewable_windows_of_ours(Window w = 0) const {
        if (!w)
            w = root();
        int count = 0;
        XClassHint cls{};
        if (XGetClassHint(dpy, w, &cls)) {
            XWindowAttributes wa{};
            if (std::string(cls.res_class) == "Quarlo" && XGetWindowAttributes(dpy, w, &wa) &&
                wa.map_state == IsViewable)
                ++count;
            XFree(cls.res_name);
            XFree(cls.res_class);
        }
        Window r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, w, &r, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i)
                count += viewable_windows_of_ours(kids[i]);
            if (kids)
                XFree(kids);
        }
        return count;
    }
    // Another application's window: a plain window of one colour that the
    // manager places where it asks to be.
    Window application(rect at, unsigned long rgb) {
        Window w =
            XCreateSimpleWindow(dpy, root(), at.left, at.top, static_cast<unsigned>(at.width()),
                                static_cast<unsigned>(at.height()), 0, 0, rgb);
        XSizeHints* h = XAllocSizeHints();
        h->flags = USPosition | USSize;
        h->x = at.left;
        h->y = at.top;
        h->width = at.width();
        h->height = at.height();
        XSetWMNormalHints(dpy, w, h);
        XFree(h);
        XStoreName(dpy, w, "another application");
        XMapWindow(dpy, w);
        XSync(dpy, False);
        return w;
    }
    // A client message about one of our windows to the window manager.
    void tell_manager(hwnd h, const char* message, long l0, long l1 = 0) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = x11::x_window(h);
        ev.xclient.message_type = XInternAtom(dpy, message, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = l0;
        ev.xclient.data.l[1] = l1;
        XSendEvent(dpy, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(dpy, False);
    }
};

// Runs a command with its arguments (no shell); its exit status.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(x11_smoke, layered_window_with_hole_popup_capture_and_screenshot) {
    // An opaque backdrop, a red layered window with a transparent hole over it
    // and a blue popup over that.
    hwnd backdrop = create_window_ex(0, "rec", "backdrop", ws_popup, 0, 0, 400, 300, nullptr,
                                     nullptr, nullptr, nullptr);
    show_window(backdrop, sw_show);
    auto red = solid(200, 150, 0xFFFF0000);
    for (int y = 50; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            std::memset(&red[(static_cast<std::size_t>(y) * 200 + x) * 4], 0, 4);
    hwnd base = layered_from(red, 200, 150, {100, 100});
    hwnd popup = layered_from(solid(40, 40, 0xFF0000FF), 40, 40, {260, 120}, base);

    // The hole shows the backdrop: through the compositing manager, or cut
    // out of the window without one.
    const std::uint32_t hole_expected = 0xFFFFFFFFu;
    headless::image shot;
    bool drawn = wait_for([&] {
        shot = x11::screenshot();
        return shot.pixel(110, 110) == 0xFFFF0000u && shot.pixel(270, 130) == 0xFF0000FFu &&
               shot.pixel(175, 175) == hole_expected && shot.pixel(20, 20) == 0xFFFFFFFFu;
    });
    if (const char* dir = std::getenv("QUARLO_SCREENSHOT_DIR"))
        headless::save_png(shot, std::string(dir) + "/x11_smoke.png");
    EXPECT_TRUE(drawn) << std::hex << " red " << shot.pixel(110, 110) << " popup "
                       << shot.pixel(270, 130) << " hole " << shot.pixel(175, 175) << " backdrop "
                       << shot.pixel(20, 20);

    // A click on red reaches the layered window.
    x11::fake_motion({110, 110});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return got(base, wm_lbuttonup); }));

    // A drag: pressed on red, the capture given to the popup, the button
    // released far outside every window. The moves and the release go to
    // the popup, in its client coordinates.
    log().clear();
    x11::fake_motion({130, 130}); // away from the click: no double click
    x11::fake_button(0, true);
    ASSERT_TRUE(wait_for([&] { return got(base, wm_lbuttondown); }));
    set_capture(popup);
    x11::sync();
    x11::fake_motion({600, 500});
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return got(popup, wm_lbuttonup); }));
    for (auto& r : log())
        if (r.window == popup && (r.number == wm_lbuttonup || r.number == wm_mousemove)) {
            EXPECT_EQ(get_x_lparam(r.lparam), 600 - 260);
            EXPECT_EQ(get_y_lparam(r.lparam), 500 - 120);
        }
    // The capture held with no button down (as the layout holds it while
    // the pointer is over one of its boxes) takes no press outside the
    // program's windows: those are the other applications' and the desktop's.
    log().clear();
    x11::fake_motion({600, 500});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    settle();
    EXPECT_FALSE(got(popup, wm_lbuttondown));
    release_capture();
    log().clear();
    x11::fake_motion({270, 130});
    x11::fake_button(2, true);
    x11::fake_button(2, false);
    EXPECT_TRUE(wait_for([&] { return got(popup, wm_rbuttonup); }));
    EXPECT_FALSE(got(base, wm_rbuttondown));

    // Hiding the popup uncovers the red window below it.
    show_window(popup, sw_hide);
    EXPECT_TRUE(wait_for([&] { return x11::screenshot().pixel(270, 130) == 0xFFFF0000u; }));

    // A click in the hole reaches the backdrop (which a window manager then
    // raises).
    log().clear();
    x11::fake_motion({175, 175});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return got(backdrop, wm_lbuttonup); }));
    EXPECT_FALSE(got(base, wm_lbuttondown));
    destroy_window(popup);
    destroy_window(base);
    destroy_window(backdrop);
}

TEST_F(x11_smoke, double_click_wheel_and_keys_become_messages) {
    hwnd h = layered_from(solid(100, 100, 0xFF00FF00), 100, 100, {50, 50});
    ASSERT_TRUE(wait_for([&] { return x11::screenshot().pixel(60, 60) == 0xFF00FF00u; }));
    log().clear();
    x11::fake_motion({80, 80});
    // A window manager grabs each press on the windows it manages to focus
    // and raise them, and under load a second press faked right behind the
    // first sometimes never leaves its grab: the run without one tells.
    if (!x11::window_manager()) {
        for (int i = 0; i < 2; ++i) {
            x11::fake_button(0, true);
            x11::fake_button(0, false);
        }
        EXPECT_TRUE(wait_for([&] {
            int ups = 0;
            for (auto& r : log())
                ups += r.window == h && r.number == wm_lbuttonup;
            return ups == 2;
        }));
        std::vector<unsigned> buttons;
        for (auto& r : log())
            if (r.window == h && r.number >= wm_lbuttondown && r.number <= wm_lbuttondblclk)
                buttons.push_back(r.number);
        EXPECT_EQ(buttons, (std::vector<unsigned>{wm_lbuttondown, wm_lbuttonup, wm_lbuttondblclk,
                                                  wm_lbuttonup}));
    }

    log().clear();
    x11::fake_wheel(false); // towards the user
    EXPECT_TRUE(wait_for([&] { return got(h, wm_mousewheel); }));
    for (auto& r : log())
        if (r.number == wm_mousewheel) {
            EXPECT_EQ(static_cast<std::int16_t>(hiword(r.wparam)), -wheel_delta);
            EXPECT_EQ(get_x_lparam(r.lparam), 80); // screen coordinates
        }

    // Under a window manager the keyboard comes when the manager gives it.
    other_client other;
    set_focus(h);
    EXPECT_TRUE(wait_for([&] { return other.focus() == x11::x_window(h); }));
    log().clear();
    x11::fake_key('K', true);
    x11::fake_key('K', false);
    EXPECT_TRUE(wait_for([&] { return got(h, wm_keyup); }));
    bool char_seen = false;
    for (auto& r : log())
        char_seen |= r.window == h && r.number == wm_char && r.wparam == 'k';
    EXPECT_TRUE(char_seen);
    destroy_window(h);
}

// Input read in one batch keeps its order: the moves before a press and
// between press and release come before the button, and a move after the
// release comes after it.
TEST_F(x11_smoke, a_drag_read_at_once_keeps_its_moves_between_its_buttons) {
    // A window manager grabs the pointer at a press to focus the window it
    // lands on and lets the held events through at the pointer's place by
    // then, which is not what the program read: the run without one tells.
    if (x11::window_manager())
        GTEST_SKIP() << "a window manager's grab holds the drag's moves";
    hwnd owner = nullptr, h = nullptr;
    ASSERT_TRUE(green_square_shown(owner));
    ASSERT_TRUE(blue_popup_shown(owner, h));
    log().clear();
    x11::fake_motion({61, 62}); // where no other test leaves the pointer
    x11::fake_button(0, true);
    x11::fake_motion({90, 70});
    x11::fake_motion({100, 80});
    x11::fake_button(0, false);
    x11::fake_motion({120, 90});
    // Each button and the client point of the last move before it, then
    // the last move.
    std::vector<std::string> seen;
    EXPECT_TRUE(wait_for([&] {
        seen.clear();
        std::string move;
        for (auto& r : log()) {
            if (r.window != h)
                continue;
            const std::string at = std::to_string(get_x_lparam(r.lparam)) + "," +
                                   std::to_string(get_y_lparam(r.lparam));
            if (r.number == wm_mousemove)
                move = "move " + at;
            if (r.number == wm_lbuttondown || r.number == wm_lbuttonup) {
                seen.push_back(move);
                seen.push_back((r.number == wm_lbuttondown ? "down " : "up ") + at);
            }
        }
        seen.push_back(move);
        return move == "move 70,40";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"move 11,12", "down 11,12", "move 50,30", "up 50,30",
                                              "move 70,40"}));
    destroy_window(h);
    destroy_window(owner);
}

// The window holding a drag's capture lets go of it while the button is
// held (its box went, and another window takes the capture later): the moves
// and the release made meanwhile outside every window still come, to the
// window pressed on.
TEST_F(x11_smoke, a_drag_whose_capture_went_keeps_its_moves_and_release) {
    hwnd h = nullptr;
    ASSERT_TRUE(green_square_shown(h));
    log().clear();
    x11::fake_motion({63, 64});
    x11::fake_button(0, true);
    ASSERT_TRUE(wait_for([&] { return got(h, wm_lbuttondown); }));
    set_capture(h);
    x11::sync();
    release_capture();
    x11::sync();
    x11::fake_motion({600, 500});
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return got(h, wm_lbuttonup); }));
    bool moved = false;
    for (auto& r : log())
        if (r.window == h && r.number == wm_mousemove)
            moved |= get_x_lparam(r.lparam) == 600 - 50 && get_y_lparam(r.lparam) == 500 - 50;
    EXPECT_TRUE(moved);
    // Once the button is up, the pointer is free: a press outside is not ours.
    log().clear();
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    settle();
    EXPECT_FALSE(got(h, wm_lbuttondown));
    destroy_window(h);
}

TEST_F(x11_smoke, clipboard_is_served_to_other_clients_and_read_from_them) {
    ASSERT_TRUE(set_clipboard_text("caf\xC3\xA9"));
    // Another client reads it.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    Atom clip = XInternAtom(other, "CLIPBOARD", False),
         utf8 = XInternAtom(other, "UTF8_STRING", False),
         prop = XInternAtom(other, "TEST_PROP", False);
    XConvertSelection(other, clip, utf8, prop, w, CurrentTime);
    XFlush(other);
    std::string got_text;
    EXPECT_TRUE(wait_for([&] {
        while (XPending(other)) {
            XEvent ev;
            XNextEvent(other, &ev);
            if (ev.type != SelectionNotify || ev.xselection.property == None)
                continue;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(other, w, prop, 0, 1024, True, AnyPropertyType, &type, &format, &n,
                               &after, &data);
            if (data) {
                got_text.assign(reinterpret_cast<char*>(data), n);
                XFree(data);
            }
            return true;
        }
        return false;
    }));
    EXPECT_EQ(got_text, "caf\xC3\xA9");

    // The other client takes the clipboard over; we read from it.
    XSetSelectionOwner(other, clip, w, CurrentTime);
    XSync(other, False);
    std::thread server([&] {
        // Answer one request, as a clipboard owner does.
        for (int i = 0; i < 500; ++i) {
            while (XPending(other)) {
                XEvent ev;
                XNextEvent(other, &ev);
                if (ev.type != SelectionRequest)
                    continue;
                auto& rq = ev.xselectionrequest;
                const char text[] = "from another client";
                XChangeProperty(other, rq.requestor, rq.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text), sizeof text - 1);
                XSelectionEvent reply{};
                reply.type = SelectionNotify;
                reply.requestor = rq.requestor;
                reply.selection = rq.selection;
                reply.target = rq.target;
                reply.property = rq.property;
                reply.time = rq.time;
                XSendEvent(other, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                XFlush(other);
                return;
            }
            struct timespec ts {
                0, 2 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
        }
    });
    std::string read_back;
    EXPECT_TRUE(get_clipboard_text(&read_back));
    server.join();
    EXPECT_EQ(read_back, "from another client");
    XDestroyWindow(other, w);
    XCloseDisplay(other);
}

// A text larger than one property carries goes in increments (INCR) both
// ways: a large copy to another client, and a large paste from one that
// gives it in parts of 4,000 bytes.
TEST_F(x11_smoke, large_clipboard_texts_go_in_increments_both_ways) {
    std::string large;
    for (int i = 0; large.size() < 1000 * 1000; ++i)
        large += "line " + std::to_string(i) + " caf\xC3\xA9\n";
    ASSERT_TRUE(set_clipboard_text(large));
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(other, w, PropertyChangeMask);
    Atom clip = XInternAtom(other, "CLIPBOARD", False),
         utf8 = XInternAtom(other, "UTF8_STRING", False), incr = XInternAtom(other, "INCR", False),
         prop = XInternAtom(other, "TEST_PROP", False);
    // Reads and deletes the property; its type into `type`.
    const auto take = [&](Atom* type) {
        int format;
        unsigned long n = 0, after;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(other, w, prop, 0, 1 << 24, True, AnyPropertyType, type, &format, &n,
                               &after, &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), n);
        if (data)
            XFree(data);
        return text;
    };
    XConvertSelection(other, clip, utf8, prop, w, CurrentTime);
    XFlush(other);
    bool announced = false, ended = false;
    int parts = 0;
    std::string got_text;
    EXPECT_TRUE(wait_for([&] {
        while (!ended && XPending(other)) {
            XEvent ev;
            XNextEvent(other, &ev);
            Atom type = None;
            if (ev.type == SelectionNotify && ev.xselection.property != None) {
                take(&type);
                announced = type == incr;
                XFlush(other);
            } else if (announced && ev.type == PropertyNotify && ev.xproperty.atom == prop &&
                       ev.xproperty.state == PropertyNewValue) {
                const std::string part = take(&type);
                EXPECT_EQ(type, utf8);
                ended = part.empty();
                parts += !ended;
                got_text += part;
                XFlush(other);
            }
        }
        return ended;
    }));
    EXPECT_TRUE(announced);
    EXPECT_GT(parts, 1);
    EXPECT_TRUE(got_text == large) << got_text.size() << " bytes of " << large.size();

    // The other client holds a text of 10,000 bytes and gives it in parts.
    const std::string pasted(10000, 'p');
    XSetSelectionOwner(other, clip, w, CurrentTime);
    XSync(other, False);
    std::thread server([&] {
        Window requestor = None;
        Atom into = None;
        std::size_t sent = 0;
        bool last_sent = false;
        for (int i = 0; i < 5000 && !last_sent; ++i) {
            while (XPending(other)) {
                XEvent ev;
                XNextEvent(other, &ev);
                if (ev.type == SelectionRequest && requestor == None) {
                    auto& rq = ev.xselectionrequest;
                    requestor = rq.requestor;
                    into = rq.property;
                    XSelectInput(other, requestor, PropertyChangeMask);
                    long size = static_cast<long>(pasted.size());
                    XChangeProperty(other, requestor, into, incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    XSelectionEvent reply{};
                    reply.type = SelectionNotify;
                    reply.requestor = requestor;
                    reply.selection = rq.selection;
                    reply.target = rq.target;
                    reply.property = into;
                    reply.time = rq.time;
                    XSendEvent(other, requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                } else if (ev.type == PropertyNotify && ev.xproperty.window == requestor &&
                           ev.xproperty.atom == into && ev.xproperty.state == PropertyDelete) {
                    const std::size_t n = std::min<std::size_t>(4000, pasted.size() - sent);
                    XChangeProperty(other, requestor, into, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(pasted.data() + sent),
                                    static_cast<int>(n));
                    sent += n;
                    last_sent = n == 0;
                }
                XFlush(other);
            }
            struct timespec ts {
                0, 2 * 1000 * 1000
            };
            nanosleep(&ts, nullptr);
        }
    });
    std::string read_back;
    EXPECT_TRUE(get_clipboard_text(&read_back));
    server.join();
    EXPECT_EQ(read_back.size(), pasted.size());
    EXPECT_TRUE(read_back == pasted);
    XDestroyWindow(other, w);
    XCloseDisplay(other);
}

TEST_F(x11_smoke, managed_windows_land_where_asked_and_learn_where_they_were_moved) {
    other_client other;
    ASSERT_TRUE(other.dpy);
    // A managed layered window (as the reader's base layer), an owned popup
    // over it and a framed window. The popup is on screen first, in its
    // owner's X window: the owner's picture is the popup's until the owner
    // shows content of its own.
    hwnd base = create_window_ex(ws_ex_layered, "rec", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
    hwnd popup = layered_from(solid(40, 40, 0xFF0000FF), 40, 40, {310, 210}, base);
    ASSERT_TRUE(wait_for([&] { return other.viewable(popup); }));
    auto green = solid(120, 80, 0xFF00FF00);
    auto green_view = view_of(green, 120, 80);
    point base_at{300, 200};
    size base_size{120, 80};
    blend_function opaque{ac_src_over, 0, 255, ac_src_alpha};
    update_layered_window(base, nullptr, &base_at, &base_size, &green_view, nullptr, 0, &opaque,
                          ulw_alpha);
    show_window(base, sw_show);
    hwnd framed = create_window_ex(0, "rec", "framed", ws_overlappedwindow, 500, 400, 200, 150,
                                   nullptr, nullptr, nullptr, nullptr);
    show_window(framed, sw_show);
    point framed_client{0, 0};
    client_to_screen(framed, &framed_client);
    headless::image shot;
    EXPECT_TRUE(wait_for([&] {
        shot = x11::screenshot();
        return other.origin(base) == point{300, 200} && other.origin(framed) == framed_client &&
               shot.pixel(305, 205) == 0xFF00FF00u && shot.pixel(320, 220) == 0xFF0000FFu;
    })) << "base at "
        << other.origin(base).x << "," << other.origin(base).y;
    if (const char* dir = std::getenv("QUARLO_SCREENSHOT_DIR"))
        headless::save_png(shot, std::string(dir) + "/x11_placement.png");
    EXPECT_EQ(other.identity(base), "quarlo/Quarlo _NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(x11::x_window(popup), x11::x_window(base)) << "composed into its owner's picture";

    // The owner is raised (by another client; under a manager, by the
    // manager when the user clicks it): the popup comes back above it.
    other.raise_top_level(base);
    x11::fake_motion({305, 205});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] {
        shot = x11::screenshot();
        return shot.pixel(320, 220) == 0xFF0000FFu && shot.pixel(305, 205) == 0xFF00FF00u;
    }));

    // Moved from outside (by the manager, or by xdotool without one): the
    // window learns its new place.
    log().clear();
    ASSERT_EQ(run({"xdotool", "windowmove", std::to_string(x11::x_window(base)), "400", "250"}), 0);
    auto moved_to = [&](int x, int y) {
        for (auto& r : log())
            if (r.window == base && r.number == wm_move && get_x_lparam(r.lparam) == x &&
                get_y_lparam(r.lparam) == y)
                return true;
        return false;
    };
    EXPECT_TRUE(wait_for([&] { return moved_to(400, 250); }));
    rect now = {};
    get_window_rect(base, &now);
    EXPECT_EQ(now, (rect{400, 250, 520, 330}));

    // The popup moved with it, and goes where the program puts it, even
    // beside its owner.
    get_window_rect(popup, &now);
    EXPECT_EQ(now, (rect{410, 260, 450, 300}));
    set_window_pos(popup, nullptr, 530, 250, 0, 0, swp_nosize | swp_nozorder | swp_noactivate);
    EXPECT_TRUE(wait_for([&] {
        shot = x11::screenshot();
        return shot.pixel(540, 260) == 0xFF0000FFu && shot.pixel(410, 260) == 0xFF00FF00u;
    }));

    // The program drags the window in steps: it lands at the last one, and
    // the late answers to the earlier steps bring no move back.
    for (int i = 1; i <= 10; ++i)
        set_window_pos(base, nullptr, 400 - 10 * i, 250, 0, 0, swp_nosize | swp_nozorder);
    log().clear();
    EXPECT_TRUE(wait_for([&] { return other.origin(base) == point{300, 250}; }));
    settle();
    EXPECT_FALSE(got(base, wm_move));
    get_window_rect(base, &now);
    EXPECT_EQ(now, (rect{300, 250, 420, 330}));

    // A framed window moved by the program: its client area lands there,
    // whatever frame the manager draws around it.
    set_window_pos(framed, nullptr, 450, 380, 0, 0, swp_nosize | swp_nozorder);
    framed_client = {0, 0};
    client_to_screen(framed, &framed_client);
    EXPECT_TRUE(wait_for([&] { return other.origin(framed) == framed_client; }));
    settle();
    get_window_rect(framed, &now);
    EXPECT_EQ(now.left, 450);
    EXPECT_EQ(now.top, 380);

    // Sized from outside: the window hears its new client size.
    log().clear();
    ASSERT_EQ(run({"xdotool", "windowsize", std::to_string(x11::x_window(framed)), "300", "200"}),
              0);
    EXPECT_TRUE(wait_for([&] {
        rect c = {};
        get_client_rect(framed, &c);
        return got(framed, wm_size) && c == rect{0, 0, 300, 200};
    }));
    destroy_window(framed);
    destroy_window(base);
}

TEST_F(x11_smoke, typed_keys_reach_the_focused_window_and_a_focused_popup) {
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd main = create_window_ex(0, "rec", "main", ws_overlappedwindow, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    show_window(main, sw_show);
    set_focus(main);
    ASSERT_TRUE(wait_for([&] { return other.focus() == x11::x_window(main); }));
    auto typed = [&](hwnd h, unsigned vk) {
        log().clear();
        x11::fake_key(vk, true);
        x11::fake_key(vk, false);
        bool up = wait_for([&] { return got(h, wm_keyup); });
        bool character = false;
        for (auto& r : log())
            character |= r.window == h && r.number == wm_char && r.wparam == vk - 'A' + 'a';
        return up && character;
    };
    EXPECT_TRUE(typed(main, 'A'));

    // Text arrives as the keyboard gives it: shifted punctuation included,
    // and Control with a letter as its control character.
    log().clear();
    const std::string note = "A note on <the> burrower & co.";
    ASSERT_EQ(run({"xdotool", "type", "--delay", "5", note}), 0);
    ASSERT_EQ(run({"xdotool", "key", "ctrl+a"}), 0);
    auto chars = [&] {
        std::string out;
        for (auto& r : log())
            if (r.window == main && r.number == wm_char)
                out += static_cast<char>(r.wparam);
        return out;
    };
    EXPECT_TRUE(wait_for([&] { return chars().size() > note.size(); }));
    EXPECT_EQ(chars(), note + "\x01");

    // An override-redirect popup that the program focuses takes the keys...
    hwnd popup = layered_from(solid(60, 60, 0xFF0000FF), 60, 60, {150, 150}, main);
    set_focus(popup);
    EXPECT_TRUE(wait_for([&] { return other.focus() == x11::x_window(popup); }));
    EXPECT_TRUE(typed(popup, 'B'));

    // ... and a key held down repeats as presses with the previous-state bit,
    // without key ups in between.
    XkbSetAutoRepeatRate(other.dpy, XkbUseCoreKbd, 100, 20);
    XSync(other.dpy, False);
    log().clear();
    x11::fake_key('R', true);
    auto downs = [&] {
        std::vector<lparam_t> out;
        for (auto& r : log())
            if (r.window == popup && r.number == wm_keydown)
                out.push_back(r.lparam);
        return out;
    };
    EXPECT_TRUE(wait_for([&] { return downs().size() >= 3; }));
    x11::fake_key('R', false);
    EXPECT_TRUE(wait_for([&] { return got(popup, wm_keyup); }));
    auto d = downs();
    ASSERT_GE(d.size(), 3u);
    EXPECT_EQ(d[0], 1);
    for (std::size_t i = 1; i < d.size(); ++i)
        EXPECT_EQ(d[i], 0x40000001) << "repeat " << i;
    int ups = 0;
    for (auto& r : log())
        ups += r.window == popup && r.number == wm_keyup;
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(log().back().number, wm_keyup);
    EXPECT_EQ(log().back().lparam, static_cast<lparam_t>(0xC0000001u));

    // When the popup closes, the keyboard goes back to the window it came from.
    destroy_window(popup);
    EXPECT_TRUE(wait_for([&] { return other.focus() == x11::x_window(main); }));
    EXPECT_TRUE(typed(main, 'C'));
    destroy_window(main);
}

TEST_F(x11_smoke, minimise_restore_and_close_under_the_window_manager) {
    if (!x11::window_manager())
        GTEST_SKIP() << "no window manager";
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd main = create_window_ex(0, "rec", "main", ws_overlappedwindow, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    show_window(main, sw_show);
    ASSERT_TRUE(wait_for([&] { return other.viewable(main); }));

    // The program minimises; the manager keeps the window iconic, with its
    // way back: a taskbar asks the manager to activate the window.
    show_window(main, sw_minimize);
    EXPECT_TRUE(wait_for([&] { return other.wm_state(main) == IconicState; }));
    EXPECT_FALSE(other.viewable(main));
    log().clear();
    other.tell_manager(main, "_NET_ACTIVE_WINDOW", 2);
    EXPECT_TRUE(wait_for([&] { return got_command(main, sc_restore) && !is_iconic(main); }));
    EXPECT_TRUE(wait_for([&] { return other.viewable(main); }));

    // The manager minimises (its title-bar button, or xdotool windowminimize):
    // the window hears it as the system command.
    log().clear();
    other.tell_manager(main, "WM_CHANGE_STATE", IconicState);
    EXPECT_TRUE(wait_for([&] { return got_command(main, sc_minimize) && is_iconic(main); }));
    EXPECT_FALSE(got_command(main, sc_restore));
    show_window(main, sw_restore);
    EXPECT_TRUE(wait_for([&] { return other.viewable(main); }));
    settle();
    EXPECT_FALSE(is_iconic(main));

    // The manager's close button: WM_DELETE_WINDOW becomes SC_CLOSE, which
    // the default procedure turns into closing the window.
    log().clear();
    other.tell_manager(main, "_NET_CLOSE_WINDOW", 0, 2);
    EXPECT_TRUE(wait_for([&] { return !is_window(main); }));
    EXPECT_TRUE(got_command(main, sc_close));
}

TEST_F(x11_smoke, the_main_window_is_one_client_of_the_manager_with_its_class_type_and_icon) {
    if (!x11::window_manager())
        GTEST_SKIP() << "no window manager";
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd base = create_window_ex(ws_ex_layered | ws_ex_appwindow, "rec", "Quarlo", ws_minimizebox,
                                 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    send_message(base, wm_seticon, icon_small, reinterpret_cast<lparam_t>(load_icon(102)));
    hwnd panel = layered_from(solid(200, 100, 0xFF00FF00), 200, 100, {100, 100}, base);
    hwnd button = layered_from(solid(40, 20, 0xFF0000FF), 40, 20, {120, 120}, panel);
    // A tool window: no taskbar button.
    hwnd tool = create_window_ex(ws_ex_toolwindow, "rec", "tool", ws_popup, 600, 100, 50, 50,
                                 nullptr, nullptr, nullptr, nullptr);
    show_window(tool, sw_show);
    const Window main = x11::x_window(base);
    ASSERT_TRUE(wait_for([&] {
        auto list = other.client_list();
        return std::count(list.begin(), list.end(), main) == 1 &&
               std::count(list.begin(), list.end(), x11::x_window(tool)) == 1;
    })) << other.client_list().size()
        << " clients; main " << main << " viewable " << other.viewable(base) << ", tool "
        << x11::x_window(tool) << " viewable " << other.viewable(tool);
    EXPECT_EQ(x11::x_window(panel), main);
    EXPECT_EQ(x11::x_window(button), main);
    EXPECT_EQ(other.identity(base), "quarlo/Quarlo _NET_WM_WINDOW_TYPE_NORMAL");
    const auto icon = other.property(main, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u);
    EXPECT_EQ(icon.size(), 2u + static_cast<std::size_t>(icon[0] * icon[1]));
    EXPECT_EQ(other.property(main, "_NET_WM_PID"), (std::vector<long>{getpid()}));
    const auto tool_state = other.property(x11::x_window(tool), "_NET_WM_STATE");
    Atom skip = XInternAtom(other.dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
    EXPECT_NE(std::find(tool_state.begin(), tool_state.end(), static_cast<long>(skip)),
              tool_state.end());
    // Undecorated: the window's own picture is all the user sees of it.
    EXPECT_EQ(other.property(main, "_MOTIF_WM_HINTS").at(2), 0);
    // The manager's close button reaches the window as the system command.
    log().clear();
    other.tell_manager(base, "_NET_CLOSE_WINDOW", 0, 2);
    EXPECT_TRUE(wait_for([&] { return got_command(base, sc_close); }));
    if (is_window(base))
        destroy_window(base);
    destroy_window(tool);
}

TEST_F(x11_smoke, another_application_clicked_above_the_main_window_stays_above_it) {
    if (!x11::window_manager())
        GTEST_SKIP() << "no window manager raises a clicked window";
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd base = main_window();
    hwnd panel = layered_from(solid(300, 200, 0xFF00FF00), 300, 200, {100, 100}, base);
    hwnd button = layered_from(solid(60, 30, 0xFF0000FF), 60, 30, {150, 150}, base);
    ASSERT_TRUE(wait_for([&] { return x11::screenshot().pixel(160, 160) == 0xFF0000FFu; }));
    // Another application over part of it, clicked by the user.
    // (A manager may put it below the reader at first, as it came without
    // the user; a part of it sticks out.)
    Window app = other.application(rect{140, 140, 500, 360}, 0xFF00FF);
    x11::fake_motion({450, 330});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    headless::image shot;
    auto covered = [&] {
        shot = x11::screenshot();
        return shot.pixel(180, 172) == 0xFFFF00FFu && shot.pixel(300, 250) == 0xFFFF00FFu &&
               shot.pixel(110, 110) == 0xFF00FF00u;
    };
    EXPECT_TRUE(wait_for(covered));
    // The reader keeps drawing (a button lights up, as under the pointer):
    // the other application stays on top.
    auto light = solid(60, 30, 0xFFFFFF00);
    auto light_view = view_of(light, 60, 30);
    point at{150, 150};
    size sz{60, 30};
    blend_function opaque{ac_src_over, 0, 255, ac_src_alpha};
    update_layered_window(button, nullptr, &at, &sz, &light_view, nullptr, 0, &opaque, ulw_alpha);
    bring_window_to_top(button);
    settle();
    EXPECT_TRUE(covered()) << std::hex << shot.pixel(180, 172);
    if (const char* dir = std::getenv("QUARLO_SCREENSHOT_DIR"))
        headless::save_png(shot, std::string(dir) + "/x11_other_application_above.png");
    // A click on the reader brings it back above.
    x11::fake_motion({110, 110});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] { return x11::screenshot().pixel(180, 172) == 0xFFFFFF00u; }));
    XDestroyWindow(other.dpy, app);
    XSync(other.dpy, False);
    destroy_window(panel);
    destroy_window(base);
}

// The reader's layout holds the capture while the pointer is over one of
// its boxes, with no button down. A click on the reader then still goes
// through the window manager, which raises and focuses it above another
// application's window; and a click on that other window reaches it and
// brings it back above, however long the reader holds the capture.
TEST_F(x11_smoke, a_click_raises_the_reader_above_another_application_while_it_holds_the_capture) {
    if (!x11::window_manager())
        GTEST_SKIP() << "no window manager raises a clicked window";
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd base = main_window();
    hwnd panel = layered_from(solid(300, 200, 0xFF00FF00), 300, 200, {100, 100}, base);
    ASSERT_TRUE(wait_for([&] { return x11::screenshot().pixel(300, 250) == 0xFF00FF00u; }));
    Window app = other.application(rect{250, 200, 500, 360}, 0xFF00FF);
    // The manager may put the new window below ours: a click on it puts it
    // on top.
    x11::fake_motion({450, 330});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    const auto other_above = [&] {
        const headless::image shot = x11::screenshot();
        return shot.pixel(300, 250) == 0xFFFF00FFu && shot.pixel(110, 110) == 0xFF00FF00u;
    };
    ASSERT_TRUE(wait_for(other_above));

    // Over the reader's uncovered part, its layout takes the capture.
    x11::fake_motion({110, 110});
    settle();
    set_capture(base);
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for([&] {
        return x11::screenshot().pixel(300, 250) == 0xFF00FF00u &&
               other.focus() == static_cast<Window>(x11::x_window(base));
    })) << "the reader stays below the other application, focus on "
        << std::hex << other.focus();

    // The capture still held, a click on the other application reaches it.
    x11::fake_motion({450, 330});
    x11::fake_button(0, true);
    x11::fake_button(0, false);
    EXPECT_TRUE(wait_for(other_above)) << "the other application's click went to the reader";
    EXPECT_EQ(get_capture(), base);
    release_capture();
    XDestroyWindow(other.dpy, app);
    XSync(other.dpy, False);
    destroy_window(panel);
    destroy_window(base);
}

TEST_F(x11_smoke, minimise_takes_every_owned_window_away_and_restore_brings_each_back) {
    if (!x11::window_manager())
        GTEST_SKIP() << "no window manager";
    other_client other;
    ASSERT_TRUE(other.dpy);
    // The reader's main window, and a framed window with a popup of its own
    // (an override-redirect menu).
    hwnd base = main_window();
    hwnd panel = layered_from(solid(300, 200, 0xFF00FF00), 300, 200, {100, 100}, base);
    hwnd button = layered_from(solid(60, 30, 0xFF0000FF), 60, 30, {150, 150}, panel);
    hwnd framed = create_window_ex(0, "rec", "framed", ws_overlappedwindow, 500, 100, 300, 200,
                                   nullptr, nullptr, nullptr, nullptr);
    show_window(framed, sw_show);
    hwnd menu = layered_from(solid(80, 60, 0xFFFF0000), 80, 60, {550, 200}, framed);
    const int ours = 3; // the main window, the framed window and its menu
    ASSERT_TRUE(wait_for([&] {
        return other.viewable_windows_of_ours() == ours &&
               x11::screenshot().pixel(160, 160) == 0xFF0000FFu;
    }));
    rect places[2];
    get_window_rect(panel, &places[0]);
    get_window_rect(button, &places[1]);

    // Minimised by the program (the reader's own minimise button).
    show_window(base, sw_showminimized);
    show_window(framed, sw_showminimized);
    EXPECT_TRUE(wait_for([&] { return other.viewable_windows_of_ours() == 0; }))
        << other.viewable_windows_of_ours() << " still viewable";
    EXPECT_EQ(other.wm_state(base), IconicState);
    EXPECT_FALSE(is_window_visible(panel));
    EXPECT_FALSE(is_window_visible(menu));

    // Restored from the taskbar: each window back, where it was.
    log().clear();
    other.tell_manager(base, "_NET_ACTIVE_WINDOW", 2);
    other.tell_manager(framed, "_NET_ACTIVE_WINDOW", 2);
    EXPECT_TRUE(wait_for([&] {
        return got_command(base, sc_restore) && other.viewable_windows_of_ours() == ours;
    })) << got_command(base, sc_restore)
        << " " << got_command(framed, sc_restore) << " " << other.viewable_windows_of_ours() << " "
        << other.wm_state(base) << " " << other.wm_state(framed);
    headless::image shot;
    EXPECT_TRUE(wait_for([&] {
        shot = x11::screenshot();
        return shot.pixel(110, 110) == 0xFF00FF00u && shot.pixel(160, 160) == 0xFF0000FFu &&
               shot.pixel(560, 210) == 0xFFFF0000u;
    }));
    rect now;
    get_window_rect(panel, &now);
    EXPECT_EQ(now, places[0]);
    get_window_rect(button, &now);
    EXPECT_EQ(now, places[1]);
    destroy_window(framed);
    destroy_window(base);
}

TEST_F(x11_smoke, layered_pixels_blend_inside_the_application_and_never_show_black) {
    other_client other;
    ASSERT_TRUE(other.dpy);
    // Another application below the reader, which has a transparent corner,
    // a half-transparent shadow and, owned by it, a half-transparent red
    // glass over its green. A window manager frames the application, so
    // its top left corner may be a title bar: the point waited for lies
    // well inside.
    Window app = other.application(rect{0, 0, 400, 300}, 0x0000FF);
    ASSERT_TRUE(wait_for([&] { return x11::screenshot().pixel(102, 102) == 0xFF0000FFu; }));
    auto green = solid(200, 120, 0xFF00FF00);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            std::memset(&green[(static_cast<std::size_t>(y) * 200 + x) * 4], 0, 4);
    for (int y = 100; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            std::uint8_t* p = &green[(static_cast<std::size_t>(y) * 200 + x) * 4];
            p[0] = p[1] = p[2] = 0; // a shadow: black at a quarter
            p[3] = 64;
        }
    hwnd base = main_window();
    auto v = view_of(green, 200, 120);
    point at{100, 100};
    size sz{200, 120};
    blend_function opaque{ac_src_over, 0, 255, ac_src_alpha};
    update_layered_window(base, nullptr, &at, &sz, &v, nullptr, 0, &opaque, ulw_alpha);
    show_window(base, sw_show);
    hwnd glass = layered_from(solid(50, 50, 0x80800000), 50, 50, {150, 120}, base);
    headless::image shot;
    // Red at half over green, composed inside the application.
    const std::uint32_t blended = 0xFF807F00u;
    auto drawn = [&] {
        shot = x11::screenshot();
        return shot.pixel(160, 130) == blended && shot.pixel(250, 130) == 0xFF00FF00u &&
               shot.pixel(102, 102) == 0xFF0000FFu;
    };
    EXPECT_TRUE(wait_for(drawn)) << std::hex << shot.pixel(160, 130) << " " << shot.pixel(102, 102);
    // The shadow darkens the other application under a compositing manager;
    // without one it is cut away. Never black.
    auto shadow_right = [&](bool compositing) {
        std::uint32_t p = x11::screenshot().pixel(150, 210);
        return compositing ? p == 0xFF0000BFu : p == 0xFF0000FFu;
    };
    EXPECT_TRUE(wait_for([&] { return shadow_right(x11::compositing()); }))
        << std::hex << x11::screenshot().pixel(150, 210);
    if (const char* dir = std::getenv("QUARLO_SCREENSHOT_DIR"))
        headless::save_png(shot, std::string(dir) + "/x11_layered_blend.png");

    // A compositing manager that starts or stops while the reader runs
    // switches the way.
    if (!std::getenv("QUARLO_EXPECT_COMPOSITOR")) {
        pid_t compositor = 0;
        char name[] = "xcompmgr";
        char* argv[] = {name, nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int started = posix_spawnp(&compositor, name, &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(started, 0);
        EXPECT_TRUE(wait_for([] { return x11::compositing(); }));
        EXPECT_TRUE(wait_for([&] { return shadow_right(true); }));
        EXPECT_TRUE(wait_for(drawn));
        kill(compositor, SIGTERM);
        waitpid(compositor, nullptr, 0);
        EXPECT_TRUE(wait_for([&] { return shadow_right(false); }));
        EXPECT_TRUE(wait_for(drawn));
    }
    destroy_window(glass);
    destroy_window(base);
    XDestroyWindow(other.dpy, app);
    XSync(other.dpy, False);
}

// A framed child window of an owned layered popup (an active page's window
// inside a popup of the main window, its page drawn by an owned layered
// window over it): the popup has no X window of its own, being part of the
// main window's picture. The child's X window goes into the main window's,
// where the popup is, and stays unmapped there, since it would cover the
// layers drawn above it in that picture; never alone at the screen's corner.
TEST_F(x11_smoke, a_child_of_a_composed_popup_leaves_the_picture_to_the_layers) {
    other_client other;
    ASSERT_TRUE(other.dpy);
    hwnd base = main_window();
    const auto green = solid(200, 120, 0xFF00FF00);
    const auto blue = solid(80, 60, 0xFF0000FF);
    auto v = view_of(green, 200, 120);
    point at{100, 100};
    size sz{200, 120};
    blend_function opaque{ac_src_over, 0, 255, ac_src_alpha};
    update_layered_window(base, nullptr, &at, &sz, &v, nullptr, 0, &opaque, ulw_alpha);
    show_window(base, sw_show);
    hwnd popup = layered_from(blue, 80, 60, {150, 120}, base);
    hwnd child = create_window_ex(0, "rec", "", ws_child | ws_visible, 10, 10, 40, 30, popup,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(is_window(child));
    // The page's layer over the child, as the program has it.
    const auto red = solid(40, 30, 0xFFFF0000);
    hwnd page = layered_from(red, 40, 30, {160, 130}, child);
    headless::image shot;
    auto shown = [&] {
        shot = x11::screenshot();
        return shot.pixel(170, 140) == 0xFFFF0000u && shot.pixel(155, 125) == 0xFF0000FFu &&
               shot.pixel(110, 110) == 0xFF00FF00u;
    };
    EXPECT_TRUE(wait_for(shown)) << std::hex << shot.pixel(170, 140);
    EXPECT_NE(shot.pixel(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(other.origin(child), (point{160, 130}));

    // It follows the popup when the popup moves.
    point moved{120, 110};
    auto popup_view = view_of(blue, 80, 60);
    size popup_size{80, 60};
    update_layered_window(popup, nullptr, &moved, &popup_size, &popup_view, nullptr, 0, &opaque,
                          ulw_alpha);
    EXPECT_TRUE(wait_for([&] {
        return other.origin(child) == point{130, 120};
    })) << other.origin(child).x
        << "," << other.origin(child).y;
    destroy_window(page);
    destroy_window(child);
    destroy_window(popup);
    destroy_window(base);
}

TEST_F(x11_smoke, full_screen_metrics_are_the_work_area_of_the_desktop) {
    if (x11::window_manager())
        GTEST_SKIP() << "the window manager keeps its own work area";
    other_client other;
    ASSERT_TRUE(other.dpy);
    // A desktop whose panels leave 800 x 600 (a saved place beyond it then
    // comes back inside when the program fits its window to these).
    Atom workarea = XInternAtom(other.dpy, "_NET_WORKAREA", False);
    long area[4] = {0, 40, 800, 600};
    XChangeProperty(other.dpy, other.root(), workarea, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XSync(other.dpy, False);
    EXPECT_EQ(get_system_metrics(sm_cxfullscreen), 800);
    EXPECT_EQ(get_system_metrics(sm_cyfullscreen), 600 - get_system_metrics(sm_cycaption));
    EXPECT_EQ(get_system_metrics(sm_cxscreen), 1024);
    XDeleteProperty(other.dpy, other.root(), workarea);
    XSync(other.dpy, False);
    EXPECT_EQ(get_system_metrics(sm_cxfullscreen), 1024);
}
