// Keeping the picture of a page current: the first-pass step that takes the
// web box's settings over, and the snapshot that draws the page.
#include "layout/web/web_page.h"

#include "core/log/log.h"
#include "layout/web/com_junk.h"
#include "layout/web/key_pixels.h"
#include "platform/html/html_document.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

namespace pui {

namespace {

constexpr std::uint32_t dirty = primitive_base::look_changed;
constexpr std::uint32_t dirty_bits = primitive_base::look_changed | primitive_base::size_changed;

bool same_cut_(const page_cut_info::page_cut& a, const page_cut_info::page_cut& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

void web_page::prepare(web_primitive& p) {
    try {
        prepare_(p);
    } catch (const std::exception& e) {
        log_line line("pui");
        line << "pui::web_primitive::prepare"
             << ": id=" << p.id << ", " << e.what();
        line.flush_error();
    }
}

void web_page::prepare_(web_primitive& p) {
    if (!browser)
        return;
    const box_variant e = p.element();
    web_box* box = box_(e);
    if (!box)
        return;
    // A new box: its first page is written at the box's size, as every
    // later page is, so that it lays out, measures and cuts into pages as a
    // later load of the same page does.
    const bool first_load = load_state == 0;
    if (first_load) {
        p.update(e);
        load(box->page);
    }
    if (load_failed) {
        // Waits for other content: the same content would fail again.
        if (!web_box::content::equals(box->page, failed)) {
            reset_pages();
            load(box->page);
        }
        return;
    }
    if (load_state != 3)
        return;
    if (browser->state() != platform::html::ready_state::complete) {
        log_line line("pui");
        line << "pui::web_primitive::prepare"
             << ":error: not ready id=" << p.id;
        line.flush_info();
        return;
    }
    if (!browser->body())
        return;

    if (!first_load) // the changes of this pass are those of the first update
        p.update(e);
    if (needs_redraw) {
        p.changes |= dirty;
        needs_redraw = false;
    }
    key_alpha = box->key_alpha;
    key_color = box->key_color;
    if (std::fabs(zoom - box->zoom) > FLT_EPSILON) {
        reset_pages();
        p.changes |= dirty;
        zoom = box->zoom;
    }
    if (bool(pagination) != bool(box->pagination)) {
        selecting = 0;
        clear_selection();
        reset_pages();
        p.changes |= dirty;
    } else if (pagination && pagination->page != box->pagination->page) {
        p.changes |= dirty;
        selecting = 0;
        clear_selection();
    }
    pagination = box->pagination;
    if (bool(page_cut) != bool(box->page_cut) ||
        (page_cut && !same_cut_(*page_cut, *box->page_cut)))
        p.changes |= dirty;
    page_cut = box->page_cut;
    if (box->page.from_id != content.from_id || box->page.to_id != content.to_id) {
        content.from_id = box->page.from_id;
        content.to_id = box->page.to_id;
        reset_pages();
        p.changes |= dirty;
    }
    if (pagination && pagination->request) {
        reset_pages();
        p.changes |= dirty;
    }
    mouse_mode = box->mouse_mode;
    if (box->selection_flag) {
        selecting = 0;
        if (clear_selection())
            p.changes |= dirty;
        if (const auto& loaded = std::get<loaded_slot>(p.callbacks))
            loaded();
        box->selection_flag = false;
    }
    if (!web_box::content::equals(box->page, content)) {
        // The new page is not complete yet: its picture comes with a later pass.
        reset_pages();
        load(box->page);
        p.changes |= dirty;
    } else if (p.changes & dirty_bits) {
        snapshot();
    }
}

void web_page::snapshot() {
    web_primitive& p = primitive;
    p.composed.reset();
    if (p.width <= 0 || p.height <= 0 || !browser)
        return;
    browser->set_zoom(static_cast<int>(zoom * 100));
    if (!browser->body())
        return;
    measure();

    const box_variant e = p.element();
    const web_box* box = box_(e);
    const auto& rendered = std::get<rendered_slot>(p.callbacks);
    if (box && box->active) {
        // The view maps its window by the box's place in the tree (a group
        // above may hide it while the box's own flag stays set); the page's
        // window goes with it.
        page_drawn = true;
        site->show_page(window_mapped);
        if (rendered)
            rendered(p.id);
        return;
    }
    if (!p.visible && !rendered)
        return;
    int width = p.width;
    int height = p.height;
    if (pagination && !page_list.list.empty()) {
        const int last = static_cast<int>(page_list.list.size()) - 1;
        const page& shown = page_list.list[std::clamp(pagination->page, 0, last)];
        width = shown.width;
        height = shown.height;
    }
    if (page_cut) {
        width = std::min(width, page_cut->width);
        height = std::min(height, page_cut->height);
    }
    if (width <= 0 || height <= 0)
        return; // no picture of no size
    auto image = std::make_shared<bmp_cache>(width, height);
    platform::gdi::bitmap& bitmap = *image->bitmap;
    browser->draw(platform::html::bitmap_view{bitmap.width, bitmap.height, bitmap.stride,
                                              bitmap.pixels.data()});
    over_white_canvas(bitmap);
    key_pixels(bitmap, key_color.get(), key_alpha, p.alpha);
    p.composed = image;
    if (rendered)
        rendered(p.id);
}

bool web_page::clear_selection() {
    if (!browser)
        return false;
    if (browser->selection_type() == "None") {
        browser->clear_selection();
        return false;
    }
    (void)browser->selection().text(); // read as the browser is asked, then dropped
    browser->clear_selection();
    return true;
}

void web_page::reset_pages() {
    page_list = pages();
    paginated = false;
    covered.reset();
}

} // namespace pui
