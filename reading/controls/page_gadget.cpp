/*
 * Builds the controls in the margins of one page and keeps them in step with the page shown. The
 * constructor makes the label, page number and buttons under one held update, then the chapter
 * bar. After that, each set_page compares the new record with the stored one, places the bar,
 * closes the zoom popup, stores the record and renews label, number and arrows. Input goes the
 * other way: clicks, menu choices and bar moves end as commands posted to the queue. The flag
 * scroll_pending links both directions, so that a page asked for through the bar does not move the
 * bar again.
 */
#include "reading/controls/page_gadget.h"

#include "core/log/caught.h"
#include "core/log/log.h"
#include "core/xml/writer.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "layout/controls/control.h"
#include "layout/controls/scroll_bar.h"
#include "reading/bookmarks/page_gadget_pagenum.h"
#include "reading/menus/page_action.h"
#include "reading/menus/page_zoom.h"
#include "shell/controller/central.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

// The tolerance is absolute, which suits the two values tested here, a free range and a bar
// position, both on a scale from 0 to 1.
bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

} // namespace

page_gadget::page_gadget(vqm::central* ctl, bat::update_callback updater,
                         const std::string& frame_name, const std::string& definition_id,
                         const params& p, const book::page_commands& page_commands,
                         jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_box)
    : active(nullptr, definition_id, ctl->central_queue(), std::move(updater), frame_name,
             std::move(layout), std::move(owner_box)),
      controller(ctl), page(p), commands(page_commands) {
    // The label and the buttons are new elements: each would have the whole
    // layout composed again. They are composed once, with the gadget's box.
    // The chapter scroll bar comes after: it measures its composed caps.
    bat::bc::update_hold hold(on_update);
    on_update = hold.updater();
    // The buttons and the bar do not exist yet, so this call fills in just the label and the page
    // number; make_button_ and make_chapter_scroll_ catch up on the rest.
    set_page(p);
    make_button_("action_button", "page_gadget_action_button", queue, &page_gadget::on_action,
                 action_button, shows_when::kept);
    // The arrows point the way the pages go: in a book whose pages progress
    // right to left the later pages lie to the left.
    const bool reversed = right_to_left_(page);
    make_button_("page_prev_button", "page_prev_button", controller->central_queue(),
                 reversed ? &page_gadget::on_next : &page_gadget::on_prev, prev_button,
                 arrow_shows_(true));
    make_button_("page_next_button", "page_next_button", controller->central_queue(),
                 reversed ? &page_gadget::on_prev : &page_gadget::on_next, next_button,
                 arrow_shows_(false));
    make_button_("zoom_button", "page_zoom_button", queue, &page_gadget::on_start_zoom, zoom_button,
                 shows_when::always);
    hold.release(element);
    make_chapter_scroll_();
}

page_gadget::~page_gadget() {
    action_button.reset();
    prev_button.reset();
    next_button.reset();
    chapter_label.reset();
    chapter_scroll.reset();
    zoom_button.reset();
}

// Calling an empty std::function throws, so a command that is not offered is dropped before it
// reaches the queue.
void page_gadget::post_(const std::function<void()>& command) {
    if (command)
        queue.post(command);
}

void page_gadget::set_page(const params& p) {
    // This must run before page is overwritten, because update_chapter_scroll compares the new
    // item id with the old one. After a bar move scroll_pending is false, so a page with the same
    // title leaves the thumb where the user put it.
    if (p.chapter_title != page.chapter_title || scroll_pending)
        update_chapter_scroll(p);
    // The exemption holds for one page: the next set_page places the bar again unless another bar
    // move comes first.
    scroll_pending = true;
    on_stop_zoom();
    page = p;
    // The value is reset directly and not through on_zoom, so no page_zoom command is posted for
    // the new page.
    zoom_value = 0.5f;

    const std::string label = chapter_html(page.alignment, page.chapter_title);
    if (!chapter_label) {
        if (const auto box = bat::bc::find_box(element, "chapter"))
            chapter_label = std::make_unique<bat::bc::html>(queue, on_update, nullptr, nullptr,
                                                            nullptr, nullptr, box);
    }
    // Pages of one chapter share the label: it is drawn again only when it
    // changes.
    if (chapter_label && label != label_shown) {
        chapter_label->set_html(label, "", {}, false);
        label_shown = label;
    }

    try {
        show_page_number();
    } catch (const std::exception& e) {
        // The page number is a decoration: the buttons still follow.
        log_caught("vqm::frame::page_gadget::set_page: showing the page number", e);
    }

    struct button_case {
        bat::bc::button* button;
        shows_when when;
    };
    // The arrow rules read the stored page, so this loop has to come after the assignment above.
    for (const button_case& b : {button_case{prev_button.get(), arrow_shows_(true)},
                                 button_case{next_button.get(), arrow_shows_(false)},
                                 button_case{zoom_button.get(), shows_when::always}}) {
        if (!b.button)
            continue;
        const bool show = button_shows_(b.when);
        // A button hidden while pressed keeps its down state. It is reset on its way back into
        // view, or it would reappear pressed.
        if (show && !bat::bc::is_visible(b.button->node))
            b.button->reset();
        bat::bc::set_visible(show, b.button->node);
    }
    // An open action menu follows the page.
    if (auto* menu = find_optional_child<page_action>("action_popup"))
        menu->set_position(p.position);
}

// Without a document the answer is false, so the arrows and the bar run left to right.
bool page_gadget::right_to_left_(const params& p) {
    return p.document && p.document->package.right_to_left;
}

page_gadget::shows_when page_gadget::arrow_shows_(bool left_arrow) const {
    // Left arrow in a right-to-left book, or right arrow in a left-to-right one: both sides are
    // equal and the arrow leads to the next page. The two mixed cases lead to the previous page.
    return left_arrow == right_to_left_(page) ? shows_when::has_next : shows_when::has_prev;
}

bool page_gadget::button_shows_(shows_when when) const {
    if (when == shows_when::kept)
        return true;
    // An empty page hides the arrows and the zoom button; the action button has already passed as
    // kept.
    if (page.position.item_id.empty())
        return false;
    if (when == shows_when::always)
        return true;
    if (!page.document || !page.document->locator)
        return false;
    // The locator is given a copy, so whatever it does to the position, the stored one stays as
    // shown.
    position_type copy = page.position;
    return when == shows_when::has_prev ? page.document->locator->prev_page(copy)
                                        : page.document->locator->next_page(copy);
}

void page_gadget::make_button_(const std::string& placeholder, const std::string& definition_id,
                               tb::aqueue& parent, void (page_gadget::*click)(),
                               std::unique_ptr<bat::bc::button>& out, shows_when when) {
    const auto box = bat::bc::find_box(element, placeholder);
    // A placeholder that already has a child is left alone, so a second call cannot replace a
    // frame that a button is using.
    if (!box || find_child(placeholder))
        return;
    try {
        auto frame = std::make_shared<active>(nullptr, definition_id, parent, on_update,
                                              placeholder, model, box);
        children[placeholder] = frame;
        out = std::make_unique<bat::bc::button>(
            queue, on_update, [this, click] { (this->*click)(); }, false, frame->element);
        // The constructor's set_page ran before the arrows existed, so their first visibility is
        // decided here.
        if (when == shows_when::has_prev || when == shows_when::has_next)
            bat::bc::set_visible(button_shows_(when), frame->element);
    } catch (const std::exception& e) {
        // A button the skin cannot build is left out.
        log_caught("vqm::frame::page_gadget::make_button_: " + placeholder, e);
        // The exception may come after out was filled, from the visibility step, so the pointer is
        // cleared to make later null checks skip this button.
        out.reset();
    }
}

void page_gadget::make_chapter_scroll_() {
    const auto box = bat::bc::find_box(bat::bc::find_box(element, "chapter_scroll"), "hscroll");
    if (!box)
        return;
    chapter_scroll = std::make_unique<bat::bc::hscroll>(
        queue, on_update, [this](float x, bool final) { on_chapter_scroll(x, final); }, true, true,
        box);
    // The bar starts hidden and is shown by the update below if the chapter's pages are counted
    // and need more than one step.
    chapter_scroll->set_visible(false);
    update_chapter_scroll(page);
}

void page_gadget::update_chapter_scroll(const params& p) {
    if (!chapter_scroll)
        return;
    const doc::locator* pages = p.document ? p.document->locator.get() : nullptr;
    std::int32_t used = 0;
    const std::int32_t total =
        pages ? pages->get_page_count(p.position.style, p.position.volume, &used) : -1;
    // The locator may answer with a count made for another volume, reported in used; such a count
    // does not fit this page. A null pages also ends here, through the -1, so pages can be used
    // freely below.
    if (total == -1 || used != p.position.volume) {
        show_chapter_scroll_(false);
        refresh(false);
        return;
    }
    show_chapter_scroll_(true);
    const std::int32_t count = pages->get_chapter_page_count(p.position);
    chapter_pages = count;
    const std::int32_t at = pages->get_chapter_page(p.position);
    // With two pages side by side a step covers two pages, and an odd last page gets its own step:
    // 5 pages give 2 + 1 = 3 steps.
    const std::int32_t steps = commands.single_page ? count : count / 2 + count % 2;
    // This check must precede the division below, since a count of 0 makes steps 0.
    if (count == -1 || count == 0 || at == -1) {
        show_chapter_scroll_(false);
        return;
    }
    // This is the part of the bar left free, not the thumb's size: 5 steps give 1 - 1/5 = 0.8, and
    // one step gives 0, which hides the bar.
    const float thumb = 1.f - 1.f / static_cast<float>(steps);
    if (is_zero_(thumb)) {
        show_chapter_scroll_(false);
        return;
    }
    if (p.position.item_id != page.position.item_id ||
        std::fabs(thumb - chapter_scroll->free_range) > FLT_EPSILON)
        chapter_scroll->set_free_range(thumb);
    // At least two pages remain here, so span is 1 or more. The page number at counts from 1: page
    // 3 of 5 gives (3 - 1) / 4 = 0.5.
    const float span = static_cast<float>(count - 1);
    // The chapter runs the way its pages go: from the bar's right end in a
    // book whose pages progress right to left.
    float target = static_cast<float>(at - 1) / span;
    if (right_to_left_(p))
        target = 1.f - target;
    // A difference under nine tenths of a page is ignored. With 5 pages the limit is 0.225: a bar
    // at 0.45 stays for target 0.5, while one at 0.5 moves to 0.75.
    if (std::fabs(target - chapter_scroll->position) >= 0.9f / span)
        chapter_scroll->set_position(target);
}

// The bar must exist; update_chapter_scroll checks that before it calls this.
void page_gadget::show_chapter_scroll_(bool show) {
    if (bat::bc::is_visible(chapter_scroll->node) != show)
        chapter_scroll->set_visible(show);
}

void page_gadget::on_chapter_scroll(float x, bool final) {
    // Returning here leaves scroll_pending set, so a move that sends nothing does not stop the
    // next page from placing the bar.
    if (!chapter_scroll || !commands.chapter_page)
        return;
    // How far into the chapter, from the end of the bar where it starts.
    const float along = right_to_left_(page) ? 1.f - x : x;
    // Adding 0.5 rounds to the nearest page: with 10 pages, 0.5 gives 5 and 0.04 gives 0. The
    // result runs from 0 to chapter_pages for positions from 0 to 1.
    const auto n = static_cast<std::int32_t>(static_cast<float>(chapter_pages) * along + 0.5f);
    // While the thumb is dragged near the start nothing is sent until it
    // reaches the very start.
    if (!final && n <= 1 && !is_zero_(along))
        return;
    scroll_pending = false;
    // Command, item id and number are captured by value, because the queue may run this after
    // another page has replaced the stored one.
    queue.post(
        [command = commands.chapter_page, item = page.position.item_id, n] { command(item, n); });
}

std::string page_gadget::chapter_html(std::int32_t alignment, const std::string& title) {
    std::string out = "<body class=\"control_body\"><span class=\"page_gadget_chapter\" "
                      "style=\"text-align:";
    // An alignment outside 0 to 2 leaves the text-align property without a value.
    switch (alignment) {
    case 0:
        out += "left;";
        break;
    case 1:
        out += "right;";
        break;
    case 2:
        out += "center;";
        break;
    default:
        break;
    }
    out += "\">";
    // The title is plain text put into markup, so its special characters are escaped or they would
    // be read as tags.
    jj::xml::escape_text(title, out);
    out += "</span></body>";
    return out;
}

void page_gadget::on_next() {
    log_info_line("vqm::frame::page_gadget::on_next id=" + name, product_prefix);
    // Turning a page cancels the exemption left by an earlier bar move, so the bar follows the
    // turn.
    scroll_pending = true;
    post_(commands.next_page);
}

void page_gadget::on_prev() {
    log_info_line("vqm::frame::page_gadget::on_prev id=" + name, product_prefix);
    scroll_pending = true;
    post_(commands.prev_page);
}

void page_gadget::on_action() {
    log_info_line("vqm::frame::page_gadget::on_action id=" + name, product_prefix);
    toggle_action_popup();
}

void page_gadget::toggle_action_popup() {
    // The child's presence is the open state; there is no separate flag to keep in step.
    if (find_child("action_popup"))
        remove_child("action_popup");
    else
        open_action_popup();
}

void page_gadget::open_action_popup() {
    const auto anchor = bat::bc::find_box(element, "action_button");
    if (!anchor)
        return;
    auto menu = std::make_shared<page_action>(
        controller, on_update, "action_popup", "page_gadget_action", page.document, page.position,
        model, anchor, [this](const std::string& mid) { on_menu(mid); }, commands.font_scale,
        [this] { on_action_popup_closed(); });
    // A click on the button is its own: it closes the menu through the toggle.
    if (action_button)
        menu->anchor_node = action_button->node;
    children["action_popup"] = std::move(menu);
}

void page_gadget::on_action_popup_closed() {
    remove_child("action_popup");
}

void page_gadget::on_menu(const std::string& mid) {
    log_info_line("vqm::frame::page_gadget::on_menu: mid=" + mid, product_prefix);
    // A choice comes from an open menu, so the toggle closes it. Called with no menu open, it
    // would open one.
    toggle_action_popup();
    // The rows hold references to the members of commands, not copies, so the table must stay
    // local to this call.
    const struct {
        const char* first;
        const char* second;
        const std::function<void()>& command;
    } rows[] = {
        {"go_to_toc", "", commands.goto_toc},
        {"count_pages", "recount_pages", commands.count_pages},
        {"go_to_page", "", commands.goto_page},
        {"go_to_chapter", "", commands.goto_chapter},
        {"book_search", "", commands.book_search},
        {"pick_size_style", "", commands.pick_size_style},
    };
    // A known name whose command is empty does not match, and is logged below as unknown.
    for (const auto& row : rows)
        if ((mid == row.first || (row.second[0] && mid == row.second)) && row.command) {
            queue.post(row.command);
            return;
        }
    log_error_line("vqm::frame::page_gadget::on_menu: unknown mid=" + mid, product_prefix);
}

void page_gadget::on_start_zoom() {
    log_info_line("vqm::frame::page_gadget::on_start_zoom: id=" + name, product_prefix);
    if (find_child("page_zoom_popup")) {
        // A second click on the zoom button returns the page to neutral before closing. Closing
        // through on_stop_zoom alone keeps the chosen value.
        on_zoom(0.5f);
        on_stop_zoom();
        return;
    }
    // open_zoom_popup passes this box on without a check of its own, so it is tested here first.
    if (!bat::bc::find_box(element, "zoom_popup"))
        return;
    open_zoom_popup();
}

void page_gadget::open_zoom_popup() {
    auto popup = std::make_shared<page_zoom>(
        controller, on_update, "page_zoom_popup", "page_zoom_control", [this] { on_stop_zoom(); },
        model, bat::bc::find_box(element, "zoom_popup"), [this](float x) { on_zoom(x); });
    if (zoom_button)
        popup->anchor_node = zoom_button->node;
    // Reopened on the same page, the popup shows the value last chosen; after set_page that is
    // 0.5.
    if (popup->slider)
        popup->slider->set_position(zoom_value);
    children["page_zoom_popup"] = std::move(popup);
    refresh(false);
}

void page_gadget::show_page_number() {
    auto* number = find_optional_child<page_gadget_pagenum>("page_num");
    if (!number) {
        // The record is filled once, from the first page shown. Later pages hand over their
        // position alone, so the document, content box and side given here stay as they were.
        page_gadget_pagenum::init record;
        record.controller = controller;
        record.document = page.document;
        record.content_box = page.content_box;
        // Alignment 1 gives false; the other values give true.
        record.right_controls = page.alignment != 1;
        record.model = model;
        record.gadget_box = element;
        record.count_pages = commands.count_pages;
        auto made = std::make_shared<page_gadget_pagenum>(record, on_update);
        // The plain pointer is taken before the move empties made; children then keeps the object
        // alive.
        number = made.get();
        children["page_num"] = std::move(made);
    }
    number->show_position(page.position);
}

void page_gadget::on_stop_zoom() {
    log_info_line("vqm::frame::page_gadget::on_stop_zoom: id=" + name, product_prefix);
    // Every page shown closes the popup: only a popup that was open asks
    // for a redraw (the page slot redraws the page anyway).
    if (!find_child("page_zoom_popup"))
        return;
    // The popup lies under the main window's root, not in the gadget: the
    // box it was in is drawn again without it.
    remove_child("page_zoom_popup");
    refresh(false);
}

void page_gadget::on_zoom(float x) {
    // The value is kept even when no page_zoom command is offered, so a reopened slider still
    // shows it.
    zoom_value = x;
    if (commands.page_zoom)
        queue.post([command = commands.page_zoom, x] { command(x); });
}

} // namespace vqm::frame
