#include "platform/win/x11/x11_clipboard.h"

#include <poll.h>

#include <chrono>

#include <X11/Xatom.h>

namespace platform::win::x11 {

clipboard::clipboard(const display& d) : d_(d) {
    window_ = XCreateSimpleWindow(d_.dpy, d_.root, -10, -10, 1, 1, 0, 0, 0);
}

clipboard::~clipboard() {
    XDestroyWindow(d_.dpy, window_);
}

bool clipboard::set_text(const std::string& text) {
    text_ = text;
    XSetSelectionOwner(d_.dpy, d_.atom.clipboard, window_, CurrentTime);
    owned_ = XGetSelectionOwner(d_.dpy, d_.atom.clipboard) == window_;
    XFlush(d_.dpy);
    return owned_;
}

bool clipboard::get_text(std::string* out, const std::function<void(XEvent&)>& other) {
    Window owner = XGetSelectionOwner(d_.dpy, d_.atom.clipboard);
    if (owner == None)
        return false;
    if (owner == window_) {
        *out = text_;
        return true;
    }
    XDeleteProperty(d_.dpy, window_, d_.atom.clipboard_property);
    XConvertSelection(d_.dpy, d_.atom.clipboard, d_.atom.utf8_string, d_.atom.clipboard_property,
                      window_, CurrentTime);
    XFlush(d_.dpy);
    // The owner answers through the server; other events are handled as
    // usual meanwhile. An owner that does not answer within a second is
    // taken as an empty clipboard.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        while (XPending(d_.dpy)) {
            XEvent ev;
            XNextEvent(d_.dpy, &ev);
            if (ev.type == SelectionNotify && ev.xselection.requestor == window_) {
                if (ev.xselection.property == None)
                    return false;
                return read_property_(out);
            }
            other(ev);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(d_.dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left));
    }
}

bool clipboard::handle(const XEvent& ev) {
    if (ev.type == SelectionRequest) {
        answer_request_(ev.xselectionrequest);
        return true;
    }
    if (ev.type == SelectionClear) {
        if (ev.xselectionclear.selection == d_.atom.clipboard)
            owned_ = false;
        return true;
    }
    return false;
}

bool clipboard::read_property_(std::string* out) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_.dpy, window_, d_.atom.clipboard_property, 0, 1 << 24, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return false;
    bool ok = data && format == 8 && (type == d_.atom.utf8_string || type == XA_STRING);
    if (ok)
        out->assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return ok;
}

// Another client asks for our clipboard text.
void clipboard::answer_request_(const XSelectionRequestEvent& rq) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d_.dpy;
    reply.requestor = rq.requestor;
    reply.selection = rq.selection;
    reply.target = rq.target;
    reply.time = rq.time;
    reply.property = None;
    Atom prop = rq.property != None ? rq.property : rq.target;
    const Atom utf8 = d_.atom.utf8_string;
    if (rq.selection == d_.atom.clipboard && owned_) {
        if (rq.target == d_.atom.targets) {
            Atom t[3] = {d_.atom.targets, utf8, XA_STRING};
            XChangeProperty(d_.dpy, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 3);
            reply.property = prop;
        } else if (rq.target == utf8 || rq.target == XA_STRING) {
            XChangeProperty(d_.dpy, rq.requestor, prop, rq.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()),
                            static_cast<int>(text_.size()));
            reply.property = prop;
        }
    }
    XSendEvent(d_.dpy, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_.dpy);
}

} // namespace platform::win::x11
