// A page host for screen tests that draw no page: every web box shows a
// solid page, one shade for a page named by URL and one for HTML text. It
// keeps the text renderer, and the threads it starts, out of tests that run
// under the thread checker.
#pragma once

#include "platform/gdi/gdi.h"
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/web_primitive.h"

#include <memory>

namespace screen_test {

struct solid_page : pui::web_page_host {
    void prepare(pui::web_primitive& p) override {
        const pui::box_variant e = p.element();
        p.update(e);
        if (!(p.changes & pui::primitive_base::size_changed) && p.composed)
            return;
        const bool url = std::get<pui::ref<pui::web_box>>(e)->page.kind == 0;
        p.composed = std::make_shared<pui::bmp_cache>(p.width, p.height);
        pui::mem_dc dc(p.composed->bitmap);
        // A failed fill shows as a wrong screen, which the test reports.
        static_cast<void>(platform::gdi::fill_rect(dc.hdc, {0, 0, p.width, p.height}, 230,
                                                   url ? 230 : 250, url ? 200 : 250, 255));
        p.changes |= pui::primitive_base::look_changed;
    }
    bool mouse(pui::web_primitive& p, const pui::mouse_event& e) override {
        return p.primitive_base::mouse(e);
    }
    void create_active(pui::web_primitive&, pui::window_frame_ref) override {}
};

// Makes every later web box show a solid page.
inline void install_solid_pages() {
    pui::web_page_host_registry::set(
        [](pui::web_primitive&) { return std::make_unique<solid_page>(); });
}

} // namespace screen_test
