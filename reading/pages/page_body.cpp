/*
 * Loads the spine item of the current position into a web box and keeps its size, scroll offsets,
 * bars and zoom in step through `view`. `show_position` stores the position and posts the loading;
 * the box then answers with extents, which complete the page and set up the bars, and with page
 * counts, which go to the locator. At zoom 1 the box is steered by page index, at other zooms by a
 * scroll cut. Bars and wheel change the scroll offsets, and `set_zoom` converts the vertical one
 * between zooms.
 */
#include "reading/pages/page_body.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_box.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/mouse_codes.h"
#include "shell/controller/central.h"
#include "windowing/uiproxy/uiproxy.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

// Selections are reported by a web box whose mouse mode has this bit.
constexpr int selection_bit = 2;

std::int32_t trunc_(float v) {
    return static_cast<std::int32_t>(v);
}

// Writes `value` into the coordinate `axis` of the point `corner` of `box`.
void write_corner_(const jj::xml::layout_pointer& box, const char* corner, const char* axis,
                   std::int32_t value) {
    if (const auto coord = bat::bc::find_corner_coord(corner, axis, box))
        set_coord_text(coord, std::to_string(value));
}

} // namespace

page_body::page_body(const std::string& frame_name, std::shared_ptr<doc::book> doc,
                     vqm::central* ctl, bat::update_callback updater,
                     std::function<void()> completed, std::int32_t width, std::int32_t height,
                     const book::page_commands& page_commands, jj::xml::layout_pointer layout,
                     jj::xml::layout_pointer box, jj::xml::layout_pointer owner)
    : base(frame_name, ctl->central_queue()), controller(ctl), model(std::move(layout)),
      body_box(std::move(box)), document(std::move(doc)), on_update(std::move(updater)),
      completion(std::move(completed)), commands(page_commands), owner_node(std::move(owner)) {
    view.width = width;
    view.height = height;
    if (body_box)
        std::get<bat::node_state::mouse_slot>(body_box->tag.callbacks) =
            bat::uiproxy::relay_mouse_event(queue_reference(),
                                            [this](const pui::mouse_event& e) { on_wheel(e); });
}

page_body::~page_body() {
    // The box's slot holds a callback bound to this body, and the shared layout node can outlive
    // it, so the slot is emptied before the members go.
    if (body_box)
        std::get<bat::node_state::mouse_slot>(body_box->tag.callbacks) = nullptr;
    hbar.reset();
    vbar.reset();
    html.reset();
}

void page_body::remove_child(const std::string& child_name) {
    // Nothing to take away, nothing to compose: each page shown asks to
    // remove a note editor that is mostly not there.
    if (!find_child(child_name))
        return;
    base::remove_child(child_name);
    if (on_update)
        on_update(bat::update_info{});
}

bool page_body::zoomed() const {
    return std::fabs(view.zoom - 1.0f) > FLT_EPSILON;
}

std::int32_t page_body::zoomed_width() const {
    return trunc_(static_cast<float>(view.width) * view.zoom);
}

pui::pagination_info::pagination page_body::target() const {
    pui::pagination_info::pagination t;
    t.page = position ? position->page : 0;
    return t;
}

jj::xml::layout_pointer page_body::html_box() const {
    return bat::bc::find_box(body_box, "html");
}

void page_body::redraw() {
    if (on_update)
        on_update(bat::update_info{body_box});
}

void page_body::show_position(const position_type& p) {
    // An open note editor belongs to the page it was opened on.
    if (!position || *position != p)
        remove_child("edit_note");
    position = std::make_unique<position_type>(p);
    set_size();
    // The posted call reads `position` and `view` when it runs, so after two quick moves both
    // calls load the later position, and a zoom set in between counts.
    queue.post([this] { show_page_html(); });
    redraw();
}

void page_body::show_empty() {
    remove_child("edit_note");
    set_size();
    show_empty_page();
    redraw();
}

void page_body::set_size() {
    try {
        const auto page = html_box();
        write_corner_(page, "top-right", "x", zoomed_width());
        write_corner_(page, "top-right", "y", view.height);
        // The page sits at the bottom of the body: what the page does not
        // take of the body's height (here nothing) is the offset.
        write_corner_(bat::bc::find_box(body_box, "offset"), "bottom-left", "y",
                      view.height - view.height);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::page_body::set_size: ") + e.what(), product_prefix);
    }
}

// The handler carries a copy of the position, so a count is entered for the item, style and volume
// it was set up with even if `position` changes before the report comes. Needs a position, which
// `show_page_html` has checked.
pui::pagination_callback page_body::pagination_handler_() {
    return [this, p = *position](const pui::pagination_count& count) { on_pagination(p, count); };
}

bool page_body::make_html_(const char* function, bool paged) {
    const auto box = html_box();
    if (!box) {
        log_error_line(std::string(function) + ": defintion not found: " + name, product_prefix);
        return false;
    }
    html = std::make_unique<bat::bc::html>(
        queue, on_update,
        [this](const std::string& url, const std::map<std::string, std::string>& fields) {
            on_navigate(url, fields);
        },
        [this](const pui::extent_info& e) { on_extent(e); },
        paged ? pagination_handler_() : nullptr,
        [this](const std::string& text) { on_error(text); }, box);
    html->set_on_selection([this](const pui::selection& s) { on_selection(s); });
    return true;
}

void page_body::show_page_html() {
    if (!position)
        return;
    if (!html) {
        if (!make_html_("vqm::frame::page_body::show_page_html", true))
            return;
    } else {
        // The control may carry the handler of an earlier position, or none when `show_empty_page`
        // made it, so each page shown sets its own.
        html->set_on_pagination(pagination_handler_());
    }
    const auto box = html_box();
    // Turns text selection on for a real page; `show_empty_page` clears the bit again, because
    // both use the same box.
    box->tag.mouse_mode |= selection_bit;
    const auto content = document ? document->get_item_content(position->item_id) : nullptr;
    if (!content)
        return;
    // The zoom goes in before the page: setting the page asks for the
    // box's update.
    box->tag.zoom = view.zoom * (static_cast<float>(position->zoom) / 100.f);
    html->set_content("", *content, target());
    bat::bc::set_visible(true, box);
}

void page_body::show_empty_page() {
    if (position) {
        position->item_id.clear();
        position->page = 0;
    }
    if (!html && !make_html_("vqm::frame::page_body::show_empty_page", false))
        return;
    const auto box = html_box();
    box->tag.mouse_mode &= ~selection_bit;
    html->set_html(empty_page, "", {}, false);
    bat::bc::set_visible(true, box);
}

void page_body::on_extent(const pui::extent_info& extent) {
    log_line line(product_prefix);
    line << "vqm::frame::page_body::on_extent";
    line.flush_info();
    if (!zoomed()) {
        // Kept only at zoom 1, because `set_zoom` derives the scroll offset of a zoomed page from
        // it; a zoomed report would overwrite the reading place.
        view.offset = extent.scroll_top;
        // Goes out with each report at zoom 1, so the receiver has to bear being called more than
        // once for a page.
        if (completion)
            queue.post(completion);
    }
    if (extent.content_width != view.content_width) {
        view.content_width = extent.content_width;
        config_hscroll();
    }
    if (extent.content_height != view.content_height) {
        view.content_height = extent.content_height;
        config_vscroll();
    }
}

void page_body::on_pagination(const position_type& p, const pui::pagination_count& count) {
    // A zoomed rendering has another width and so breaks into pages differently; its count would
    // spoil the locator's numbers for zoom 1.
    if (zoomed() || !document || !document->locator)
        return;
    std::int32_t pvs = 0;
    if (!controller->find_page_view_size(pvs, p.zoom) || pvs <= 0)
        return;
    // A page cut only as far as it is shown reports a partial count: it
    // tells that a next page exists, never how many the item has.
    const auto pages = applet::page_info_of(count, pvs);
    if (count.partial)
        document->locator->set_partial_item_pages(p.style, p.volume, p.item_id, pages);
    else
        document->locator->set_item_pages(p.style, p.volume, p.item_id, pages);
    // Posted after the locator has the count, whether partial or exact, so the listener can look
    // the pages up there.
    if (counted)
        queue.post(counted);
}

void page_body::on_error(const std::string& text) {
    log_error_line("vqm::frame::page_body::on_error: id=" + name + " err=" + text, product_prefix);
}

// Sets the zoom, carries the reading place over, then switches the box between page index and
// scroll cut. A factor of 0 keeps the zoom and the vertical offset but still puts the horizontal
// offset back to 0. Before the first page is loaded only `view` changes, and `show_page_html`
// picks it up.
void page_body::set_zoom(float x) {
    view.hscroll = 0;
    if (std::fabs(x) > FLT_EPSILON) {
        if (!zoomed()) {
            view.zoom = x;
            // Dividing by the factor keeps about the same text on top, as wider lines need less
            // height: offset 900 at zoom 1.5 gives 600.
            view.vscroll = trunc_(static_cast<float>(view.offset) / x);
        } else if (std::fabs(x - 1.0f) <= FLT_EPSILON) {
            view.vscroll = 0;
            view.zoom = x;
        } else {
            // Uses the old zoom, so it must come before the assignment: 600 at 1.5 becomes 450 at
            // 2, the same as going from 900 at zoom 1 straight to 2.
            view.vscroll = trunc_(static_cast<float>(view.vscroll) * view.zoom / x);
            view.zoom = x;
        }
    }
    if (!html || !position)
        return;
    set_size();
    const auto box = html_box();
    if (box)
        box->tag.zoom = static_cast<float>(position->zoom) / 100.f;
    if (zoomed()) {
        // The box is given either a page index or a scroll cut; the one no longer wanted is
        // cleared before the other is set.
        html->set_position(std::nullopt);
        html->set_scroll(
            pui::page_cut_info::page_cut{view.hscroll, view.vscroll, zoomed_width(), view.height});
    } else {
        html->set_scroll(std::nullopt);
        html->set_position(target());
    }
    redraw();
}

void page_body::config_hscroll() {
    try {
        const auto bar_box = bat::bc::find_box(body_box, "hscroll_bar");
        if (!bar_box)
            return;
        if (view.content_width <= view.width) {
            // A page scrolled sideways would stay shifted with no bar left to bring it back, so
            // the offset returns to 0 as the bar goes.
            set_offset_x(0);
            bat::bc::set_visible(false, bar_box);
            hbar.reset();
            redraw();
            return;
        }
        if (!hbar) {
            hbar = std::make_unique<bat::bc::hscroll>(
                queue, on_update, [this](float x, bool) { on_hscroll(x); }, true, false,
                bat::bc::find_box(bar_box, "hscroll"));
            bat::bc::set_visible(true, bar_box);
            // A new bar starts at the left edge and the page is moved there with it; a bar that
            // already exists keeps its place and only gets a new range.
            hbar->set_position(0.f);
            on_hscroll(0.f);
        }
        // The share of the content that lies outside the page: 600 of 900 pixels shown gives about
        // 0.33.
        hbar->set_free_range(1.f - static_cast<float>(view.width) /
                                       static_cast<float>(view.content_width));
        redraw();
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::page_body::config_hscroll: ") + e.what(),
                       product_prefix);
    }
}

void page_body::config_vscroll() {
    try {
        const auto bar_box = bat::bc::find_box(body_box, "vscroll_bar");
        if (!bar_box)
            return;
        if (view.content_height <= view.height) {
            bat::bc::set_visible(false, bar_box);
            vbar.reset();
            redraw();
            return;
        }
        const float range = static_cast<float>(view.content_height - view.height);
        // With 2000 pixels of content and a page of 800, the range is 1200 and the free part 0.6.
        const float t = range / static_cast<float>(view.content_height);
        if (!vbar) {
            vbar = std::make_unique<bat::bc::vscroll>(
                queue, on_update, [this](float x, bool) { on_vscroll(x); }, false,
                bat::bc::find_box(bar_box, "vscroll"));
            bat::bc::set_visible(true, bar_box);
            vbar->set_free_range(t);
            // Starts where `set_zoom` put the offset, not at the top: 600 of 1200 gives 0.5.
            vbar->set_position(static_cast<float>(view.vscroll) / range);
        } else {
            vbar->set_free_range(t);
        }
        redraw();
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::page_body::config_vscroll: ") + e.what(),
                       product_prefix);
    }
}

void page_body::on_vscroll(float x) {
    try {
        if (!html)
            return;
        const std::int32_t range = view.content_height - view.height;
        if (range < 1)
            return;
        view.vscroll = trunc_(static_cast<float>(range) * x + 0.5f);
        html->set_scroll(
            pui::page_cut_info::page_cut{view.hscroll, view.vscroll, zoomed_width(), view.height});
        redraw();
    } catch (const std::exception& e) {
        // A scroll that cannot be shown is dropped; the next one tries again.
        log_caught("vqm::frame::page_body::on_vscroll", e);
    }
}

void page_body::on_hscroll(float x) {
    try {
        if (!html)
            return;
        if (zoomed()) {
            // A zoomed box already has its full zoomed width, so only the `offset` box moves:
            // width 600 at 1.5 leaves 300 extra, and 0.5 shifts the page by -150. Below zoom 1
            // nothing sticks out and the offset stays as it is.
            const std::int32_t extra = zoomed_width() - view.width;
            if (extra < 1)
                return;
            set_offset_x(-trunc_(static_cast<float>(extra) * x + 0.5f));
        } else {
            // At zoom 1 the box keeps the page's width and scrolls its content inside it, so the
            // box itself goes back to 0.
            set_offset_x(0);
            const std::int32_t range = view.content_width - view.width;
            if (range < 1)
                return;
            view.hscroll = trunc_(static_cast<float>(range) * x + 0.5f);
            html->set_scroll(pui::page_cut_info::page_cut{view.hscroll, view.vscroll,
                                                          zoomed_width(), view.height});
        }
        redraw();
    } catch (const std::exception& e) {
        // As for on_vscroll.
        log_caught("vqm::frame::page_body::on_hscroll", e);
    }
}

void page_body::set_offset_x(std::int32_t x) {
    write_corner_(bat::bc::find_box(body_box, "offset"), "bottom-left", "x", x);
}

void page_body::on_wheel(const pui::mouse_event& event) {
    if (event.action != bat::bc::mouse::act_wheel_again)
        return;
    if (zoomed()) {
        if (!vbar)
            return;
        // One wheel unit moves a tenth of the page: height 800 over a range of 1200 gives 0.667,
        // so 0.067 of the bar, or 80 pixels. `config_vscroll` drops the bar when the content fits,
        // which keeps the divisor above zero.
        const float page_part =
            static_cast<float>(view.height) / static_cast<float>(view.content_height - view.height);
        const float p = vbar->position + static_cast<float>(event.wheel) * page_part / 10.f;
        on_vscroll(p);
        vbar->set_position(p);
        return;
    }
    // The reading frame scrolls its body or turns the page.
    if (commands.page_wheel) {
        // Copies the command and the step into the posted call, which then needs neither this body
        // nor the event to be there still.
        queue.post([wheel = commands.page_wheel, step = event.wheel] { wheel(step); });
        return;
    }
    // A turn toward the reader (and a step of 0) goes on; away, back.
    const auto& turn = event.wheel < 0 ? commands.prev_page : commands.next_page;
    if (turn)
        queue.post(turn);
}

} // namespace vqm::frame
