// The clipboard owner on a real (virtual) X server: another client asks for
// the CLIPBOARD selection and gets our text. Runs only when the x11 back end
// is asked for (QUARLO_PLATFORM=x11) and the display opens; the build
// registers it under xvfb-run.
#include "platform/shell/clipboard.h"

// gtest first: Xlib's macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Another program reading the clipboard: converts CLIPBOARD to `target`
// and returns the property it gets back ("<none>" when refused).
std::string read_selection(Display* display, const char* target_name) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom target = XInternAtom(display, target_name, False);
    const Atom property = XInternAtom(display, "QUARLO_TEST_PASTE", False);
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    std::string result = "<timeout>";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        if (!XPending(display)) {
            struct timespec pause {0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionNotify)
            continue;
        if (event.xselection.property == None) {
            result = "<none>";
            break;
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        result.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        break;
    }
    XDestroyWindow(display, window);
    return result;
}

TEST(x11_clipboard, other_clients_paste_our_text_until_it_changes) {
    const char* chosen = std::getenv("QUARLO_PLATFORM");
    if (!chosen || std::strcmp(chosen, "x11") != 0)
        GTEST_SKIP() << "QUARLO_PLATFORM is not x11";
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X display";
    ASSERT_TRUE(platform::shell::set_clipboard_text("caf\xc3\xa9 au lait"));
    EXPECT_EQ(read_selection(display, "UTF8_STRING"), "caf\xc3\xa9 au lait");
    ASSERT_TRUE(platform::shell::set_clipboard_text("second"));
    EXPECT_EQ(read_selection(display, "UTF8_STRING"), "second");
    EXPECT_EQ(read_selection(display, "image/png"), "<none>");
    EXPECT_EQ(platform::shell::clipboard_text(), "second");
    XCloseDisplay(display);
}

} // namespace
