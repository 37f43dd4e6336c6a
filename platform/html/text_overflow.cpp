/*
 * Walks the tree for boxes that do not show their overflow and ask for an ellipsis, and records in
 * the container the room left to words that run past the box's right edge. It reads placements, so
 * layout must come first.
 */
#include "platform/html/text_overflow.h"

#include "platform/html/document_impl.h"
#include "platform/html/page_container.h"

namespace platform::html {
namespace {

struct cut_state {
    int right = 0;    // the content box's right edge, document pixels
    bool cut = false; // a word was cut: the rest is not drawn
};

// One state passes by reference through the whole subtree, so a cut inside one inline element also
// empties the words of its later siblings.
void cut_words_(const litehtml::element::ptr& el, cut_state& state, page_container& container) {
    if (!el || el->skip() || el->get_display() == litehtml::display_none)
        return;
    if (is_text_element(*el)) {
        const char* text = text_draw_buffer(*el);
        if (!text || el->is_white_space())
            return;
        const litehtml::position p = el->get_placement();
        if (state.cut) {
            container.ellipsis_rooms[text] = 0;
        } else if (p.right() > state.right) {
            // With the edge at 300, a word spanning 280 to 330 gets 20; one ending exactly at 300
            // gets no entry.
            container.ellipsis_rooms[text] = state.right - p.x;
            state.cut = true;
        }
        return;
    }
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        cut_words_(el->get_child(static_cast<int>(i)), state, container);
}

void mark_(const litehtml::element::ptr& el, page_container& container) {
    if (!el || el->skip() || el->get_display() == litehtml::display_none || is_text_element(*el))
        return;
    if (el->get_overflow() != litehtml::overflow_visible &&
        lower_case(el->get_style_property("text-overflow", false, nullptr)) == "ellipsis") {
        cut_state state;
        state.right = el->get_placement().right();
        for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
            cut_words_(el->get_child(static_cast<int>(i)), state, container);
        // Boxes nested in this one are not marked separately: their words were already measured
        // against this outer edge.
        return;
    }
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        mark_(el->get_child(static_cast<int>(i)), container);
}

} // namespace

void mark_ellipses(const litehtml::element::ptr& root, page_container& container) {
    container.ellipsis_rooms.clear();
    mark_(root, container);
}

} // namespace platform::html
