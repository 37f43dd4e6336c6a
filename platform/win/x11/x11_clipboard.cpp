/*
 * Serves both sides of the X CLIPBOARD selection through one small window of its own. set_text
 * keeps the text and takes ownership; from then on handle answers other clients' requests out of
 * it. A text larger than one part goes out by the INCR protocol, as a transfer that moves on each
 * time the reader deletes the property. get_text is the reading side: it asks the owner to
 * convert, then waits, passing unrelated events to the caller's handler, so a long read does not
 * stall the rest of the event stream.
 */
#include "platform/win/x11/x11_clipboard.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include <X11/Xatom.h>

namespace platform::win::x11 {

namespace {

// What a part of a text leaves of a request for its header.
constexpr std::size_t request_header = 64;
constexpr std::size_t largest_part = 256 * 1024;

} // namespace

// XMaxRequestSize counts units of four bytes, hence the factor: a limit of 65535 gives 262140 - 64
// = 262076 bytes, just under largest_part, which caps servers that allow more.
clipboard::clipboard(const display& d)
    : d_(d), text_(std::make_shared<const std::string>()),
      part_size_(std::min(largest_part,
                          static_cast<std::size_t>(XMaxRequestSize(d.dpy)) * 4 - request_header)) {
    window_ = XCreateSimpleWindow(d_.dpy, d_.root, -10, -10, 1, 1, 0, 0, 0);
    // The parts of a text that comes in increments are told by property
    // changes of our window.
    XSelectInput(d_.dpy, window_, PropertyChangeMask);
}

clipboard::~clipboard() {
    // Ending the transfers puts back the event masks that were widened on the readers' windows.
    while (!transfers_.empty())
        end_transfer_(transfers_.begin());
    XDestroyWindow(d_.dpy, window_);
}

bool clipboard::set_text(const std::string& text) {
    // A reader still taking the old text in increments goes on with it.
    text_ = std::make_shared<const std::string>(text);
    XSetSelectionOwner(d_.dpy, d_.atom.clipboard, window_, CurrentTime);
    // XSetSelectionOwner reports no failure, so ownership is read back from the server.
    owned_ = XGetSelectionOwner(d_.dpy, d_.atom.clipboard) == window_;
    XFlush(d_.dpy);
    return owned_;
}

// Returns true with the first wanted event in `got`; events before it go to `other` in order of
// arrival. The deadline is per call, so read_increments_ allows a second for each part, not for
// the whole text.
bool clipboard::wait_(const std::function<bool(const XEvent&)>& wanted, XEvent* got,
                      const std::function<void(XEvent&)>& other) {
    // The owner answers through the server; other events are handled as
    // usual meanwhile. An owner silent for a second is taken as gone.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        // Xlib may already have read events into its queue, where poll on the socket would not see
        // them, so the queue is emptied before sleeping. XPending also flushes requests still
        // buffered.
        while (XPending(d_.dpy)) {
            XNextEvent(d_.dpy, got);
            if (wanted(*got))
                return true;
            other(*got);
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

bool clipboard::get_text(std::string* out, const std::function<void(XEvent&)>& other) {
    Window owner = XGetSelectionOwner(d_.dpy, d_.atom.clipboard);
    if (owner == None)
        return false;
    // Our own text is copied directly, without a round trip through the server.
    if (owner == window_) {
        *out = *text_;
        return true;
    }
    // A value left from an earlier read must not be taken for the answer to this request.
    XDeleteProperty(d_.dpy, window_, d_.atom.clipboard_property);
    XConvertSelection(d_.dpy, d_.atom.clipboard, d_.atom.utf8_string, d_.atom.clipboard_property,
                      window_, CurrentTime);
    XFlush(d_.dpy);
    XEvent ev;
    // A SelectionNotify whose property is None is the owner's refusal to convert.
    if (!wait_(
            [this](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == window_;
            },
            &ev, other) ||
        ev.xselection.property == None)
        return false;
    Atom type = None;
    if (!read_property_(out, &type))
        return false;
    if (type == d_.atom.incr)
        return read_increments_(out, other);
    return type == d_.atom.utf8_string || type == XA_STRING;
}

bool clipboard::read_increments_(std::string* out, const std::function<void(XEvent&)>& other) {
    // Deleting the INCR property (read_property_ did) asks for the first
    // part; each part read and deleted asks for the next; an empty one ends.
    std::string text;
    for (;;) {
        XEvent ev;
        // Only new values count: our own deletion of each part also raises a PropertyNotify, with
        // state PropertyDelete.
        if (!wait_(
                [this](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == window_ &&
                           e.xproperty.atom == d_.atom.clipboard_property &&
                           e.xproperty.state == PropertyNewValue;
                },
                &ev, other))
            return false;
        std::string part;
        Atom type = None;
        if (!read_property_(&part, &type))
            return false;
        if (part.empty()) {
            *out = std::move(text);
            return true;
        }
        if (type != d_.atom.utf8_string && type != XA_STRING)
            return false;
        text += part;
    }
}

// Returns true when the event was the clipboard's own business and false when the caller should go
// on with it.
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
    if (ev.type != PropertyNotify)
        return false;
    // Our own window's properties are the parts get_text waits for.
    if (ev.xproperty.window == window_)
        return true;
    if (ev.xproperty.state != PropertyDelete)
        return false;
    for (auto t = transfers_.begin(); t != transfers_.end(); ++t)
        if (t->requestor == ev.xproperty.window && t->property == ev.xproperty.atom) {
            // end_transfer_ invalidates the iterator, so the loop must be left right after it, as
            // the return below does.
            if (!send_part_(*t))
                end_transfer_(t);
            XFlush(d_.dpy);
            return true;
        }
    return false;
}

// Must run before the requestor is told of the INCR property, or its first deletion could come
// before we listen for it.
void clipboard::start_transfer_(Window requestor, Atom property, Atom type) {
    for (transfer& t : transfers_)
        if (t.requestor == requestor && t.property == property) {
            // Asked again before the last text ended: the new one instead.
            t = transfer{requestor, property, type, text_, 0, t.old_mask};
            return;
        }
    long mask = 0;
    const auto same_window =
        std::find_if(transfers_.begin(), transfers_.end(),
                     [&](const transfer& t) { return t.requestor == requestor; });
    if (same_window != transfers_.end()) {
        // By now the window's mask already includes PropertyChangeMask, so the mask saved by the
        // first transfer is the one to restore.
        mask = same_window->old_mask;
    } else {
        XWindowAttributes wa{};
        if (XGetWindowAttributes(d_.dpy, requestor, &wa))
            mask = wa.your_event_mask;
        // XSelectInput replaces this client's whole mask on the window, so the events selected
        // earlier are kept in it.
        XSelectInput(d_.dpy, requestor, mask | PropertyChangeMask);
    }
    transfers_.push_back({requestor, property, type, text_, 0, mask});
}

void clipboard::end_transfer_(std::vector<transfer>::iterator t) {
    // Copied first, because erase destroys the transfer they belong to.
    const Window requestor = t->requestor;
    const long mask = t->old_mask;
    transfers_.erase(t);
    // The reader's window goes back to the events we asked for before.
    if (std::none_of(transfers_.begin(), transfers_.end(),
                     [&](const transfer& other) { return other.requestor == requestor; }))
        XSelectInput(d_.dpy, requestor, mask);
}

// Reads and deletes the property in one request; for INCR that deletion is the signal to start
// sending. `out` stays untouched for INCR, whose value is only a size.
bool clipboard::read_property_(std::string* out, Atom* type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    *type = None;
    if (XGetWindowProperty(d_.dpy, window_, d_.atom.clipboard_property, 0, 1 << 24, True,
                           AnyPropertyType, type, &format, &count, &after, &data) != Success)
        return false;
    // A missing property comes back with type None and format 0 and so fails, while an existing
    // empty one has format 8 and passes, which read_increments_ needs to see the end.
    bool ok = *type == d_.atom.incr || (format == 8 && (data || count == 0));
    if (ok && *type != d_.atom.incr)
        out->assign(data ? reinterpret_cast<char*>(data) : "", count);
    if (data)
        XFree(data);
    return ok;
}

// Writes the next part and returns false once it has written an empty one, the reader's end mark.
// With part_size_ at 262144, a text of 600000 bytes goes out as 262144, 262144, 75712 and 0 bytes.
bool clipboard::send_part_(transfer& t) {
    const std::size_t left = t.text->size() - std::min(t.sent, t.text->size());
    const std::size_t n = std::min(left, part_size_);
    XChangeProperty(d_.dpy, t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.text->data() + t.sent),
                    static_cast<int>(n));
    t.sent += n;
    return n > 0;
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
    // None means refusal and stands unless a branch below has stored something.
    reply.property = None;
    // Older clients may leave the property as None; the target's name then serves as the property.
    Atom prop = rq.property != None ? rq.property : rq.target;
    const Atom utf8 = d_.atom.utf8_string;
    if (rq.selection == d_.atom.clipboard && owned_) {
        if (rq.target == d_.atom.targets) {
            Atom t[3] = {d_.atom.targets, utf8, XA_STRING};
            XChangeProperty(d_.dpy, rq.requestor, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(t), 3);
            reply.property = prop;
        } else if ((rq.target == utf8 || rq.target == XA_STRING) && text_->size() > part_size_) {
            // The reader deletes the INCR property to ask for the first part;
            // we hear of that by its window's property changes.
            start_transfer_(rq.requestor, prop, rq.target);
            // Xlib takes format 32 data as an array of long, even where long has 64 bits.
            long size = static_cast<long>(text_->size());
            XChangeProperty(d_.dpy, rq.requestor, prop, d_.atom.incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            reply.property = prop;
        } else if (rq.target == utf8 || rq.target == XA_STRING) {
            XChangeProperty(d_.dpy, rq.requestor, prop, rq.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_->data()),
                            static_cast<int>(text_->size()));
            reply.property = prop;
        }
    }
    // Sent last, since the requestor reads the property as soon as this event arrives.
    XSendEvent(d_.dpy, rq.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(d_.dpy);
}

} // namespace platform::win::x11
