/*
 * Places a mark for each bookmark along a vertical list and jumps to the bookmark whose mark is
 * pressed. show_position is the way in: it runs update_marks at once or, before the list is
 * composed, through the queue. update_marks stores the position and the page and chapter totals
 * first, because mark_fraction works from them, then drops marks whose bookmark is gone and hands
 * the rest to place_mark. Each mark moves itself in a task on its own queue, with the list's
 * measurements copied into that task.
 */
#include "reading/bookmarks/bookmark_list.h"

#include "core/log/log.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/root_layer.h"
#include "layout/controls/mouse_codes.h"
#include "shell/controller/central.h"
#include "windowing/boxes/box_tree.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>

namespace vqm::frame {

namespace {

// The world parameters of the composed element `id`; false without a root
// layer or such an element.
bool measure_(const std::string& id, pui::world_params& out) {
    // On failure `out` is left untouched, so a caller that ignores the result keeps its earlier
    // values.
    if (id.empty())
        return false;
    const auto layer = current_root_layer();
    if (!layer.valid)
        return false;
    const pui::element* e = pui::find_element(pui::element_of(layer.root_box), id);
    if (!e)
        return false;
    out = pui::get_world_params(layer.root_box, e);
    return true;
}

} // namespace

// ---- The list ----

bookmark_list::bookmark_list(tb::aqueue& parent, bat::update_callback updater,
                             const std::string& frame_name, const init& r,
                             jj::xml::layout_pointer parent_box)
    : active(nullptr, definition_id, parent, std::move(updater), frame_name, r.model,
             std::move(parent_box)),
      record(r), book(r.document.get()) {
    // `book` is a plain pointer into the document, which the shared pointer in `record` keeps
    // alive. A null book is only logged here; update_marks then returns before using it.
    log_info_line("vqm::frame::bookmark_list::bookmark_list", product_prefix);
    if (!book)
        log_error_line("vqm::frame::bookmark_list::bookmark_list", product_prefix);
}

bookmark_list::~bookmark_list() {
    log_info_line("vqm::frame::bookmark_list::~bookmark_list", product_prefix);
    position.reset();
}

void bookmark_list::show_position(const position_type& p) {
    if (!element->tag.id.empty()) {
        update_marks(p);
        return;
    }
    // Not composed yet: the marks are placed once the list has a place.
    refresh(false);
    // The position is captured by value, since the caller's reference may be gone when the task
    // runs.
    queue.post([this, p] { update_marks(p); });
}

void bookmark_list::update_marks(const position_type& p) {
    if (!book)
        return;
    // Must run before `position` is overwritten, as it compares the old style and volume with the
    // new. Marks made for another page layout are all dropped and built afresh.
    if (position && (position->style != p.style || position->volume != p.volume))
        children.clear();
    position = std::make_unique<position_type>(p);
    // A total of -1 means that no page count is known and sends mark_fraction to its chapter rule.
    total = book->locator ? book->locator->get_page_count(p.style, p.volume) : -1;
    linear_items = static_cast<std::int32_t>(
        std::count_if(book->package.spine.begin(), book->package.spine.end(),
                      [](const doc::package::itemref& r) { return r.linear; }));
    std::set<std::string> keys;
    for (const auto& item : book->bookmarks)
        keys.insert(item->id);
    // Names are collected first because removing a child while walking `children` would invalidate
    // the loop's iterator.
    std::vector<std::string> gone;
    for (const auto& child : children)
        if (!keys.count(child.first))
            gone.push_back(child.first);
    for (const auto& child_name : gone)
        remove_child(child_name);
    measure_(element->tag.id, list_params);
    for (const auto& item : book->bookmarks)
        place_mark(item);
    refresh(false);
}

float bookmark_list::mark_fraction(const hicl::item& item) const {
    const auto held = item.values.find("position");
    const auto list = held != item.values.end() ? held->second.nested() : nullptr;
    // A negative result tells place_mark to skip the bookmark; results from the rules below lie in
    // 0..1.
    if (!list || list->empty() || !position)
        return -1.f;
    // A bookmark can hold several positions. The one nearest to the current volume is taken and
    // converted to the current style and volume, so that its page can be compared with `total`.
    position_type q = position_type::select_nearest(*list, position->volume);
    position_type::rescale(q, position->style, position->volume);
    float fraction = 0.f;
    if (total != -1) {
        const std::int32_t page = book->locator ? book->locator->get_page_number(q) : -1;
        // Page 50 of 200 gives 1 - 0.25 = 0.75, three quarters of the way up. An unknown page or a
        // total of 0 leaves the fraction at 0, the bottom.
        if (page != -1 && total > 0)
            fraction =
                std::clamp(1.f - static_cast<float>(page) / static_cast<float>(total), 0.f, 1.f);
    } else if (linear_items != 0) {
        // Linear spine entries are counted from 1 up to the bookmark's chapter. With four of them,
        // the first gives 0.75, the second 0.5 and the last 0. A chapter that is not among them
        // counts as the last.
        std::int32_t k = 0;
        bool found = false;
        for (const auto& entry : book->package.spine) {
            if (!entry.linear)
                continue;
            ++k;
            if (entry.idref == q.item_id) {
                found = true;
                break;
            }
        }
        if (!found)
            k = linear_items;
        fraction =
            std::clamp(1.f - static_cast<float>(k) / static_cast<float>(linear_items), 0.f, 1.f);
    }
    return fraction;
}

void bookmark_list::place_mark(const hicl::item_pointer& item) {
    const float fraction = mark_fraction(*item);
    if (fraction < 0.f)
        return;
    // A mark that exists is reused and only moved, so its cached layout nodes survive a page turn.
    auto* existing = find_optional_child<mark>(item->id);
    if (!existing) {
        try {
            auto made = std::make_shared<mark>(queue, on_update, item->id, record, model, element);
            existing = made.get();
            children[item->id] = made;
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::bookmark_list::place_mark: ") + e.what(),
                           product_prefix);
            return;
        }
    }
    existing->place(item, fraction, list_params);
}

// ---- A mark ----

bookmark_list::mark::mark(tb::aqueue& parent, bat::update_callback updater,
                          const std::string& frame_name, const init& r,
                          jj::xml::layout_pointer layout, jj::xml::layout_pointer parent_box)
    : active(nullptr, mark_definition, parent, std::move(updater), frame_name, std::move(layout),
             std::move(parent_box)),
      record(r) {
    // The relay is given the mark's queue for delivering mouse events to on_mouse.
    std::get<bat::node_state::mouse_slot>(element->tag.callbacks) = bat::uiproxy::relay_mouse_event(
        queue_reference(), [this](const pui::mouse_event& e) { on_mouse(e); });
}

bookmark_list::mark::~mark() {
    // The callback captures this mark, so it must not stay in the element after the mark is gone.
    std::get<bat::node_state::mouse_slot>(element->tag.callbacks) = nullptr;
}

void bookmark_list::mark::on_mouse(const pui::mouse_event& event) {
    if (event.button != bat::bc::mouse::left_button || !bat::bc::mouse::is_press(event.action))
        return;
    // The task owns copies of the handler and the item, so it reads nothing from the mark when it
    // runs.
    if (record.goto_bookmark && item)
        queue.post([go = record.goto_bookmark, target = item] { go(target); });
}

void bookmark_list::mark::place(const hicl::item_pointer& target, float fraction,
                                const pui::world_params& list) {
    queue.post([this, target, fraction, list] { do_place(target, fraction, list); });
}

bool bookmark_list::mark::do_place(const hicl::item_pointer& target, float fraction,
                                   const pui::world_params& list) {
    item = target;
    const auto colour = item ? item->values.find("bkg_color") : hicl::item::values_type::iterator{};
    // Without an item `colour` is a blank iterator that must not be compared; testing `item` first
    // prevents that.
    const std::string colour_text =
        item && colour != item->values.end() ? hicl::item::value::text(colour->second) : "";
    if (!top_right_y)
        top_right_y = bat::bc::find_corner_coord("top-right", "y", element);
    if (!top_right_y)
        return false;
    const float list_height = list.height;
    // The height is a divisor below, and it is still zero if the list was never measured.
    if (std::fabs(list_height) <= FLT_EPSILON)
        return false;
    pui::world_params own;
    if (!measure_(element->tag.id, own))
        return false;
    // The mark's own share of the height is taken off so that its top edge stays inside the list.
    // For a list 400 high and a mark 20 high, fraction 0.5 gives 0.95 * 0.5 = 0.475, and fraction
    // 1 gives 0.95.
    const float y = (1.f - own.height / list_height) * fraction;
    if (!bottom_left_y)
        bottom_left_y = bat::bc::find_corner_coord("bottom-left", "y", element);
    if (!bottom_left_y)
        return false;
    set_coord_text(bottom_left_y, float_to_string(y));
    if (!label_box)
        label_box = bat::bc::find_box(element, "label");
    // Only a colour attribute that the skin already has is overwritten; none is added. A bookmark
    // without a colour leaves the label as it was.
    if (label_box && !colour_text.empty())
        if (auto* start = std::get_if<jj::xml::event::start_element>(&label_box->node))
            for (auto& attribute : start->attributes)
                if (attribute.name == "color")
                    attribute.value = colour_text;
    // Reached only once the coordinate is written, so a mark that could not be placed is not made
    // visible here.
    bat::bc::set_visible(true, element);
    refresh(false);
    return true;
}

} // namespace vqm::frame
