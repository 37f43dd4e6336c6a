// The base of the layout controls.
//
// A control drives one element of a composed layout document on behalf of
// the frame that owns the layout: a button, a scroll bar, a page. It never
// draws. It changes the document (texts of coordinates, `visible` children,
// the element's node state) and then asks its owner, through the owner's
// update callback, to compose the changed element again.
//
// Every control owns a task queue of its own, a child of the owner's queue
// named by the owner's name, "/" and the element's id. The boxes of the
// element fire their callbacks on the UI thread; the controls install relays
// that post those calls to their queue, so the control's handlers run on
// the owner's thread and are dropped once the control (its queue) is gone.
// Controls are made, used and destroyed on the owner's thread only.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/xml/layout_dom.h"

#include <functional>
#include <memory>
#include <string>

namespace bat {

// A control's request to its owner: compose `node` again (an empty node asks
// for the whole layout).
struct update_info {
    jj::xml::layout_pointer node;
};

using update_callback = std::function<void(const update_info&)>;

namespace bc {

struct control {
    // Binds the control to `element` with a queue below `owner`.
    control(tb::aqueue& owner, update_callback updater, jj::xml::layout_pointer element);
    control(const control&) = delete;
    control& operator=(const control&) = delete;
    virtual ~control();

    std::string get_id() const { return id; }

    // Shows or hides the element and asks for its update.
    void set_visible(bool show);

    // Calls the owner's update callback at once with the element. Throws
    // std::bad_function_call when the owner gave no callback.
    void update();

    jj::xml::layout_pointer node;
    std::string id; // the element's `id` attribute, "" when it has none
    std::unique_ptr<tb::aqueue> queue;
    update_callback on_update;
};

} // namespace bc
} // namespace bat
