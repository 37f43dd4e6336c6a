// The clipboard on X: our own CLIPBOARD owner, serving UTF-8 text to other
// clients, and a reader of the text other owners hold. Text larger than
// one property should carry goes in increments (the INCR protocol) both
// ways: the holder writes one part at a time, each once the reader deleted
// the one before, and an empty part ends the text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/x11/x11_display.h"

namespace platform::win::x11 {

class clipboard {
public:
    explicit clipboard(const display& d);
    ~clipboard();
    clipboard(const clipboard&) = delete;
    clipboard& operator=(const clipboard&) = delete;

    bool set_text(const std::string& text);
    // Asks the owner and waits for its answer (at most a second, and a
    // second for each part of a text that comes in increments); every other
    // event that arrives meanwhile goes to `other`.
    bool get_text(std::string* out, const std::function<void(XEvent&)>& other);
    // Selection requests and losses, and the property changes of the texts
    // given or taken in increments; false for events that are not its own.
    bool handle(const XEvent& ev);

private:
    // A text going to a reader in increments.
    struct transfer {
        Window requestor;
        Atom property, type;
        std::shared_ptr<const std::string> text;
        std::size_t sent = 0;
        long old_mask = 0; // the requestor's events we asked for before
    };

    // Waits for an event that `wanted` takes, passing the others to
    // `other`; false after a second without one.
    bool wait_(const std::function<bool(const XEvent&)>& wanted, XEvent* got,
               const std::function<void(XEvent&)>& other);
    bool read_property_(std::string* out, Atom* type);
    bool read_increments_(std::string* out, const std::function<void(XEvent&)>& other);
    void answer_request_(const XSelectionRequestEvent& rq);
    // Writes the INCR property's size for `requestor`, whose deletions of
    // `property` then ask for each part.
    void start_transfer_(Window requestor, Atom property, Atom type);
    void end_transfer_(std::vector<transfer>::iterator t);
    // Writes the next part of `t`; false once the empty last part went.
    bool send_part_(transfer& t);

    const display& d_;
    Window window_ = 0; // unmapped; owns our selection and receives what we ask for
    std::shared_ptr<const std::string> text_;
    bool owned_ = false;
    std::size_t part_size_; // the largest part written at once; a larger text goes in increments
    std::vector<transfer> transfers_;
};

} // namespace platform::win::x11
