// The clipboard on X: our own CLIPBOARD owner, serving UTF-8 text to other
// clients, and a reader of the text other owners hold.
#pragma once

#include <functional>
#include <string>

#include "platform/win/x11/x11_display.h"

namespace platform::win::x11 {

class clipboard {
public:
    explicit clipboard(const display& d);
    ~clipboard();
    clipboard(const clipboard&) = delete;
    clipboard& operator=(const clipboard&) = delete;

    bool set_text(const std::string& text);
    // Asks the owner and waits for its answer (at most a second); every other
    // event that arrives meanwhile goes to `other`.
    bool get_text(std::string* out, const std::function<void(XEvent&)>& other);
    // Selection requests and losses; false for events that are not its own.
    bool handle(const XEvent& ev);

private:
    bool read_property_(std::string* out);
    void answer_request_(const XSelectionRequestEvent& rq);

    const display& d_;
    Window window_ = 0; // unmapped; owns our selection and receives what we ask for
    std::string text_;
    bool owned_ = false;
};

} // namespace platform::win::x11
