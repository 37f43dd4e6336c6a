// A document's text model (its runs of text and the stream of element starts
// and ends, built from the layout) and the geometry of its elements: border
// boxes, what lies under a point, links.
#include "platform/html/document/document_impl.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::html {

void document_impl::build_text_model_() {
    runs.clear();
    tokens.clear();
    run_token.clear();
    blank_dropped_ = false;
    hidden_units_ = 0;
    blank_counts_ = false;
    runs.reserve(page_bytes / 6 + 16);
    run_token.reserve(page_bytes / 6 + 16);
    tokens.reserve(page_bytes / 4 + 32);
    if (doc)
        add_to_model_(doc->root(), doc->root().get(), 0, 0);
}

// Adds an element and what it holds to the text model; (x, y) is the
// document position of the parent's content box, to which the engine's
// positions are relative.
namespace {
litehtml::position unite_(const litehtml::position& a, const litehtml::position& b) {
    if (a.width < 0)
        return b;
    if (b.width < 0)
        return a;
    int l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
    int r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return litehtml::position(l, t, r - l, btm - t);
}
} // namespace

// The characters a note counts for a text element, as the page counts
// them: every UTF-16 unit of a word (a character beyond the basic plane is
// two); a blank that is shown one; a blank the layout dropped one where it
// parts two words (a line wraps there), none where it follows another blank
// or begins a block.
int document_impl::text_units_(litehtml::element& text_el, bool shown) {
    if (text_el.is_white_space()) {
        const bool counts = shown || blank_counts_;
        blank_counts_ = false;
        return counts ? 1 : 0;
    }
    if (!shown)
        return 0; // a word the layout left out (replaced by its pieces)
    const int units = utf16_units(text_source(text_el));
    if (units > 0)
        blank_counts_ = true;
    return units;
}

litehtml::position document_impl::add_to_model_(const std::shared_ptr<litehtml::element>& el,
                                                litehtml::element* block, int x, int y) {
    const litehtml::position none(0, 0, -1, -1);
    const litehtml::position& pos = el->get_position();
    if (is_text_element(*el)) {
        const int units = text_units_(*el, !el->skip());
        if (el->skip()) {
            blank_dropped_ = blank_dropped_ || el->is_white_space();
            hidden_units_ += units;
            return none;
        }
        text_run run;
        run.el = el;
        run.dropped_blank_before = blank_dropped_;
        blank_dropped_ = false;
        run.units = units;
        run.space = el->is_white_space();
        if (run.space) {
            auto ws = el->get_white_space();
            if (ws != litehtml::white_space_pre && ws != litehtml::white_space_pre_wrap)
                run.text = " ";
        }
        if (run.text.empty())
            run.text = text_source(*el);
        run.key = text_draw_buffer(*el);
        run.block = block;
        run.chars =
            static_cast<int>(g_utf8_strlen(run.text.data(), static_cast<gssize>(run.text.size())));
        run.box = litehtml::position(x + pos.x, y + pos.y, pos.width, pos.height);
        run_token.push_back(static_cast<int>(tokens.size()));
        tokens.push_back({markup_token::text, el, static_cast<int>(runs.size()), run.box,
                          std::exchange(hidden_units_, 0)});
        litehtml::position box = run.box;
        runs.push_back(std::move(run));
        return box;
    }
    if (el->get_display() == litehtml::display_none)
        return none;
    if (!el->get_tagName() || !*el->get_tagName())
        return none; // comments and the like
    bool is_inline = is_inline_display_(el->get_display());
    int cx = x + pos.x, cy = y + pos.y;
    size_t start = tokens.size();
    litehtml::position border(cx - el->padding_left() - el->border_left(),
                              cy - el->padding_top() - el->border_top(),
                              pos.width + el->padding_left() + el->padding_right() +
                                  el->border_left() + el->border_right(),
                              pos.height + el->padding_top() + el->padding_bottom() +
                                  el->border_top() + el->border_bottom());
    tokens.push_back({markup_token::start, el, -1,
                      is_inline ? litehtml::position(cx, cy, 0, 0) : border,
                      std::exchange(hidden_units_, 0)});
    // A blank dropped at the start or the end of a block parts no words.
    if (!is_inline)
        blank_counts_ = false;
    litehtml::element* inner = is_inline ? block : el.get();
    litehtml::position covered = none;
    if (!control_of(el))
        for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
            covered =
                unite_(covered, add_to_model_(el->get_child(static_cast<int>(i)), inner, cx, cy));
    tokens.push_back({markup_token::end, el, -1, {}, std::exchange(hidden_units_, 0)});
    if (!is_inline)
        blank_counts_ = false;
    // an inline element covers the runs it holds
    if (is_inline && covered.width >= 0)
        tokens[start].box = covered;
    return covered;
}

// ---- geometry ---------------------------------------------------------------

std::shared_ptr<litehtml::element>
document_impl::containing_block(const std::shared_ptr<litehtml::element>& el) const {
    auto p = el->parent();
    while (p && is_inline_display_(p->get_display()))
        p = p->parent();
    return p;
}

litehtml::position document_impl::border_box(const std::shared_ptr<litehtml::element>& el) const {
    if (!el)
        return {};
    if (!is_text_element(*el) && is_inline_display_(el->get_display())) {
        litehtml::position::vector boxes;
        el->get_inline_boxes(boxes);
        auto block = containing_block(el);
        litehtml::position origin = block ? block->get_placement() : litehtml::position();
        if (boxes.empty()) {
            // an empty inline element (such as <a id="x"></a>) sits where the
            // following content starts
            litehtml::position p = el->get_placement();
            return litehtml::position(p.x, p.y, 0, 0);
        }
        int l = boxes[0].left(), t = boxes[0].top(), r = boxes[0].right(), b = boxes[0].bottom();
        for (auto& bx : boxes) {
            l = std::min(l, bx.left());
            t = std::min(t, bx.top());
            r = std::max(r, bx.right());
            b = std::max(b, bx.bottom());
        }
        return litehtml::position(origin.x + l, origin.y + t, r - l, b - t);
    }
    litehtml::position p = el->get_placement();
    if (is_text_element(*el))
        return p;
    return litehtml::position(
        p.x - el->padding_left() - el->border_left(), p.y - el->padding_top() - el->border_top(),
        p.width + el->padding_left() + el->padding_right() + el->border_left() + el->border_right(),
        p.height + el->padding_top() + el->padding_bottom() + el->border_top() +
            el->border_bottom());
}

litehtml::position document_impl::run_box(int run) const {
    return runs[static_cast<size_t>(run)].box;
}

std::shared_ptr<litehtml::element> document_impl::hit_test(int doc_x, int doc_y) {
    if (!doc)
        return nullptr;
    ensure_text_model();
    auto inside = [&](const litehtml::position& p) {
        return doc_x >= p.left() && doc_x < p.right() && doc_y >= p.top() && doc_y < p.bottom();
    };
    // Text runs first: they are the most precise boxes.
    for (const auto& r : runs)
        if (inside(r.box)) {
            auto parent = r.el->parent();
            return parent ? parent : r.el;
        }
    // Otherwise the last element in document order (the deepest) whose box
    // holds the point.
    std::shared_ptr<litehtml::element> best;
    for (const auto& t : tokens)
        if (t.kind == markup_token::start && inside(t.box))
            best = t.el;
    return best ? best : doc->root();
}

element document_impl::wrap(const std::shared_ptr<litehtml::element>& el) {
    element e;
    if (el) {
        e.doc_ = shared_from_this();
        e.el_ = el;
    }
    return e;
}

std::string document_impl::href_of(const std::shared_ptr<litehtml::element>& el) const {
    const char* h = el ? el->get_attr("href") : nullptr;
    return h ? h : "";
}

std::shared_ptr<litehtml::element>
document_impl::link_at(const std::shared_ptr<litehtml::element>& start) const {
    for (auto el = start; el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && (strcasecmp(tag, "a") == 0 || strcasecmp(tag, "area") == 0) &&
            el->get_attr("href"))
            return el;
    }
    return nullptr;
}

} // namespace platform::html
