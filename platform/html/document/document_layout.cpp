// A document's layout: the engine's layout and the rounds after it that fit
// floats, pictures, words and grown blocks to the page; justified lines
// spread; the styles the engine leaves out; the scale and the scroll.
#include "platform/html/common/work_times.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/layout/book_styles.h"
#include "platform/html/layout/picture_fit.h"
#include "platform/html/layout/text_overflow.h"
#include "platform/html/text/bidi_lines.h"
#include "platform/html/text/line_breaks.h"

#include <algorithm>
#include <functional>

namespace platform::html {

int document_impl::shown_zoom() const {
    if (fixed_width > 0 && fixed_height > 0 && view_width > 0 && view_height > 0)
        return std::clamp(std::min(static_cast<int>(view_width * 100LL / fixed_width),
                                   static_cast<int>(view_height * 100LL / fixed_height)),
                          1, 1000);
    return zoom;
}

int document_impl::layout_css_width() const {
    const int shown = shown_zoom();
    return shown > 0 ? view_width * 100 / shown : view_width;
}
int document_impl::view_css_width() const {
    return layout_css_width();
}
int document_impl::view_css_height() const {
    const int shown = shown_zoom();
    return shown > 0 ? view_height * 100 / shown : view_height;
}

void document_impl::ensure_lines() {
    if (!doc)
        return;
    int width = layout_css_width();
    if (!layout_dirty && width == layout_width)
        return;
    const work_timer timed(work_kind::layout);
    container.viewport_width = width;
    container.viewport_height = view_css_height();
    pictures.restore();
    floats.restore();
    blocks.restore();
    if (container.has_pictures())
        pictures.resolve_percent_heights(doc->root(), view_css_height());
    const int room = std::max(1, width);
    // Words cut and lines wrapped to fit the page at another width are laid
    // out whole again, so that they fit this one as if never cut.
    if (fitted_width >= 0 && room != fitted_width && unfit_page(doc->root()))
        chains = find_word_chains(doc->root());
    // The engine places a block by the top margin that it collapsed with
    // its first child's when it last laid the block out (it collapses them
    // only once the child is laid out): a page's first layout is made twice,
    // so that nested blocks (a paragraph in a list item) stand where every
    // later layout puts them.
    if (layout_width < 0)
        doc->render(room);
    render_keeping_chains(*doc, room, chains);
    // A right float at the page's edge grows to hold its words before any
    // word is cut there.
    if (floats.fit(doc->root(), room))
        render_keeping_chains(*doc, room, chains);
    // Pictures too wide for the page's text area (or in a table too wide
    // for it) are made to fit before a word is cut for them: a picture in
    // such a table shrinks with its column, which narrows the table.
    for (int round = 0; round < fitting_layouts && container.has_pictures() &&
                        pictures.fit(doc->root(), room, view_css_height());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // What was cut or wrapped is looked at again after the next layout: a
    // piece laid out beside a float can still pass the edge.
    for (int round = 0; round < fitting_layouts && fit_page(doc->root(), room); ++round) {
        // The words cut are new elements: the chains are found again.
        chains = find_word_chains(doc->root());
        render_keeping_chains(*doc, room, chains);
    }
    fitted_width = room;
    for (int round = 0; round < fitting_layouts && container.has_pictures() &&
                        pictures.fit(doc->root(), room, view_css_height());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // Last, once the lines are as wide as they will be: a block whose height
    // the page fixes grows to hold what it holds, so that nothing after it
    // is drawn over its lines. A page of fixed layout keeps every box where
    // its design puts it: it is shown whole at its own size, with no room
    // below to grow into.
    for (int round = 0; fixed_width <= 0 && round < growing_layouts && blocks.fit(doc->root());
         ++round)
        render_keeping_chains(*doc, room, chains);
    // A page of one picture alone sits in the middle of the page.
    if (container.has_pictures())
        if (const int down = picture_page_offset(doc->root(), view_css_height()))
            doc->root()->get_position().y += down;
    // A page to be shown has its pictures decoded at the sizes now laid out.
    if (container.decode_ahead && container.has_pictures())
        container.decode_pictures_ahead(doc->root(), shown_zoom() / 100.0);
    justified = false;
    layout_width = width;
    layout_dirty = false;
    text_model_dirty = true;
    painted_dirty = true;
}

void document_impl::ensure_layout() {
    ensure_lines();
    if (!doc || justified)
        return;
    const work_timer timed(work_kind::layout);
    justify_();
    if (bidi)
        order_lines(doc->root(), container.rtl_words);
    mark_ellipses(doc->root(), container);
    justified = true;
    text_model_dirty = true;
}

void document_impl::apply_styles_(bool loaded) {
    if (!doc)
        return;
    // Directions first: a right-to-left block's alignment is set before its
    // lines are laid out.
    bidi = container.wants_directions && (prepare_directions(doc->root()) || page_has_rtl);
    if (bidi && loaded)
        split_level_runs(doc->root());
    apply_font_variants(doc->root(), container, container.book_styles);
    make_inline_pictures_atomic(doc->root());
    // Last: an element whose style was read again above has the engine's
    // one picture again.
    container.background_layers.apply(doc->root());
}

void document_impl::ensure_text_model() {
    ensure_layout();
    if (!text_model_dirty)
        return;
    build_text_model_();
    text_model_dirty = false;
}

void document_impl::clamp_scroll() {
    ensure_lines();
    int max_x = doc ? std::max(0, doc->width() - view_css_width()) : 0;
    int max_y = doc ? std::max(0, doc->height() - view_css_height()) : 0;
    scroll_x = std::clamp(scroll_x, 0, max_x);
    scroll_y = std::clamp(scroll_y, 0, max_y);
}

void document_impl::invalidate() {
    if (owner && owner->on_invalidate)
        owner->on_invalidate();
}

// Spreads the free space of every full line of a justified block over its
// blanks. The engine leaves such lines ragged; this runs after each layout.
void document_impl::justify_() {
    std::function<void(const litehtml::element::ptr&)> walk =
        [&](const litehtml::element::ptr& el) {
            auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
            if (!tag)
                return;
            auto& boxes = tag_access::boxes(*tag);
            if (tag_access::align(*tag) == litehtml::text_align_justify && !boxes.empty()) {
                size_t last_line = boxes.size();
                for (size_t i = boxes.size(); i-- > 0;)
                    if (boxes[i]->get_type() == litehtml::box_line) {
                        last_line = i;
                        break;
                    }
                for (size_t i = 0; i < boxes.size(); ++i) {
                    auto& box = boxes[i];
                    if (box->get_type() != litehtml::box_line || i == last_line)
                        continue;
                    litehtml::elements_vector items;
                    box->get_elements(items);
                    // a line ended by a forced break keeps its alignment
                    bool forced = false;
                    for (auto& it : items)
                        if (it->is_break() && !it->is_white_space())
                            forced = true;
                    if (i + 1 < boxes.size() && boxes[i + 1]->get_type() == litehtml::box_block) {
                        litehtml::elements_vector next;
                        boxes[i + 1]->get_elements(next);
                        for (auto& n : next)
                            if (n->is_break() && !n->is_white_space())
                                forced = true;
                    }
                    if (forced)
                        continue;
                    // drop trailing blanks, then count the blanks between words
                    size_t end = items.size();
                    while (end > 0 && (items[end - 1]->is_white_space() || items[end - 1]->skip()))
                        --end;
                    if (end == 0)
                        continue;
                    int right = items[end - 1]->get_position().right() +
                                items[end - 1]->content_margins_right();
                    int gaps = 0;
                    for (size_t k = 0; k < end; ++k)
                        if (items[k]->is_white_space() && !items[k]->skip())
                            ++gaps;
                    int extra = box_access::right_limit(*box) - right;
                    if (gaps == 0 || extra <= 0)
                        continue;
                    int seen = 0, shift = 0;
                    for (size_t k = 0; k < end; ++k) {
                        auto& pos = items[k]->get_position();
                        pos.x += shift;
                        if (items[k]->is_white_space() && !items[k]->skip()) {
                            int add = extra * (seen + 1) / gaps - extra * seen / gaps;
                            ++seen;
                            pos.width += add;
                            shift += add;
                        }
                    }
                }
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                walk(el->get_child(static_cast<int>(i)));
        };
    if (doc)
        walk(doc->root());
}

} // namespace platform::html
