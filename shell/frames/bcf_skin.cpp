/*
 * Runs the layout resolver for a skin frame and routes its answers back to the frame's queue.
 * `resolve` stores the layout and starts a numbered resolver, `on_css` passes on its style sheet,
 * and `on_resolved` posts the continuation and drops it. The number keeps a replaced resolver from
 * ending the current one.
 */
#include "shell/frames/bcf_skin.h"

#include "core/log/log.h"
#include "core/tasks/post_callback.h"

#include <utility>

namespace vqm::frame {

namespace {

void log_debug_(const char* function, const std::string& name) {
    log_line line(product_prefix);
    line << function << ": " << name << ": ";
    line.flush_debug();
}

} // namespace

bcf_skin::bcf_skin(const std::string& frame_name, tb::aqueue& parent, bat::uiproxy& proxy)
    : base(frame_name, parent), ui(proxy) {
    log_debug_("vqm::frame::bcf_skin::bcf_skin", name);
}

bcf_skin::~bcf_skin() {
    log_debug_("vqm::frame::bcf_skin::~bcf_skin", name);
    // The resolver works on the layout, so it is let go first and the layout last.
    resolver.reset();
    controller.reset();
    model.reset();
}

void bcf_skin::resolve(std::function<void()> continuation, std::function<void()> extra,
                       const bat::item_path& skin, bat::update_callback updater,
                       jj::xml::layout_pointer layout, std::shared_ptr<bat::storage> storage) {
    using callback = applet::bcf_resolver::callback;
    model = std::move(layout);
    bat::applet::layout_dom_proxy dom;
    dom.queue = &queue;
    dom.root = model;
    const auto self = queue_reference();
    // Each completion remembers its number. If a second call raises the count to 2 while resolver
    // 1 is running, the late completion of 1 no longer matches and leaves resolver 2 alone.
    const unsigned resolution = ++resolutions;
    callback completion(self, [this, resolution, continuation = std::move(continuation)] {
        on_resolved(resolution, continuation);
    });
    callback css(self, [this] { on_css(); });
    callback progress;
    // Without an updater the progress callback stays empty; otherwise each report carries an empty
    // `update_info`, which names no node and so recomposes everything.
    if (updater)
        progress = callback(self, [updater = std::move(updater)] { updater(bat::update_info{}); });
    callback step;
    if (extra)
        step = callback(self, std::move(extra));
    auto next = bat::applet::make<applet::bcf_resolver>(
        name + "/resolver", std::move(dom), std::move(progress), skin, std::move(completion),
        std::move(step), std::move(css), std::move(storage), ui);
    resolver = std::move(next);
}

void bcf_skin::on_resolved(unsigned resolution, const std::function<void()>& continuation) {
    log_debug_("vqm::frame::bcf_skin::on_resolved", name);
    // A resolver let go before its end still reports it; only the frame's
    // current one counts.
    if (!resolver || resolution != resolutions)
        return;
    // Posted, not called: a continuation that calls `resolve` again would otherwise have its new
    // resolver dropped by the reset below.
    if (continuation)
        queue.post(continuation);
    resolver.reset();
}

void bcf_skin::on_css() {
    // The sheet is read from the resolver itself, so a report that arrives after the resolver was
    // let go is ignored.
    if (resolver)
        ui.set_style_sheet(resolver->css);
}

void bcf_skin::update(const bat::update_info& info) {
    // The controller applies the change before the child frames hear of it. Before the derived
    // frame has made one, the change only goes to the children.
    if (controller)
        controller->update(info, true);
    base::update(info);
}

} // namespace vqm::frame
