// A frame that shows one skin layout as a top-level window.
//
// The skin frame holds the layout (`model`), its behaviour controller (a
// `vqm::bc::fragment` the derived frame makes) and, while it runs, the
// layout resolver that brings the layout's includes, pictures and style
// sheet out of the skin archive. The resolver's answers are posted to the
// frame's queue and dropped once the frame is gone. Every layout change a
// control or a child frame reports ends in `update`, which applies it
// through the controller and passes it on to the child frames.
//
// The start-up screen and the main window derive from it.
#pragma once

#include "core/tasks/storage_service.h"
#include "core/xml/layout_dom.h"
#include "layout/resolver/bcf_resolver.h"
#include "shell/frames/fragment.h"
#include "shell/frames/frame_base.h"
#include "windowing/uiproxy/uiproxy.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct bcf_skin : base {
    // `ui` receives the layout's style sheet (the process's proxy but in tests).
    bcf_skin(const std::string& name, tb::aqueue& parent, bat::uiproxy& ui = bat::ui_proxy);
    // Lets the resolver go, then the controller and the layout.
    ~bcf_skin() override;

    // Resolves `layout` from the skin archive `skin` (a whole-archive item
    // of `storage`) on a resolver named after the frame and "/resolver".
    // Its progress asks `updater` to recompose everything, its steps call
    // `extra` (may be empty); at its end `continuation` (may be empty) is
    // posted. A resolver still running is let go: its completion is stale.
    void resolve(std::function<void()> continuation, std::function<void()> extra,
                 const bat::item_path& skin, bat::update_callback updater,
                 jj::xml::layout_pointer layout, std::shared_ptr<bat::storage> storage);
    // The completion of the resolver started as number `resolution`: posts
    // the continuation and lets the resolver go, unless that resolver is no
    // longer the frame's one.
    void on_resolved(unsigned resolution, const std::function<void()>& continuation);
    // Hands the resolver's style sheet to the UI side.
    void on_css();

    // Applies the change through the controller, then passes it on to the
    // child frames.
    void update(const bat::update_info& info) override;

    jj::xml::layout_pointer model;
    std::shared_ptr<bc::fragment> controller;       // made by the derived frame before resolve
    std::shared_ptr<applet::bcf_resolver> resolver; // null when none runs
    bat::uiproxy& ui;
    unsigned resolutions = 0; // resolvers started
};

} // namespace vqm::frame
