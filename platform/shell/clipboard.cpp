/*
 * Holds the clipboard text in a plain string on the headless desktop, or owns the X selection on
 * the real one. There, a caller leaves its text in a pending slot under a mutex and writes a byte
 * to a pipe; the serving thread wakes, takes the selection, and from then on answers requests
 * until another program takes over. Once that thread runs, it alone makes Xlib calls, while
 * callers touch only the state under the mutex and the pipe.
 */
#include "platform/shell/clipboard.h"

#include "platform/shell/backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::shell {

namespace {

// Serves the CLIPBOARD selection on its own X connection and thread, so it
// answers other programs whatever the UI thread is doing.
class x11_clipboard_owner {
public:
    // Returns once the selection is ours (or could not be taken), so that a
    // paste right after it gets the new text.
    bool offer(const std::string& text) {
        std::unique_lock<std::mutex> hold(lock_);
        if (!started_ && !start_())
            return false;
        pending_ = text;
        has_pending_ = true;
        // Each offer takes a number and waits until the thread has served at least that number. If
        // offers 4 and 5 both arrive before the thread wakes, it takes only the text of 5, sets
        // served_ to 5, and both waits end.
        const unsigned long wanted = ++requested_;
        const char wake = 1;
        if (write(wake_[1], &wake, 1) != 1)
            return false;
        // Waiting releases lock_, which the serving thread needs to pick up the text.
        taken_.wait_for(hold, std::chrono::seconds(2), [&] { return served_ >= wanted; });
        return served_ >= wanted && owned_;
    }

    std::string text() {
        std::lock_guard<std::mutex> hold(lock_);
        // Text not yet picked up by the thread counts as the newest, even while the selection is
        // still held with older text.
        return has_pending_ ? pending_ : (owned_ ? text_ : std::string());
    }

private:
    bool start_() {
        display_ = XOpenDisplay(nullptr);
        if (!display_)
            return false;
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return false;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        text_atom_ = XInternAtom(display_, "TEXT", False);
        XFlush(display_);
        // Set only once the connection and pipe exist, so a start that failed is tried again by
        // the next offer.
        started_ = true;
        // Lives as long as the process; the connection closes at exit.
        std::thread([this] { serve_(); }).detach();
        return true;
    }

    void serve_() {
        pollfd watched[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            // Xlib may already hold events in its own queue, read in during an earlier round trip;
            // poll sees only the socket, so the queue has to be emptied before sleeping.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest)
                    answer_(event.xselectionrequest);
                else if (event.type == SelectionClear) {
                    std::lock_guard<std::mutex> hold(lock_);
                    owned_ = false;
                    text_.clear();
                }
            }
            if (poll(watched, 2, -1) < 0)
                continue;
            if (watched[1].revents & POLLIN) {
                char drained[64];
                if (read(wake_[0], drained, sizeof drained) <= 0)
                    continue;
                std::lock_guard<std::mutex> hold(lock_);
                if (has_pending_) {
                    text_ = pending_;
                    has_pending_ = false;
                    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
                    // Taking the selection reports no failure of its own, so the server is asked
                    // who owns it now.
                    owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
                    XFlush(display_);
                }
                served_ = requested_;
                taken_.notify_all();
            }
        }
    }

    void answer_(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // None tells the requestor that the conversion was refused; it stays so for a target not
        // handled below.
        reply.property = None;
        // Old clients may name no property; by the X convention the target atom then serves as its
        // name.
        const Atom property = request.property != None ? request.property : request.target;
        std::string text;
        {
            // The text is copied so that lock_ is not held during the X calls that follow.
            std::lock_guard<std::mutex> hold(lock_);
            text = owned_ ? text_ : std::string();
        }
        if (request.target == targets_) {
            // Xlib takes format 32 data as an array of longs, which is what Atom is, so the array
            // goes in as it stands.
            const Atom offered[] = {targets_, utf8_, XA_STRING, text_atom_};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 4);
            reply.property = property;
        } else if (request.target == utf8_ || request.target == XA_STRING ||
                   request.target == text_atom_) {
            XChangeProperty(display_, request.requestor, property,
                            request.target == XA_STRING ? XA_STRING : utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            reply.property = property;
        }
        XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    std::mutex lock_;
    std::condition_variable taken_;
    unsigned long requested_ = 0;
    unsigned long served_ = 0;
    bool started_ = false;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0, text_atom_ = 0;
    int wake_[2] = {-1, -1};
    std::string pending_;
    bool has_pending_ = false;
    std::string text_;
    bool owned_ = false;
};

std::mutex headless_lock;
std::string headless_text;

x11_clipboard_owner& x11_owner_() {
    // Never destroyed: its thread may still be serving at exit.
    static x11_clipboard_owner* owner = new x11_clipboard_owner;
    return *owner;
}

} // namespace

bool set_clipboard_text(const std::string& text) {
    if (headless()) {
        std::lock_guard<std::mutex> hold(headless_lock);
        headless_text = text;
        return true;
    }
    return x11_owner_().offer(text);
}

std::string clipboard_text() {
    if (headless()) {
        std::lock_guard<std::mutex> hold(headless_lock);
        return headless_text;
    }
    return x11_owner_().text();
}

} // namespace platform::shell
