/*
 * Carries a page job through its layouts: the box tree is built once, filled for an item, assigned
 * to the frame's node, and the job's thread then waits in a nested loop until the page report
 * arrives. build_box_ must succeed before the steps that fill or assign the tree, since they use
 * it without a check. A wait that is cut short makes its step return false, and callers are
 * expected to unwind from there.
 */
#include "documents/pager/page_box_applet.h"

#include "windowing/uiproxy/uiproxy.h"

#include <utility>

namespace vqm::applet {

page_box_applet::page_box_applet(const doc::package& p, const page_box& b, float z, proxy_type dom,
                                 std::string extra_style)
    : bat::applet::base(p.base_folder + "_pager", {}), package(p), box(b), zoom(z),
      proxy(std::move(dom)), style(std::move(extra_style)) {
    // Without a proxy queue frame_queue stays null, and post_assign_ then does nothing, not even
    // the on_changed post.
    if (proxy.queue)
        frame_queue = proxy.queue->get_reference();
}

std::string page_box_applet::read_box_id_() {
    std::string id;
    if (proxy.queue && proxy.root)
        proxy.get_id(*thread, id);
    return id;
}

bool page_box_applet::build_box_(const std::string& id, bool visible) {
    tree = parse_page_box(page_box_description(id, box.width, box.height, visible));
    if (!tree)
        return false;
    tree->tag.style = style;
    return true;
}

void page_box_applet::set_item_(const pui::web_box::content& content,
                                const pui::pagination_info::pagination& request) {
    bat::node_state& state = tree->tag;
    state.state = bat::node_state::ready;
    state.content.set(content);
    state.pagination.set(request);
    state.mouse_mode = 0;
    state.zoom = zoom;
}

pui::pagination_info::pagination& page_box_applet::request_() {
    // This is the request stored in the tree, not a copy, so a change takes effect with the next
    // assignment. set_item_ must have stored one before.
    return *tree->tag.pagination.get<pui::pagination_info::pagination>();
}

bool page_box_applet::assign_(const changed_callback& on_changed) {
    if (!proxy.assign(*thread, tree))
        return false;
    on_changed();
    return true;
}

void page_box_applet::post_assign_(const changed_callback& on_changed) {
    if (!frame_queue)
        return;
    // The frame's queue gets its own copy, because the job may change or release its tree before
    // the posted call runs.
    auto copy = std::make_shared<jj::xml::layout_node>(*tree);
    frame_queue->post([node = proxy.root, copy] { proxy_type::assign_(node, copy); });
    on_changed();
}

bool page_box_applet::lay_out_(const changed_callback& on_changed) {
    tb::aqueue local(name + "/local", *thread);
    // The id is made before the tree is assigned, because the report handler must name the wait it
    // ends.
    const std::uint64_t wait = tb::queue_thread::new_wait_id();
    // Only the first report of this layout counts; later ones find the
    // flag down (or the queue gone) and do nothing.
    auto open = std::make_shared<bool>(true);
    std::get<bat::node_state::pagination_slot>(tree->tag.callbacks) =
        bat::uiproxy::relay_pagination_count(local.get_reference(),
                                             [this, wait, open](const pui::pagination_count& c) {
                                                 if (!*open)
                                                     return;
                                                 *open = false;
                                                 report = c;
                                                 thread->end_nested_loop(wait);
                                             });
    if (!assign_(on_changed))
        return false;
    if (thread->run_nested(wait))
        return true;
    *open = false;
    if (request_().request) {
        request_().request = false;
        post_assign_(on_changed);
    }
    return false;
}

bool page_box_applet::wait_(std::int64_t ms) {
    const std::uint64_t wait = tb::queue_thread::new_wait_id();
    // The token ties the delayed call to this one wait, so a stop can cancel it without touching
    // other delayed calls.
    const tb::owner_token owner = tb::owner_token::next();
    tb::queue_thread* worker = thread.get();
    thread->post_delayed(tb::aqueue::delayed_call{
        scaled_page_wait(ms), [worker, wait] { worker->end_nested_loop(wait); }, owner});
    if (thread->run_nested(wait)) {
        // Only a wait that ran to its end is counted, and with the unscaled time.
        add_page_pause(ms);
        return true;
    }
    // The pending call holds a plain pointer to the thread, so it is cancelled rather than left to
    // fire after the job has given up.
    thread->cancel_delayed(owner);
    return false;
}

} // namespace vqm::applet
