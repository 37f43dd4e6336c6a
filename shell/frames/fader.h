// The alpha animation of an active frame's element.
//
// A fader walks the `alpha` child of the element from a start value towards
// the element's own alpha (or a given end when the element has none), one
// step every few milliseconds on a queue of its own below the frame's
// queue, asking the frame to redraw after each step. The value that reaches
// the end is not written: the final look is up to the done callback. The
// frame owns its fader; deleting it (or starting the next fade) drops the
// pending step and a done callback that has not run yet with its queue.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/xml/layout_dom.h"

#include <functional>

namespace vqm::frame {

struct active;

struct fader {
    // Takes the end from the element's `alpha` child, creating the child
    // when it is missing, and runs the first step at once.
    fader(active& owner, std::function<void()> done, int duration_ms, int step_ms, float start,
          float default_end);
    fader(const fader&) = delete;
    fader& operator=(const fader&) = delete;
    ~fader();

    // Writes previous + increment and schedules the next step, or, once the
    // end is reached, posts the done callback and stops.
    void step(float previous);

    tb::aqueue queue; // "fader" below the owner's queue
    active* owner;
    std::function<void()> on_done;
    float target = 0.f;
    float increment = 0.f;
    int step_ms = 0;
    jj::xml::layout_pointer alpha;
    tb::owner_token steps = tb::owner_token::next(); // owner of the scheduled steps
};

} // namespace vqm::frame
