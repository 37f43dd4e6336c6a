// Keeping the picture of a page current: the first-pass step that takes the
// web box's settings over, and the snapshot that draws the page.
#include "layout/web/web_page.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "layout/web/com_junk.h"
#include "layout/web/key_pixels.h"
#include "platform/html/document/html_document.h"
#include "platform/win/window_api.h"
#include "windowing/boxes/web_view.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace pui {

namespace {

constexpr std::uint32_t dirty = primitive_base::look_changed;
constexpr std::uint32_t dirty_bits = primitive_base::look_changed | primitive_base::size_changed;

bool same_cut_(const page_cut_info::page_cut& a, const page_cut_info::page_cut& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The document as it stands, drawn into `bitmap` over a white canvas. Rows
// from `content_rows` down show the page's background alone: a page's
// picture fills its box to the foot, and the next page's lines laid out
// below the page's end stay hidden.
void draw_page_(platform::html::document& browser, platform::gdi::bitmap& bitmap,
                int content_rows = -1) {
    browser.draw(platform::html::bitmap_view{bitmap.width, bitmap.height, bitmap.stride,
                                             bitmap.pixels.data()},
                 content_rows);
    over_white_canvas(bitmap);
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
    // Callbacks of a new control (the frame around the page made again):
    // the page, its size and its picture may stay, but they have heard
    // nothing yet.
    const bool new_listener = box->listener != listener;
    listener = box->listener;
    if (needs_redraw) {
        p.changes |= dirty;
        needs_redraw = false;
        must_draw = true;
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
    // Pages cut for another size of the box (its window was resized) are
    // cut again for this one: kept, they would show the text laid out for
    // the old size.
    if (pagination && !page_list.list.empty() &&
        (page_list.box_width != p.width || page_list.box_height != p.height)) {
        reset_pages();
        p.changes |= dirty;
    }
    if (bool(page_cut) != bool(box->page_cut) ||
        (page_cut && !same_cut_(*page_cut, *box->page_cut)))
        p.changes |= dirty;
    page_cut = box->page_cut;
    if (box->page.from_id != content.from_id || box->page.to_id != content.to_id) {
        content.from_id = box->page.from_id;
        content.to_id = box->page.to_id;
        // Another part of the same laid-out document: the rows a page may
        // end on stay those of the document.
        page_list = pages();
        paginated = false;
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
    } else if (new_listener) {
        // Measured and reported again for the new callbacks, the picture as
        // it is: a frame made again around the same page (the reading
        // frame's pages, as a window is resized in quick steps) waits for
        // the page's extent and count.
        measure();
        if (const auto& rendered = std::get<rendered_slot>(p.callbacks))
            rendered(p.id);
    } else if (active && (p.changes & primitive_base::moved) && site) {
        // Only moved (its window resized from the far side, the box kept to
        // that side): a live page's own window follows, its picture as it is.
        site->place(p.x, p.y, p.width, p.height);
    }
}

void web_page::snapshot() {
    web_primitive& p = primitive;
    p.composed.reset();
    if (p.width <= 0 || p.height <= 0 || !browser) {
        // A live page's box of no size (its window made smaller than the
        // box's place): its own window goes until the box has a size again.
        if (active && site && page_drawn)
            site->show_page(false);
        return;
    }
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
    int content_rows = -1; // all
    if (pagination && !page_list.list.empty()) {
        const int last = static_cast<int>(page_list.list.size()) - 1;
        const page& shown = page_list.list[std::clamp(pagination->page, 0, last)];
        width = shown.width;
        // The page's text ends at its cut; its background goes on to the
        // box's foot.
        content_rows = content_rows_(std::clamp(pagination->page, 0, last));
        height = std::max(height, shown.height);
    }
    if (page_cut) {
        width = std::min(width, page_cut->width);
        height = std::min(height, page_cut->height);
    }
    if (width <= 0 || height <= 0)
        return; // no picture of no size
    std::shared_ptr<bmp_cache> image;
    const bool paged = pagination && !page_cut && !page_list.list.empty();
    const int last = static_cast<int>(page_list.list.size()) - 1;
    const picture_key now =
        paged ? picture_key_now_(std::clamp(pagination->page, 0, last)) : picture_key();
    std::optional<pui::image::color> colour;
    if (key_color)
        colour = *key_color;
    const auto fits = [&](const std::shared_ptr<bmp_cache>& i) {
        return i && i->width == width && i->height == height;
    };
    if (paged && !must_draw && fits(shown.image) && shown.key == now &&
        shown.key_colour.has_value() == colour.has_value() &&
        (!colour ||
         (shown.key_colour->red == colour->red && shown.key_colour->green == colour->green &&
          shown.key_colour->blue == colour->blue)) &&
        shown.key_alpha == key_alpha && shown.alpha == p.alpha) {
        image = shown.image; // the same picture again
    } else {
        if (paged && !must_draw && fits(ahead.image) && ahead.key == now)
            image = std::move(ahead.image);
        if (!image) {
            image = std::make_shared<bmp_cache>(width, height);
            draw_page_(*browser, *image->bitmap, content_rows);
            ++pages_drawn;
        }
        key_pixels(*image->bitmap, key_color.get(), key_alpha, p.alpha);
    }
    ahead = drawn_ahead();
    must_draw = false;
    shown = paged ? shown_picture{now, colour, key_alpha, p.alpha, image} : shown_picture();
    p.composed = image;
    if (paged && p.visible)
        ask_draw_ahead_();
    if (rendered)
        rendered(p.id);
}

web_page::picture_key web_page::picture_key_now_(int page) const {
    picture_key k;
    k.page = page;
    k.scroll_x = browser->scroll_left();
    k.scroll_y = browser->scroll_top();
    k.view_width = browser->viewport_width();
    k.view_height = browser->viewport_height();
    k.zoom = browser->zoom();
    k.looks = site->looks;
    return k;
}

int web_page::content_rows_(int index) const {
    const page& p = page_list.list[static_cast<std::size_t>(index)];
    const int z = zoom_percent();
    // Followed by another page of the document, or by the next section.
    const bool followed =
        index + 1 < static_cast<int>(page_list.list.size()) || !paginated || !content.to_id.empty();
    if (z == 100 || !followed)
        return p.height;
    // At a zoom that is not whole, the row the page shares with the next
    // one is partly the next page's: the top of its first line, or of the
    // next section's heading, may show in it. And the view's scroll
    // position, in whole document pixels, may draw that row lower in the
    // picture than the page's top would. The page's content ends above the
    // first row of the picture that shows any of the shared row; the next
    // page shows that row at its head.
    const long long shared = static_cast<long long>(p.top + p.height - 1) * 100;
    const long long drawn_top = static_cast<long long>(browser->scroll_top()) * z;
    const long long rows = (shared - drawn_top) / 100 - ((shared - drawn_top) % 100 < 0 ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(rows, 0, p.height));
}

void web_page::ask_draw_ahead_() {
    const int last = static_cast<int>(page_list.list.size()) - 1;
    const int page = shown.key.page;
    const int step = page - shown_page;
    if (shown_page >= 0 && step != 0 && std::abs(step) <= 2)
        turn_step = step;
    shown_page = page;
    const int next = page + turn_step;
    if (next < 0 || next > last || ahead_asked || !site)
        return;
    ahead_asked = platform::win::post_message(site->host_window(), tool_repaint_message,
                                              draw_ahead_request, 0);
}

void web_page::draw_ahead() {
    ahead_asked = false;
    web_primitive& p = primitive;
    if (!browser || !browser->body() || active || load_state != 3 || !pagination || page_cut ||
        !p.visible || needs_redraw || must_draw || !shown.image)
        return;
    const int last = static_cast<int>(page_list.list.size()) - 1;
    // The page shown has not changed since it asked.
    if (last < 0 || std::clamp(pagination->page, 0, last) != shown_page)
        return;
    const int next = shown_page + turn_step;
    if (next < 0 || next > last)
        return;
    const page& expected = page_list.list[static_cast<std::size_t>(next)];
    if (expected.width <= 0 || expected.height <= 0)
        return;
    // Where the document stands now, to be put back.
    const int scroll_x = browser->scroll_left(), scroll_y = browser->scroll_top();
    const int view_width = browser->viewport_width(), view_height = browser->viewport_height();
    go_to_page(next);
    drawn_ahead drawn;
    drawn.key = picture_key_now_(next);
    try {
        drawn.image =
            std::make_shared<bmp_cache>(expected.width, std::max(p.height, expected.height));
        draw_page_(*browser, *drawn.image->bitmap, content_rows_(next));
        ++pages_drawn_ahead;
    } catch (const std::exception& e) {
        // Discarded: the page is drawn when it is shown.
        log_caught("pui::web_page::draw_ahead", e, "pui");
        drawn.image.reset();
    }
    site->place(p.x, p.y, view_width, view_height);
    browser->scroll_to(scroll_x, scroll_y);
    if (drawn.image && site->looks == drawn.key.looks)
        ahead = std::move(drawn);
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
