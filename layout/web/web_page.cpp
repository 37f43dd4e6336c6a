#include "layout/web/web_page.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "layout/web/com_junk.h"
#include "layout/web/page_cache.h"
#include "platform/html/common/page_texts.h"
#include "platform/html/common/page_warnings.h"
#include "platform/html/document/network_load.h"
#include "platform/html/document/page_preparer.h"
#include "platform/pictures/picture_helper.h"
#include "platform/win/window_api.h"
#include "windowing/app/process_globals.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"
#include "windowing/boxes/notus_layout.h"

namespace pui {

namespace {

void log_step_(const char* step, const std::string& id) {
    log_line line("pui");
    line << step << ": " << id;
    line.flush_debug();
}

} // namespace

web_page::web_page(web_primitive& p) : primitive(p) {
    const box_variant e = p.element();
    web_box* box = box_(e);
    if (box)
        mouse_mode = box->mouse_mode;
    if (box && box->active)
        return; // the active view makes the site in its window
    site = std::make_unique<com_junk>();
    site->attach_hidden(this);
    browser = site->browser.get();
    // The box's page is loaded by the first pass, once the box has its size
    // (prepare_): a page's style sheet sees the view's size as it loads.
    log_step_("pui::web_primitive::web_primitive", p.id);
}

web_page::~web_page() {
    log_step_("pui::web_primitive::~web_primitive", primitive.id);
    browser = nullptr;
    if (site)
        site->detach();
    site.reset();
}

void web_page::create_active(web_primitive& p, window_frame_ref frame) {
    active = true;
    if (site)
        site->detach();
    browser = nullptr;
    site = std::make_unique<com_junk>();
    platform::win::release_capture();
    site->attach(this, std::move(frame));
    browser = site->browser.get();
    const box_variant e = p.element();
    if (web_box* box = box_(e))
        load(box->page);
    log_step_("pui::web_primitive::create_active", p.id);
}

void web_page::window_shown(web_primitive&, bool shown) {
    window_mapped = shown;
    if (site && (page_drawn || !shown))
        site->show_page(shown);
}

web_box* web_page::box_(const box_variant& e) const {
    const auto* box = std::get_if<ref<web_box>>(&e);
    return box ? box->get() : nullptr;
}

navigate_callback web_page::navigate_handler() const {
    const box_variant e = primitive.element();
    const web_box* box = box_(e);
    return box ? std::get<navigate_slot>(box->attributes.callbacks) : navigate_callback();
}

namespace {

// At exit: the picture helpers end first, so that no thread that is to end
// waits for a picture (each would wait up to its limit, and a page's
// thread for each of its pictures); then the page cache empties, and the
// threads that prepare pages ahead end before the libraries they use go.
void web_pages_exit_() {
    platform::pictures::close_picture_helpers();
    page_cache_clear();
    platform::html::set_preparing_threads(0);
    platform::html::stop_network_loads();
}

} // namespace

void install_web_page_host() {
    web_page_host_registry::set([](web_primitive& p) { return std::make_unique<web_page>(p); });
    // The processes that decode and draw pictures from outside start now,
    // on a thread of their own, so that the first pictures find them
    // running; the UI thread's pictures have a helper of their own, and the
    // helpers' log lines go to the log.
    platform::pictures::set_ui_thread_test([] { return ui_calls_reachable() && on_ui_thread(); });
    platform::pictures::set_helper_log(
        [](const std::string& text) { log_warn_line("platform::pictures: " + text, "pui"); });
    platform::pictures::start_picture_helper();
    // The page host's warnings (a book's font that cannot be used, a
    // picture that cannot be drawn) go to the log.
    platform::html::set_warning_sink(
        [](const std::string& text) { log_warn_line("platform::html: " + text, "pui"); });
    // The notes the page host writes into pages come from the interface texts.
    platform::html::set_page_text_source([](const std::string& id, const std::string& english,
                                            const std::string& first, const std::string& second) {
        return vqm::string_table::lookup_format2(id, english, first, second);
    });
    // Pages of the network load off the UI thread and come back through
    // its call queue.
    platform::html::set_ui_return(
        {[] { return ui_calls_reachable() && on_ui_thread(); },
         [](std::function<void()> call) { post_ui_call(false, std::move(call)); }});
    register_web_page_cache_exit(&web_pages_exit_);
}

} // namespace pui
