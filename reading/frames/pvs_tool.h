// The page-view size and the hidden web box that measures it.
//
// How much text fits on a page follows from the page's size in pixels and
// from the page-view size: the screen area one character of text takes at
// a font zoom. The reading frames measure it once per zoom: a hidden web
// box "pvs_tool", 300 x 50 pixels, under the `content` of the main
// layout's "main" element renders a fixed sample page at the zoom and
// reports its extent; the size is ceil(width x height / 1174), 1174 being
// the sample's length in bytes.
//
// Several reading frames may measure at once, at the same zoom or at
// others, and they share the one box. Each frame waits for the zoom it
// asked for; the box measures one zoom at a time (the oldest waiter's),
// hands every extent to all waiters of that zoom, moves on to the next
// zoom still waited for, and leaves the layout when nobody waits any more.
// An extent that gives no usable size (an empty one) is logged and the
// waiters go on waiting for the next report.
//
// Everything runs on the controller's thread; the box's reports come from
// the UI thread through a relay to the controller's queue.
#pragma once

#include "core/tasks/aqueue.h"
#include "core/tasks/post_callback.h"
#include "core/xml/layout_dom.h"
#include "windowing/boxes/box_events.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vqm::frame {

struct pvs_tool : std::enable_shared_from_this<pvs_tool> {
    // One frame waiting for the extent of one zoom.
    struct waiter {
        std::string frame;       // the waiting frame's name
        std::int32_t zoom = 100; // percent
        // The frame's handler, posted to the frame's queue.
        bat::post_callback<void(pui::extent_info)> on_extent;
        // Asks the owner of the layout to compose it again (the frame's
        // refresh of the whole layout); called while the frame waits.
        std::function<void()> redraw;
    };

    static constexpr const char* box_id = "pvs_tool";
    // The length in bytes of the sample page, markup included.
    static constexpr std::int32_t sample_length = 1174;

    // The sample page the box shows.
    static const std::string& sample_page();
    // The layout text of the box: a hidden, 300 x 50 pixel web box.
    static std::string description();
    // ceil(width x height / 1174) in single precision; 0 for an empty
    // extent, which tells no size.
    static std::int32_t page_view_size(const pui::extent_info& extent);

    // The `content` element of the layout's box "main"; null when the
    // layout has none.
    static jj::xml::layout_pointer measuring_place(const jj::xml::layout_pointer& model);
    // The box below `content`, made when missing, and `w` waiting for its
    // extent (replacing the waiter of the same frame and zoom). The box's
    // reports are sorted out on `sorting`, the controller's queue. The
    // caller composes the layout again.
    static void wait(const jj::xml::layout_pointer& content, waiter w, tb::aqueue& sorting);
    // The frame waits no more; the box leaves `content` when nobody else
    // waits. Nothing is composed again: the box is hidden.
    static void leave(const jj::xml::layout_pointer& content, const std::string& frame);
    // The box's tool while it has one (for tests); null otherwise.
    static std::shared_ptr<pvs_tool> find(const jj::xml::layout_pointer& box);

    // ---- One box ----

    // A report of the box made at `measured` percent, handed to the
    // waiters of that zoom.
    void on_extent(const pui::extent_info& extent, std::int32_t measured);
    // Sets the box to the oldest waiter's zoom; false when it measures that
    // zoom already (or nobody waits).
    bool aim();
    // Takes the box out of the layout and forgets it.
    void remove();

    std::weak_ptr<jj::xml::layout_node> box;
    std::weak_ptr<jj::xml::layout_node> content;
    std::shared_ptr<tb::aqueue::safe_reference> sorting; // the controller's queue
    std::vector<waiter> waiters;                         // oldest first
    std::int32_t zoom = 0; // the zoom the box measures; 0 before the first
};

} // namespace vqm::frame
