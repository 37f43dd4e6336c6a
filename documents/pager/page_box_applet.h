// The common part of the page jobs: a background applet that owns a copy of
// the book's package and a page box tree, and lays items out by assigning
// that tree to a node of a frame's layout.
//
// Threads: the job's steps run on its own thread. The frame's layout lives
// on the frame's queue and is reached only through the DOM proxy, whose
// calls wait on the job's thread in nested loops; the web layer's page
// report comes back through the UI proxy on a child queue of the job's
// queue. A stop of the job's thread ends every wait at once, and the step
// that waited returns false.
#pragma once

#include "core/tasks/applet_base.h"
#include "core/tasks/post_callback.h"
#include "core/xml/dom_proxy.h"
#include "documents/package/package.h"
#include "documents/pager/page_box.h"
#include "windowing/boxes/box_events.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vqm::applet {

struct page_box_applet : bat::applet::base {
    using proxy_type = bat::applet::layout_dom_proxy;
    using changed_callback = bat::post_callback<void()>;

    // The job's thread is named `package.base_folder` + "_pager".
    page_box_applet(const doc::package& package, const page_box& box, float zoom, proxy_type proxy,
                    std::string style);

    // The "id" attribute of the proxy's node, read on the frame's queue;
    // empty when it has none or the job is stopping.
    std::string read_box_id_();
    // Builds the box tree with the extra style; false when it cannot be made.
    [[nodiscard]] bool build_box_(const std::string& id, bool visible);
    // Sets the root's page state: ready, `content`, the position request,
    // mode 0 and the zoom.
    void set_item_(const pui::web_box::content& content,
                   const pui::pagination_info::pagination& request);
    pui::pagination_info::pagination& request_();
    // Assigns the tree to the frame's node and, when that ran, posts
    // `on_changed`. False when the job is stopping.
    [[nodiscard]] bool assign_(const changed_callback& on_changed);
    // One layout: the tree goes to the frame with a pagination relay on the
    // child queue "<name>/local", and the job waits for the page report
    // (stored in `report`). False when the job is stopping; then a request
    // still flagged is withdrawn from the frame's node.
    [[nodiscard]] bool lay_out_(const changed_callback& on_changed);
    // Waits `ms` (scaled) on the job's queue; false when the job is stopping.
    [[nodiscard]] bool wait_(std::int64_t ms);
    // Posts the tree to the frame's node without waiting (the job is
    // stopping and can no longer wait) and then `on_changed`.
    void post_assign_(const changed_callback& on_changed);

    doc::package package;
    page_box box;
    float zoom = 1.0f;
    proxy_type proxy;
    std::string style;
    // The frame's queue, for posts that must not wait.
    std::shared_ptr<tb::aqueue::safe_reference> frame_queue;
    jj::xml::layout_pointer tree;
    pui::pagination_count report;
};

} // namespace vqm::applet
