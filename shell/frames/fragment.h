// The behaviour controller of a skin layout.
//
// A fragment composes its layout into boxes, binds the handlers of the
// layout's named elements and tells its owner frame what happened through
// named events ("updated" when the composed boxes changed, "exit", ...).
// The owner registers a handler per event name in `events`; raising an
// event posts a copy of the handler to the fragment's queue, so a handler
// never runs inside the code that raised it, and one that raises its own
// event again queues one more run instead of recursing.
//
// The fragment's queue is "fragment" below its owner frame's queue; mouse
// and state relays from the UI thread are bound to it, so they reach the
// controller while it lives and are dropped afterwards.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/xml/layout_dom.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/control.h"
#include "layout/walker/layout_fragment.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm::bc {

struct fragment : layout_fragment {
    using event_handler = std::function<void()>;

    // `layout_folder` is the folder of the layout file, against which
    // composers resolve relative file names.
    fragment(tb::aqueue& parent, jj::xml::layout_pointer layout, std::string layout_folder);
    fragment(const fragment&) = delete;
    fragment& operator=(const fragment&) = delete;
    // Cancels the fragment's delayed posts before its queue goes.
    virtual ~fragment();

    // Applies a changed layout node (a null node: everything) or composes
    // again; the skin frame passes `from_skin` true.
    virtual void update(const bat::update_info& info, bool from_skin) = 0;
    // Composes the whole layout and binds the element handlers.
    virtual void bind_layout(bool rebind) = 0;
    // A copy of the composed root; invalid until a composition succeeded.
    virtual root_layer_record root_layer() = 0;

    // Posts the handler registered under `name`; nothing when there is none.
    void raise_event(const std::string& name);
    std::shared_ptr<tb::aqueue::safe_reference> queue_reference() const;

    jj::xml::layout_pointer model;
    std::map<std::string, event_handler> events; // filled by the owner frame
    // Set by each "updated" event raised; an owner handling a run of them
    // clears it when it takes the composed tree, and the rest of the run
    // finds nothing new.
    bool updated_unseen = false;
    tb::aqueue queue;
    tb::aqueue::delayed_owners delayed; // owner tokens of the fragment's delayed posts
};

} // namespace vqm::bc
