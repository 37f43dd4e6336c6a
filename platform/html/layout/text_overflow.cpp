#include "platform/html/layout/text_overflow.h"

#include "platform/html/common/element_access.h"
#include "platform/html/layout/page_container.h"
#include "platform/html/text/bidi_lines.h"

#include <fribidi.h>
#include <glib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace platform::html {
namespace {

const char* const ellipsis = "\u2026";

// A word of a cut box, where the last layout (and the line ordering) put it.
struct word {
    litehtml::element* el = nullptr;
    const char* text = nullptr;
    int left = 0, right = 0; // document pixels
};

// The words of a cut box in the order of the source, by the line they are
// on (a box that wraps has more than one).
void gather_(const litehtml::element::ptr& el,
             std::map<const litehtml::box*, std::vector<word>>& lines,
             std::vector<const litehtml::box*>& order) {
    if (!el || el->skip() || el->get_display() == litehtml::display_none)
        return;
    if (is_text_element(*el)) {
        const char* text = text_draw_buffer(*el);
        if (!text || el->is_white_space())
            return;
        const litehtml::position p = el->get_placement();
        const litehtml::box* box = element_box(*el);
        auto& line = lines[box];
        if (line.empty())
            order.push_back(box);
        line.push_back(word{el.get(), text, p.left(), p.right()});
        return;
    }
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        gather_(el->get_child(static_cast<int>(i)), lines, order);
}

// The direction a box's text states: +1 right to left, -1 left to right,
// 0 none (its first strong character decides). The nearest `dir`
// attribute or `direction` property holds; else a right-to-left language.
int stated_direction_(const litehtml::element::ptr& box) {
    for (auto el = box; el; el = el->parent()) {
        std::string dir = lower_case(el->get_attr("dir"));
        if (dir.empty())
            dir = lower_case(el->get_style_property("direction", false, nullptr));
        if (dir == "rtl")
            return 1;
        if (dir == "ltr")
            return -1;
        if (dir == "auto")
            return 0;
    }
    for (auto el = box; el; el = el->parent()) {
        const char* lang = el->get_attr("lang");
        if (!lang)
            lang = el->get_attr("xml:lang");
        if (lang && *lang)
            return is_rtl_language(lang) ? 1 : 0;
    }
    return 0;
}

bool first_strong_is_rtl_(const std::vector<word>& line) {
    for (const word& w : line)
        for (const char* p = w.text; *p; p = g_utf8_next_char(p)) {
            const FriBidiCharType t = fribidi_get_bidi_type(g_utf8_get_char(p));
            if (t == FRIBIDI_TYPE_LTR)
                return false;
            if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL)
                return true;
        }
    return false;
}

void move_to_(const word& w, int left) {
    w.el->get_position().x += left - w.left;
}

// Cuts one line that does not fit between `left` and `right`. The words
// are taken in the order they are drawn from the line's start side (the
// right for a right-to-left line, which then ends at the box's right edge
// and runs out past its left one): those that fit are drawn, the first
// that crosses the end side's edge is drawn cut with "…" at that side (the
// ellipsis alone for a word that reads the other way, whose start is not at
// the line's start side), and the rest are not drawn. A word that leaves no
// room for the ellipsis gives way to the one before it.
void cut_line_(std::vector<word> line, bool rtl, int left, int right, page_container& container) {
    if (rtl) {
        int end = line.front().right;
        for (const word& w : line)
            end = std::max(end, w.right);
        for (word& w : line) {
            move_to_(w, w.left + right - end);
            w.left += right - end;
            w.right += right - end;
        }
        std::sort(line.begin(), line.end(),
                  [](const word& a, const word& b) { return a.right > b.right; });
    } else {
        std::sort(line.begin(), line.end(),
                  [](const word& a, const word& b) { return a.left < b.left; });
    }
    size_t crossing = 0;
    while (crossing < line.size() &&
           (rtl ? line[crossing].left >= left : line[crossing].right <= right))
        ++crossing;
    if (crossing == line.size())
        return;
    for (size_t k = crossing + 1; k < line.size(); ++k)
        container.ellipsis_rooms[line[k].text] = 0;
    for (size_t k = crossing + 1; k-- > 0;) {
        const word& w = line[k];
        auto* font = reinterpret_cast<page_font*>(w.el->get_font());
        const int dots = font ? container.text_width_of(ellipsis, font) : 0;
        const int room = rtl ? w.right - left : right - w.left;
        if (!font || room < dots) {
            container.ellipsis_rooms[w.text] = 0;
            continue;
        }
        const bool same_way = (container.rtl_words.count(w.text) > 0) == rtl;
        if (!same_way) {
            container.ellipsis_rooms[w.text] = dots; // "…" alone
            if (rtl)
                move_to_(w, w.right - dots);
        } else {
            container.ellipsis_rooms[w.text] = room;
            if (rtl) // drawn from its left: its cut ends where the word did
                move_to_(w, w.right - container.text_width_of(
                                          container.with_ellipsis(w.text, font, room), font));
        }
        return;
    }
}

void cut_words_(const litehtml::element::ptr& box, page_container& container) {
    const litehtml::position content = box->get_placement();
    std::map<const litehtml::box*, std::vector<word>> lines;
    std::vector<const litehtml::box*> order;
    for (size_t i = 0, n = box->get_children_count(); i < n; ++i)
        gather_(box->get_child(static_cast<int>(i)), lines, order);
    const int stated = stated_direction_(box);
    for (const litehtml::box* b : order) {
        const std::vector<word>& line = lines[b];
        int from = line.front().left, to = line.front().right;
        for (const word& w : line) {
            from = std::min(from, w.left);
            to = std::max(to, w.right);
        }
        if (from >= content.left() && to <= content.right())
            continue;
        const bool rtl = stated == 1 || (stated == 0 && first_strong_is_rtl_(line));
        cut_line_(line, rtl, content.left(), content.right(), container);
    }
}

void mark_(const litehtml::element::ptr& el, page_container& container) {
    if (!el || el->skip() || el->get_display() == litehtml::display_none || is_text_element(*el))
        return;
    if (el->get_overflow() != litehtml::overflow_visible &&
        lower_case(el->get_style_property("text-overflow", false, nullptr)) == "ellipsis") {
        cut_words_(el, container);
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
