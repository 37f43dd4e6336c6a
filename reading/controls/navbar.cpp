/*
 * Turns shown positions into a place for the thumb, and pointer input on the bar into goto
 * requests. show_position passes a position to the bookmark marks and then to update_bar, which
 * compares it with the remembered page, may leave a ghost, and then renews position, current and
 * total. Presses and drags meet in drag_to, which fills pending, and goto_pending_page empties it.
 * A jump does not change position here: it posts the command, and the bar catches up at the next
 * show_position. Places on the bar are measured from the bottom, pages from the top.
 */
#include "reading/controls/navbar.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/mouse_codes.h"
#include "reading/bookmarks/bookmark_list.h"
#include "shell/frames/fader.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vqm::frame {

namespace {

namespace mouse = bat::bc::mouse;

// Heights start at 0 until composed_height fills them in, so a value near zero means not measured
// yet. The callers use this test before they divide by a height.
bool is_zero_(float v) {
    return std::fabs(v) <= FLT_EPSILON;
}

// A request for the goto-bookmark command: the value "position" holds one
// stored position.
hicl::item_pointer goto_request_(const doc::locator::position& p) {
    auto request = std::make_shared<hicl::item>();
    hicl::item::value list;
    list.content =
        std::make_shared<hicl::collection>(hicl::collection{doc::locator::position::make_item(p)});
    request->values["position"] = std::move(list);
    return request;
}

// A null callback empties the slot, which is how a box is cut off from the bar. A null box is
// passed over.
void set_mouse_(const jj::xml::layout_pointer& box, pui::mouse_callback callback) {
    if (box)
        std::get<bat::node_state::mouse_slot>(box->tag.callbacks) = std::move(callback);
}

} // namespace

// The node is found by its tag id, so one without an id is turned down. height is written only on
// success, which lets a caller start it at 0 and test the value instead of the result.
bool composed_height(const jj::xml::layout_pointer& node, float& height) {
    const bc::root_layer_record root = current_root_layer();
    if (!root.valid || !node || node->tag.id.empty())
        return false;
    const pui::element* e = pui::find_element(pui::element_of(root.root_box), node->tag.id);
    if (!e)
        return false;
    height = pui::get_world_params(root.root_box, e).height;
    return true;
}

// ---- thumb ----

thumb::thumb(tb::aqueue& parent, bat::update_callback updater, std::function<void()> click,
             jj::xml::layout_pointer box, navbar* owner)
    : button(parent, std::move(updater), std::move(click), false, std::move(box)), bar(owner) {}

void thumb::on_mouse(const pui::mouse_event& event) {
    button::on_mouse(event);
}

// ---- ghost ----

ghost::ghost(const position_type& p, tb::aqueue& parent, bat::update_callback updater,
             const std::string& frame_name, const navbar_init& record, float fraction,
             std::int32_t page_number, jj::xml::layout_pointer parent_box, std::function<void()> go,
             std::function<void()> remove)
    : active(nullptr, "nav_ghost", parent, std::move(updater), frame_name, record.model,
             std::move(parent_box)),
      goto_here(std::move(go)), remove_me(std::move(remove)), position(p), page(page_number),
      created(std::time(nullptr)) {
    refresh(false);
    set_mouse_(element, bat::uiproxy::relay_mouse_event(
                            queue_reference(), [this](const pui::mouse_event& e) { on_mouse(e); }));
    // Posted because placing needs composed heights, and the element has only just been built.
    queue.post([this, fraction] { place(fraction); });
}

ghost::~ghost() {
    // The fade was given remove_me to run at its end, so it is released before the callbacks are
    // cleared.
    fader.reset();
    goto_here = nullptr;
    remove_me = nullptr;
}

void ghost::on_mouse(const pui::mouse_event& event) {
    if (event.button == mouse::left_button && mouse::is_press(event.action) && goto_here)
        queue.post(goto_here);
}

// The ghost travels over the bar's height less its own, so it stays inside the bar at either end.
// With h 30, a bar of 300 and fraction 0.5, y is 0.9 * 0.5 = 0.45.
void ghost::place(float fraction) {
    float h = 0.f, bar_height = 0.f;
    if (!composed_height(element, h) || !composed_height(owner, bar_height) || is_zero_(bar_height))
        return;
    const float y = (1.f - h / bar_height) * fraction;
    // Both corners must have a y, although only the bottom-left one is written.
    if (!bat::bc::find_corner_coord("top-right", "y", element))
        return;
    const auto bottom = bat::bc::find_corner_coord("bottom-left", "y", element);
    if (!bottom)
        return;
    set_coord_text(bottom, float_to_string(y));
    bat::bc::set_visible(true, element);
    refresh(false);
    // The fade begins once the ghost has been placed and shown. Its end runs remove_me, which
    // reaches remove_ghost through the bar's queue.
    fade(30000, 150, 0.8f, remove_me, 0.2f);
}

// ---- navbar ----

navbar::navbar(tb::aqueue& parent, bat::update_callback updater, const std::string& frame_name,
               const init& r, jj::xml::layout_pointer parent_box)
    : active(nullptr, "navbar", parent, std::move(updater), frame_name, r.model,
             std::move(parent_box)),
      record(r), book(r.document) {
    // A bar without a book is still built; show_position then returns at once and is_bookmarked
    // answers false.
    if (!book)
        log_error_line("vqm::frame::navbar::navbar", product_prefix);
    log_info_line("vqm::frame::navbar::navbar", product_prefix);
}

navbar::~navbar() {
    log_info_line("vqm::frame::navbar::~navbar", product_prefix);
    // These handlers captured this, so they are taken off the boxes before the bar's own parts go.
    for (const char* id : {"range", "top_bar"})
        if (const auto box = bat::bc::find_box(element, id))
            set_mouse_(box, nullptr);
    ghosts.clear();
    thumb.reset();
    position.reset();
}

void navbar::show_position(const position_type& p) {
    if (!book)
        return;
    // The marks are made at the first position shown and found by their child name afterwards.
    // Without bmlist the function returns before update_bar, so the thumb is not set up either.
    auto* marks = find_optional_child<bookmark_list>("bookmark_list");
    if (!marks) {
        const auto box = bat::bc::find_box(element, "bmlist");
        if (!box)
            return;
        bookmark_list::init marks_record;
        marks_record.controller = record.controller;
        marks_record.document = book;
        marks_record.model = model;
        marks_record.goto_bookmark = record.goto_bookmark;
        auto made =
            std::make_shared<bookmark_list>(queue, on_update, "bookmark_list", marks_record, box);
        marks = made.get();
        children["bookmark_list"] = std::move(made);
    }
    marks->show_position(p);
    update_bar(p);
}

// The order of steps matters: the ghost is decided on while position, current and total still
// describe the place being left, and only then are they overwritten. The thumb and its handlers
// are set up on the first call that finds their boxes.
void navbar::update_bar(const position_type& p) {
    const auto range = bat::bc::find_box(element, "range");
    if (!range)
        return;
    if (!thumb) {
        const auto thumb_box = bat::bc::find_box(range, "thumb");
        if (!thumb_box)
            return;
        thumb = std::make_unique<frame::thumb>(queue, on_update, nullptr, thumb_box, this);
        set_mouse_(range, bat::uiproxy::relay_mouse_event(
                              queue_reference(),
                              [this](const pui::mouse_event& e) { on_mouse(e, false); }));
        bat::bc::set_visible(true, range);
        // This may leave the height at 0 when the thumb is not composed yet; measure_thumb_ tries
        // again later.
        composed_height(thumb_box, thumb_height);
        if (const auto top = bat::bc::find_box(element, "top_bar"))
            set_mouse_(top, bat::uiproxy::relay_mouse_event(
                                queue_reference(),
                                [this](const pui::mouse_event& e) { on_mouse(e, true); }));
    }
    if (!pos_box)
        pos_box = bat::bc::find_box(range, "pos");
    if (!pos_box)
        return;
    const doc::locator* pages = book ? book->locator.get() : nullptr;
    const std::int32_t page = pages ? pages->get_page_number(p) : -1;

    // The first position shown has no place to leave. Ghosts keep a page and a fraction that hold
    // for one volume, so a change of volume drops them.
    if (position) {
        if (p.volume != position->volume) {
            drop_ghosts_();
        } else if (thumb->state != bat::bc::button::down && page != current) {
            // Leaves a ghost after a move of more than one spread, or when there is none yet. With
            // step 2, going from page 10 to 12 is an ordinary turn, while 10 to 13 is a jump.
            bool leave = std::abs(page - current) > record.step || ghosts.empty();
            if (!leave) {
                // Newest first, so front() is the youngest ghost. It exists, because an empty list
                // has already set leave.
                std::sort(ghosts.begin(), ghosts.end(),
                          [](const auto& a, const auto& b) { return a->created > b->created; });
                leave = std::time(nullptr) - ghosts.front()->created > ghost_age_s;
            }
            if (leave && !is_bookmarked(*position))
                leave_ghost();
        }
    }
    current = page;
    position = std::make_unique<position_type>(p);

    std::int32_t used = 0;
    total = pages ? pages->get_page_count(p.style, p.volume, &used) : -1;
    // used receives the volume the count was made for. A count for another volume is treated like
    // no count.
    if (total != -1 && used == p.volume) {
        set_mouse_(range, bat::uiproxy::relay_mouse_event(
                              queue_reference(),
                              [this](const pui::mouse_event& e) { on_mouse(e, false); }));
        if (!bat::bc::is_visible(thumb->node))
            thumb->set_visible(true);
        // A bar not yet composed (the first page of a spread) has no height:
        // the thumb is placed once the current work has composed it.
        if (!update_thumb())
            queue.post([this] { update_thumb(); });
    } else {
        // Without a matching count the track takes no presses, but the top bar keeps its handler,
        // and a press there asks for the count.
        set_mouse_(range, nullptr);
        if (bat::bc::is_visible(thumb->node))
            thumb->set_visible(false);
    }
}

// Works on a copy, since next_page moves the position it is given. With step 2 it tries p and the
// page after it, and the end of the book ends the search early.
bool navbar::is_bookmarked(const position_type& p) const {
    if (!book || !book->locator)
        return false;
    position_type copy = p;
    for (std::int32_t i = 0; i < record.step; ++i) {
        if (book->find_bookmark(*position_type::make_item(copy)))
            return true;
        if (!book->locator->next_page(copy))
            return false;
    }
    return false;
}

// True also covers having nothing to place, so update_bar posts no second try. A thumb held down
// is left alone, because drag_to is placing it.
bool navbar::update_thumb() {
    if (total == 0 || total == -1 || !thumb || thumb->state == bat::bc::button::down)
        return true;
    // A count that went stale (the position past its end) puts the thumb at
    // the end, not below the bar.
    if (current > total)
        current = total;
    return place_thumb(static_cast<float>(current) / static_cast<float>(total));
}

void navbar::measure_thumb_() {
    // Read once the thumb has been composed.
    if (thumb && is_zero_(thumb_height))
        composed_height(thumb->node, thumb_height);
}

// Example: v 0.25 with a bar of 300 and a thumb of 30 gives 0.75 from the bottom, and y = 0.9 *
// 0.75 = 0.675.
bool navbar::place_thumb(float v) {
    const float from_bottom = 1.f - v;
    float bar_height = 0.f;
    composed_height(element, bar_height);
    if (is_zero_(bar_height))
        return false;
    measure_thumb_();
    const float y = (1.f - thumb_height / bar_height) * from_bottom;
    const auto coord = bat::bc::find_corner_coord("bottom-left", "y", pos_box);
    // Trying again would not supply a missing coordinate, so this does not count as a lack of
    // height.
    if (!coord)
        return true;
    set_coord_text(coord, float_to_string(y));
    refresh(false);
    return true;
}

// The two sources share the work: a press on the track jumps at once, while the top bar starts,
// follows and ends a drag. During a drag the track is ignored.
void navbar::on_mouse(const pui::mouse_event& e, bool from_top_bar) {
    if (!thumb)
        return;
    if (!from_top_bar) {
        if (e.button != mouse::left_button || dragging)
            return;
        if (mouse::is_press(e.action))
            drag_to(e, false);
        return;
    }
    if (e.action == mouse::act_move && thumb->state == bat::bc::button::down) {
        // The threshold below divides by total.
        if (total == 0)
            return;
        if (dragging) {
            drag_to(e, true);
        } else if (std::fabs(press_y - e.local_y) > 1.f / (2.f * static_cast<float>(total))) {
            // The ghost is left as the drag starts, since update_bar leaves none while the thumb
            // is held down. It is posted ahead of the jumps of later moves, so position is still
            // the page where the drag began.
            if (position)
                queue.post([this] { leave_ghost(); });
            dragging = true;
        }
        return;
    }
    if (!dragging) {
        if (e.button == mouse::left_button && e.action == mouse::act_down) {
            // The thumb is visible only with a count for the shown volume, so its visibility is
            // part of the test.
            const bool counted =
                total != 0 && total != -1 && current != -1 && bat::bc::is_visible(thumb->node);
            if (!counted && record.ask_count_pages)
                queue.post(record.ask_count_pages);
            press_y = e.local_y;
        }
        return;
    }
    if (e.button == mouse::left_button && e.action == mouse::act_up)
        dragging = false;
}

void navbar::drag_to(const pui::mouse_event& e, bool delayed) {
    if (!position)
        return;
    measure_thumb_();
    const float h = e.world.height - thumb_height;
    if (is_zero_(h) || h < 0.f)
        return;
    // Half the thumb is taken off so that its middle follows the pointer. With a height of 300, a
    // thumb of 30 and local_y 82.5, f is 67.5 / 270 = 0.25; for 100 pages that is 75 + 0.5, cut to
    // page 75.
    const float f = std::clamp((e.local_y - thumb_height * 0.5f) / h, 0.f, 1.f);
    place_thumb(1.f - f);
    // Pages start at 1. At the very top f is 1 and the sum is 0.5, which is cut to 0 and raised to
    // 1.
    const auto page = std::max(
        static_cast<std::int32_t>(static_cast<float>(total) * (1.f - f) + 0.5f), std::int32_t(1));
    if (page == current)
        return;
    pending.push_back(page);
    if (delayed)
        queue.post_delayed(
            tb::aqueue::delayed_call{pending_delay_ms, [this] { goto_pending_page(); }, {}});
    else
        goto_pending_page();
}

void navbar::goto_pending_page() {
    if (pending.empty() || !position || !book || !book->locator)
        return;
    // Several delayed calls can be waiting during a drag. The first takes the newest page and
    // empties the list; the others then return at the check above unless a new page has come in.
    const std::int32_t n = pending.back();
    pending.clear();
    const doc::locator& pages = *book->locator;
    position_type p = *position;
    if (!pages.set_page_number(n, p)) {
        // The page cannot be set directly: walk to it page by page.
        p = *position;
        // d is the signed distance left: from page 9 to 12 it is 3, and three next_page steps
        // bring it to 0. A step that fails gives up the jump, and most_steps bounds the walk.
        std::int32_t d = n - current;
        for (int steps = 0; d != 0 && steps < most_steps; ++steps) {
            if (d < 0 ? !pages.prev_page(p) : !pages.next_page(p))
                return;
            d += d < 0 ? 1 : -1;
        }
    }
    if (p == *position)
        return;
    post_goto_(p);
}

void navbar::post_goto_(const position_type& p) {
    if (!record.goto_bookmark)
        return;
    // The command and the request are captured by value, so the posted call does not reach back
    // into the bar.
    queue.post([command = record.goto_bookmark, request = goto_request_(p)] { command(request); });
}

void navbar::leave_ghost() {
    if (total == 0 || total == -1 || !position || current == -1)
        return;
    // Makes room for one more: five ghosts are sorted newest first and cut to four, so the oldest
    // goes.
    if (ghosts.size() >= most_ghosts - 1) {
        std::sort(ghosts.begin(), ghosts.end(),
                  [](const auto& a, const auto& b) { return a->created > b->created; });
        ghosts.resize(most_ghosts - 1);
    }
    // A ghost already at this position is replaced, so one place does not gather several and its
    // fade starts anew.
    const auto same = std::find_if(ghosts.begin(), ghosts.end(),
                                   [this](const auto& g) { return g->position == *position; });
    if (same != ghosts.end())
        ghosts.erase(same);
    const std::string ghost_name = new_unique_id() + "_gh";
    // Turns a page counted from the top into a place from the bottom: page 25 of 100 gives 0.75.
    const float fraction = 1.f - static_cast<float>(current) / static_cast<float>(total);
    const auto ghost_bar = bat::bc::find_box(element, "ghost_bar");
    if (!ghost_bar)
        return;
    // The ghost's callbacks come back through the bar's queue, so that a
    // ghost is never removed inside its own work.
    auto g = std::make_shared<ghost>(
        *position, queue, on_update, ghost_name, record, fraction, current, ghost_bar,
        [this, ghost_name] { queue.post([this, ghost_name] { goto_ghost(ghost_name); }); },
        [this, ghost_name] { queue.post([this, ghost_name] { remove_ghost(ghost_name); }); });
    ghosts.push_back(std::move(g));
    refresh(false);
}

void navbar::remove_ghost(const std::string& ghost_name) {
    const auto it = std::find_if(ghosts.begin(), ghosts.end(),
                                 [&ghost_name](const auto& g) { return g->name == ghost_name; });
    // A press and the end of the fade may both have been posted for one ghost; the later one finds
    // it gone and does nothing.
    if (it == ghosts.end())
        return;
    ghosts.erase(it);
    refresh(false);
}

void navbar::goto_ghost(const std::string& ghost_name) {
    const auto it = std::find_if(ghosts.begin(), ghosts.end(),
                                 [&ghost_name](const auto& g) { return g->name == ghost_name; });
    if (it == ghosts.end())
        return;
    // The request is built from the ghost's position here, before the ghost that owns it is
    // erased.
    post_goto_((*it)->position);
    remove_ghost(ghost_name);
}

void navbar::drop_ghosts_() {
    if (ghosts.empty())
        return;
    ghosts.clear();
    refresh(false);
}

} // namespace vqm::frame
