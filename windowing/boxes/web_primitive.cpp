/*
 * Forwards the work of an HTML box's primitive to a page host that the registered maker creates in
 * the constructor. Construction throws unless it obtains a host, so the forwarding methods use the
 * pointer without checking it.
 */
#include "windowing/boxes/web_primitive.h"

#include "core/log/log.h"

#include <stdexcept>

namespace pui {

web_page_host::~web_page_host() = default;

void web_page_host::window_shown(web_primitive&, bool) {}

web_primitive::web_primitive(notus_layout* layout_, const std::string& id_)
    : primitive_base(id_, layout_, false) {
    log_line line("pui");
    line << "pui::web_primitive::web_primitive"
         << ": id=" << id;
    line.flush_debug();
    const web_page_host_registry::factory make = web_page_host_registry::get();
    if (!make)
        throw std::runtime_error("no web page host");
    // The base is already built here, so the maker can read the id and layout.
    host = make(*this);
    if (!host)
        throw std::runtime_error("no web page host");
}

web_primitive::~web_primitive() {
    // Destroys the host while the primitive it serves is still whole.
    host.reset();
    log_debug_line("pui::web_primitive::~web_primitive: exit", "pui");
}

bool web_primitive::mouse(const mouse_event& e) {
    return host->mouse(*this, e);
}

void web_primitive::prepare() {
    host->prepare(*this);
}

void web_primitive::create_active(window_frame_ref frame) {
    host->create_active(*this, std::move(frame));
}

void web_primitive::window_shown(bool shown) {
    host->window_shown(*this, shown);
}

} // namespace pui
