// The primitive of an HTML box. The window system composes, hit-tests and
// hosts it like any other primitive; the page itself (loading, rendering,
// the browser and its mouse handling) is the business of the page hosting,
// which lives above the window system: its maker of page hosts is
// registered in `web_page_host_registry` at the program's start.
#pragma once

#include "core/tasks/registry.h"
#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/primitive.h"

#include <memory>
#include <string>

namespace pui {

struct web_primitive;

// What the page hosting does for one HTML box's primitive.
struct web_page_host {
    virtual ~web_page_host();
    // Pass 1: loads or renders the page again when it changed and can be
    // drawn, leaves the page in `p.composed` (at the box's pixel size) and
    // sets `look_changed` in `p.changes` when it drew.
    virtual void prepare(web_primitive& p) = 0;
    // The page's own mouse handling; on the ordinary path it ends with
    // `p.primitive_base::mouse(e)`.
    virtual bool mouse(web_primitive& p, const mouse_event& e) = 0;
    // Creates the interactive browser inside `frame` and loads the box's
    // content into it (the views of active pages call it once).
    virtual void create_active(web_primitive& p, window_frame_ref frame) = 0;
    // The active view has just mapped (`shown`) or unmapped its window, as
    // its box shows or not: whatever else the page puts on the screen
    // follows. The view tells it from its first update on, before
    // create_active.
    virtual void window_shown(web_primitive& p, bool shown);
};

// Makes the host of a new primitive (its layout and id are set); every
// later web primitive asks it. The maker throws std::runtime_error when the
// browser cannot be created.
using web_page_host_registry = tb::registry<std::unique_ptr<web_page_host>(web_primitive& p)>;

struct web_primitive : primitive_base {
    // Throws std::runtime_error "no web page host" when no maker is
    // registered, and whatever the maker throws.
    web_primitive(notus_layout* layout, const std::string& id);
    ~web_primitive() override;

    bool mouse(const mouse_event& e) override;
    void prepare();
    void create_active(window_frame_ref frame);
    void window_shown(bool shown);

    std::unique_ptr<web_page_host> host;
};

} // namespace pui
