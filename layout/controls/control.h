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

// The updates of controls made in a row, held back and passed on as one.
//
// A control asks for its element's update as soon as it is made. A new
// element has no id in the composed layout yet, so each such update
// composes the whole layout again: a frame that makes several controls in
// a row would compose it once per control. Controls given `updater()` only
// mark an update as due while the hold is on; `release` passes one update
// of the element that holds them all on to the owner, and from then on the
// updater passes every update straight on.
class update_hold {
public:
    explicit update_hold(update_callback owner);

    // The callback to give the controls; it outlives the hold.
    update_callback updater() const;
    // Ends the hold: when an update came meanwhile, asks the owner once to
    // compose `node` again (an empty node: the whole layout).
    void release(const jj::xml::layout_pointer& node);

private:
    struct state {
        update_callback owner;
        bool holding = true;
        bool due = false;
    };
    std::shared_ptr<state> state_;
};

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
