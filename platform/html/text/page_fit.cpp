// Words and preformatted lines that would pass the page's edge cut there,
// and tables too wide for the page narrowed by cutting their widest words;
// made whole again before a layout at another width.
#include "platform/html/text/line_breaks.h"

#include "platform/html/common/element_access.h"
#include "platform/html/text/engine_words.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform::html {

namespace {

// Where a preformatted line that would pass the page's edge goes on on the
// next line: an empty text that the engine takes for a forced break, as it
// takes the line ends of preformatted text. It is no character of the page:
// the line it ends drops it, and the text model counts nothing for it.
class line_wrap : public litehtml::el_text {
public:
    explicit line_wrap(const std::shared_ptr<litehtml::document>& doc) : el_text("", doc) {}
    bool is_break() const override { return true; }
};

// Whether the book lets a word too long for its line break inside
// (overflow-wrap, or its older name word-wrap, break-word or anywhere; the
// older word-break: break-word).
bool breaks_long_words_(const litehtml::element& el) {
    const std::string wrap = inherited_(el, {"overflow-wrap", "word-wrap"});
    return wrap == "break-word" || wrap == "anywhere" ||
           inherited_(el, {"word-break"}) == "break-word";
}

// The word a word of the engine was cut from, or the word itself.
litehtml::element::ptr whole_of_(const litehtml::element::ptr& word) {
    const auto* piece = dynamic_cast<const word_piece*>(word.get());
    return piece ? piece->whole : word;
}

// A line wrap among the children of `parent`.
litehtml::element::ptr new_wrap_(const litehtml::element::ptr& parent) {
    auto wrap = std::make_shared<line_wrap>(parent->get_document());
    wrap->parent(parent);
    wrap->parse_styles(false);
    return wrap;
}

// Appends `word` cut at `cuts` to `out`: pieces that keep the word they
// come from, with a line_wrap between every two where `wrapped`.
void add_pieces_(const litehtml::element::ptr& word, const std::vector<std::size_t>& cuts,
                 bool wrapped, litehtml::elements_vector& out) {
    const auto parent = word->parent();
    const auto doc = word->get_document();
    const litehtml::element::ptr whole = whole_of_(word);
    const std::string text = text_source(*word);
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        if (i > 0 && wrapped)
            out.push_back(new_wrap_(parent));
        auto piece = std::make_shared<word_piece>(text.substr(from, to - from).c_str(), doc, whole);
        piece->parent(parent);
        piece->parse_styles(false);
        out.push_back(piece);
        from = to;
    }
}

// The children of an element made again in one pass, some of its words in
// pieces: a paragraph of many words to cut is copied once, not once for
// each of them. `keep` or `cut` is called for each child in order, then
// `finish`.
class kids_with_pieces {
public:
    explicit kids_with_pieces(litehtml::elements_vector& kids) : kids_(kids) {}
    void keep(std::size_t i) {
        if (cut_)
            out_.push_back(kids_[i]);
    }
    void cut(std::size_t i, const std::vector<std::size_t>& at, bool wrapped) {
        if (!cut_) {
            out_.reserve(kids_.size() + at.size() * (wrapped ? 2 : 1));
            out_.assign(kids_.begin(), kids_.begin() + static_cast<std::ptrdiff_t>(i));
            cut_ = true;
        }
        add_pieces_(kids_[i], at, wrapped, out_);
    }
    void finish() {
        if (cut_)
            kids_ = std::move(out_);
        cut_ = false;
    }

private:
    litehtml::elements_vector& kids_;
    litehtml::elements_vector out_;
    bool cut_ = false;
};

// Where to cut a word so that its first piece is at most `first` wide and
// every other one at most `rest`: byte offsets between grapheme clusters,
// each piece at least one cluster, as measured in the word's font.
struct word_cuts {
    std::vector<std::size_t> at;
    int first_width = 0; // the first piece's
    int last_width = 0;  // the last piece's
};
word_cuts fitting_cuts_(litehtml::element& word, int first, int rest) {
    word_cuts out;
    const std::string& source = text_source(word);
    // The text the engine measures (in capitals, say), where it has the
    // same bytes to cut at.
    const char* drawn = text_draw_buffer(word);
    const std::string text = drawn && std::strlen(drawn) == source.size() ? drawn : source;
    std::vector<std::size_t> bounds = breaks_(text, true);
    bounds.insert(bounds.begin(), 0);
    bounds.push_back(text.size());
    litehtml::document_container* fonts = word.get_document()->container();
    const litehtml::uint_ptr font = word.get_font();
    const auto width = [&](std::size_t from, std::size_t to) {
        return fonts->text_width(text.substr(bounds[from], bounds[to] - bounds[from]).c_str(),
                                 font);
    };
    const std::size_t end = bounds.size() - 1;
    std::size_t from = 0;
    int room = first;
    for (;;) {
        // The most clusters that fit, one at least: found by doubling the
        // reach from the piece's start and then halving between the last
        // reach that fitted and the first that did not, so that a word many
        // lines long is measured in stretches about as long as its pieces,
        // not whole again for each piece.
        std::size_t fits = from + 1; // fits, or the one cluster a piece has at least
        std::size_t over = end;      // the first reach known not to fit
        for (std::size_t reach = 1;; reach *= 2) {
            const std::size_t to = std::min(from + reach, end);
            if (width(from, to) > room) {
                over = to;
                break;
            }
            fits = to;
            if (to == end)
                break;
        }
        if (fits == end) {
            out.last_width = width(from, end);
            break;
        }
        std::size_t lo = fits, hi = over - 1;
        while (lo < hi) {
            const std::size_t mid = (lo + hi + 1) / 2;
            if (width(from, mid) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        if (out.at.empty())
            out.first_width = width(from, lo);
        out.at.push_back(bounds[lo]);
        from = lo;
        room = rest;
    }
    if (out.at.empty())
        out.first_width = out.last_width;
    return out;
}

// The left edge of the content of the block whose lines hold `el`, in
// document pixels: line boxes are placed relative to it.
int block_left_(const litehtml::element& el) {
    litehtml::element::ptr block = el.parent();
    while (block && block->parent() && is_inline_display_(block->get_display()))
        block = block->parent();
    return block ? block->get_placement().x : 0;
}

// The right edge past which what `el` holds is not seen, in document
// pixels: the page's, or that of a box around it made to scroll what passes
// it (overflow: auto or scroll), which a page cannot do. The engine draws
// such a box's content only inside it.
// One walk up: each box's place across is its child's less the child's
// offset in it, where the engine's placement of each would walk up again.
int seen_right_(const litehtml::element::ptr& el, int page_width) {
    int right = page_width;
    int x = el->get_placement().x; // of `e` below
    for (litehtml::element::ptr e = el; e; e = e->parent()) {
        const litehtml::position& pos = e->get_position();
        const auto* tag = dynamic_cast<const litehtml::html_tag*>(e.get());
        if (tag) {
            const litehtml::overflow overflow = tag_access::overflow(*tag);
            if (overflow == litehtml::overflow_auto || overflow == litehtml::overflow_scroll)
                right = std::min(right, x + pos.width + e->padding_right());
        }
        x -= pos.x;
    }
    return right;
}

// What the words of one parent share for fitting them to the page, each
// found at most once for all of them: the edge where they are no longer
// seen, whether the book lets them break, and the left edge of the block
// whose lines hold them and of the parent itself.
struct words_parent {
    const litehtml::element::ptr& parent;
    int page_width;
    int seen_right = 0, block_left = 0, parent_x = 0;
    signed char breaks = -1; // -1: not looked at yet
    bool seen_known = false, block_known = false, x_known = false;

    int x() {
        if (!x_known)
            parent_x = parent->get_placement().x;
        x_known = true;
        return parent_x;
    }

    int seen() {
        if (!seen_known)
            seen_right = seen_right_(parent, page_width);
        seen_known = true;
        return seen_right;
    }
    bool breaks_long_words() {
        if (breaks < 0)
            breaks = breaks_long_words_(*parent) ? 1 : 0;
        return breaks == 1;
    }
    int block(const litehtml::element& word) {
        if (!block_known)
            block_left = block_left_(word);
        block_known = true;
        return block_left;
    }
};

// Where to cut a word of `parent` too long for its line: nowhere where it
// fits, or where it may not be cut.
std::vector<std::size_t> word_fit_cuts_(words_parent& shared, const litehtml::element::ptr& kid) {
    const litehtml::box* line = element_box(*kid);
    if (!line || line->get_type() != litehtml::box_line ||
        kid->get_position().width <= box_right_limit(*line) - line->left() ||
        !wraps_(*shared.parent))
        return {};
    // A word too long for its line runs past it as far as the edge where it
    // would no longer be seen, or, where the book lets long words break, to
    // its line's end.
    const int block = shared.block(*kid);
    const int line_left = block + line->left();
    const int limit = shared.breaks_long_words() ? block + box_right_limit(*line) : shared.seen();
    // Aligned to the right or the middle, a word wider than its line starts
    // before the line does; it is measured from the line's start.
    const int left = std::max(line_left, shared.x() + kid->get_position().x);
    if (limit - line_left <= 0 || left + kid->get_position().width <= limit)
        return {};
    return fitting_cuts_(*kid, limit - left, limit - line_left).at;
}

bool fit_words_(const litehtml::element::ptr& parent, int page_width) {
    auto& kids = element_access::children(*parent);
    bool changed = false;
    kids_with_pieces rebuilt(kids);
    words_parent shared{parent, page_width};
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& kid = kids[i];
        if (!is_word_(kid)) {
            if (!is_text_element(*kid))
                changed = fit_words_(kid, page_width) || changed;
            rebuilt.keep(i);
            continue;
        }
        const std::vector<std::size_t> at = word_fit_cuts_(shared, kid);
        if (at.empty()) {
            rebuilt.keep(i);
            continue;
        }
        rebuilt.cut(i, at, false);
        changed = true;
    }
    rebuilt.finish();
    return changed;
}

// One item of a line as laid out: where it starts and ends in the page.
struct line_item {
    litehtml::element::ptr el;
    int left = 0, right = 0;
    bool blank = false;
};

// What a preformatted line needs to fit the page: breaks before some of its
// items, and words cut (with breaks between their pieces).
struct line_fit {
    std::vector<litehtml::element::ptr> breaks;
    std::vector<std::pair<litehtml::element::ptr, std::vector<std::size_t>>> cuts;
};

// Finds where a line whose items start at `line_left` breaks so that none
// passes `edge`: after a run of blanks that follows something shown, before
// the first item that would then pass the edge; a word that has no such
// blank before it on its line is cut at the edge. Each part of the line
// starts again at `line_left`.
line_fit fit_line_(const std::vector<line_item>& items, int line_left, int edge) {
    line_fit fit;
    int shift = 0;         // how far the items of the part now looked at move left
    std::size_t start = 0; // the part's first item
    std::size_t after = 0; // the last place after blanks in the part (0: none)
    bool shown = false;    // the part shows something before the item looked at
    bool blanks = false;   // blanks since the last thing shown in the part
    const auto new_part = [&](std::size_t at, int left) {
        start = at;
        shift = left - line_left;
        after = 0;
        shown = blanks = false;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const line_item& item = items[i];
        if (item.blank) {
            blanks = blanks || shown;
            continue;
        }
        if (blanks) {
            after = i;
            blanks = false;
        }
        if (item.right - shift <= edge) {
            shown = true;
            continue;
        }
        if (after > start) {
            // Wraps after the last blanks before the item, which it looks at
            // again on the new part.
            fit.breaks.push_back(items[after].el);
            const std::size_t from = after;
            new_part(from, items[from].left);
            i = from - 1;
            continue;
        }
        const int room = edge - (item.left - shift);
        if (is_word_(item.el) && edge - line_left > 0) {
            word_cuts cuts = fitting_cuts_(*item.el, room, edge - line_left);
            // After something shown with no blank between, a word of which
            // nothing fits goes on the next part whole.
            if (!cuts.at.empty() && (!shown || cuts.first_width <= room)) {
                // Its last piece starts a part of its own.
                fit.cuts.emplace_back(item.el, std::move(cuts.at));
                new_part(i, item.right - cuts.last_width);
                shown = true;
                continue;
            }
        }
        if (shown && i > start) {
            // Something shown before it and no room for any of it: it
            // starts the next part.
            fit.breaks.push_back(item.el);
            new_part(i, item.left);
            i = i - 1;
            continue;
        }
        shown = true; // as wide as the page, or wider and not text
    }
    return fit;
}

bool wrap_preformatted_(const litehtml::element::ptr& el, int page_width) {
    bool changed = false;
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return false;
    if (el->get_white_space() == litehtml::white_space_pre && !tag_access::boxes(*tag).empty()) {
        const int block = el->get_placement().x;
        const int edge = seen_right_(el, page_width);
        line_fit fit;
        for (const auto& box : tag_access::boxes(*tag)) {
            if (box->get_type() != litehtml::box_line || block + box->right() <= edge)
                continue;
            litehtml::elements_vector placed;
            box->get_elements(placed);
            std::vector<line_item> items;
            for (const auto& item : placed)
                if (!item->skip()) {
                    const litehtml::position at = item->get_placement();
                    items.push_back({item, at.left(), at.right(), item->is_space()});
                }
            line_fit more = fit_line_(items, block + box->left(), edge);
            fit.breaks.insert(fit.breaks.end(), more.breaks.begin(), more.breaks.end());
            for (auto& cut : more.cuts)
                fit.cuts.push_back(std::move(cut));
        }
        // The children of each element that holds what the lines wrap at
        // are made again once, in one pass.
        std::unordered_set<const litehtml::element*> wrapped_before;
        std::unordered_map<const litehtml::element*, const std::vector<std::size_t>*> cuts_of;
        std::vector<litehtml::element::ptr> parents;
        std::unordered_set<const litehtml::element*> seen;
        const auto note_parent = [&](const litehtml::element::ptr& item) {
            const auto parent = item->parent();
            if (parent && seen.insert(parent.get()).second)
                parents.push_back(parent);
        };
        for (const auto& before : fit.breaks) {
            wrapped_before.insert(before.get());
            note_parent(before);
        }
        for (const auto& [word, cuts] : fit.cuts) {
            cuts_of[word.get()] = &cuts;
            note_parent(word);
        }
        for (const auto& parent : parents) {
            auto& kids = element_access::children(*parent);
            litehtml::elements_vector out;
            out.reserve(kids.size());
            for (const auto& kid : kids) {
                if (wrapped_before.count(kid.get())) {
                    out.push_back(new_wrap_(parent));
                    changed = true;
                }
                const auto cut = cuts_of.find(kid.get());
                if (cut == cuts_of.end()) {
                    out.push_back(kid);
                } else {
                    add_pieces_(kid, *cut->second, true, out);
                    changed = true;
                }
            }
            kids = std::move(out);
        }
    }
    for (const auto& kid : element_access::children(*el))
        if (!is_text_element(*kid))
            changed = wrap_preformatted_(kid, page_width) || changed;
    return changed;
}

bool unfit_(const litehtml::element::ptr& parent) {
    auto& kids = element_access::children(*parent);
    bool changed = false;
    for (const auto& kid : kids)
        if (typeid(*kid) == typeid(word_piece) || typeid(*kid) == typeid(line_wrap)) {
            changed = true;
            break;
        }
    if (changed) {
        litehtml::elements_vector out;
        for (const auto& kid : kids) {
            if (typeid(*kid) == typeid(line_wrap))
                continue;
            const litehtml::element::ptr whole = whole_of_(kid);
            // The pieces of one word stand together: one word takes their place.
            if (whole != kid && !out.empty() && out.back() == whole)
                continue;
            out.push_back(whole);
        }
        kids = std::move(out);
    }
    for (const auto& kid : kids)
        if (!is_text_element(*kid))
            changed = unfit_(kid) || changed;
    return changed;
}

// The cells of a table (not those of the tables inside them).
void cells_of_(const litehtml::element::ptr& el, std::vector<litehtml::element::ptr>& out) {
    for (const auto& kid : element_access::children(*el)) {
        if (is_text_element(*kid) || kid->get_display() == litehtml::display_none)
            continue;
        if (kid->get_display() == litehtml::display_table_cell)
            out.push_back(kid);
        else if (kid->get_display() != litehtml::display_table &&
                 kid->get_display() != litehtml::display_inline_table)
            cells_of_(kid, out);
    }
}

// The widest word below `el` that may be cut (in text that wraps, outside
// the tables inside it), in CSS pixels.
int widest_word_(const litehtml::element::ptr& el) {
    int widest = 0;
    for (const auto& kid : element_access::children(*el)) {
        if (is_word_(kid)) {
            if (wraps_(*el))
                widest = std::max(widest, kid->get_position().width);
        } else if (!is_text_element(*kid) && kid->get_display() != litehtml::display_table &&
                   kid->get_display() != litehtml::display_inline_table) {
            widest = std::max(widest, widest_word_(kid));
        }
    }
    return widest;
}

// Cuts the words below `el` wider than `room` into pieces at most that wide,
// words a line may break between: a column too narrow for two of them
// shows each on a line of its own.
bool cut_wider_words_(const litehtml::element::ptr& el, int room) {
    auto& kids = element_access::children(*el);
    bool changed = false;
    kids_with_pieces rebuilt(kids);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& kid = kids[i];
        if (!is_word_(kid)) {
            if (!is_text_element(*kid) && kid->get_display() != litehtml::display_table &&
                kid->get_display() != litehtml::display_inline_table)
                changed = cut_wider_words_(kid, room) || changed;
            rebuilt.keep(i);
            continue;
        }
        const word_cuts cuts = kid->get_position().width <= room || !wraps_(*el)
                                   ? word_cuts{}
                                   : fitting_cuts_(*kid, room, room);
        if (cuts.at.empty()) {
            rebuilt.keep(i);
            continue;
        }
        rebuilt.cut(i, cuts.at, false);
        changed = true;
    }
    rebuilt.finish();
    return changed;
}

// The widest words a table's columns may keep whole so that cutting the
// wider ones narrows it by `over`: a column narrowed as far as its words
// allow is as wide as its widest word, and gives up what that word passes
// the width found by. The widest words are cut first, and no more than
// needed, so that a column whose words are narrower keeps them whole and
// breaks its lines at blanks. 0 where no width would do.
int kept_word_width_(const std::vector<int>& widest, int over) {
    const int most = widest.empty() ? 0 : *std::max_element(widest.begin(), widest.end());
    if (most <= 1)
        return 0;
    const auto gain = [&](int width) {
        long long sum = 0;
        for (const int w : widest)
            sum += std::max(0, w - width);
        return sum;
    };
    // Cut as far as words go where even that does not gain enough.
    if (gain(1) < over)
        return 1;
    // The widest width that still gains enough (none gains anything at the
    // widest word's own width).
    int lo = 1, hi = most;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (gain(mid) >= over)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// A table wider than what is seen of the page, after the engine narrowed
// its columns as far as their words allow: the widest words of its cells
// are cut, each to a width that all columns' words are then kept to, so
// that the table narrows by what it passes the edge by at the next layout.
// Tables inside it are looked at once it fits.
bool narrow_tables_(const litehtml::element::ptr& el, int page_width) {
    bool changed = false;
    for (const auto& kid : element_access::children(*el)) {
        if (is_text_element(*kid) || kid->get_display() == litehtml::display_none)
            continue;
        const litehtml::style_display display = kid->get_display();
        if (display != litehtml::display_table && display != litehtml::display_inline_table) {
            changed = narrow_tables_(kid, page_width) || changed;
            continue;
        }
        // A table the book made wider than the page stays as wide as it
        // asks: words cut in it would only stand together again.
        const auto* tag = dynamic_cast<const litehtml::html_tag*>(kid.get());
        if (tag && !tag_access::width(*tag).is_predefined() &&
            tag_access::width(*tag).units() != litehtml::css_units_percentage)
            continue;
        const litehtml::position content = kid->get_placement();
        const int left = content.x - kid->padding_left() - kid->border_left();
        const int right = content.right() + kid->padding_right() + kid->border_right();
        const int edge = seen_right_(kid->parent(), page_width);
        if (right <= edge || edge <= left) {
            changed = narrow_tables_(kid, page_width) || changed;
            continue;
        }
        std::vector<litehtml::element::ptr> cells;
        cells_of_(kid, cells);
        // The widest word of each column (the cells that start at one place
        // across).
        std::map<int, int> columns;
        for (const auto& cell : cells) {
            int& widest = columns[cell->get_placement().x];
            widest = std::max(widest, widest_word_(cell));
        }
        std::vector<int> widest;
        for (const auto& [x, w] : columns)
            widest.push_back(w);
        const int room = kept_word_width_(widest, right - edge);
        if (room <= 0)
            continue;
        for (const auto& cell : cells)
            changed = cut_wider_words_(cell, room) || changed;
    }
    return changed;
}

} // namespace

bool fit_page(const litehtml::element::ptr& root, int page_width) {
    if (!root)
        return false;
    const bool wrapped = wrap_preformatted_(root, page_width);
    // A table narrowed moves the words in it: they are looked at once it
    // is laid out again.
    if (narrow_tables_(root, page_width))
        return true;
    return fit_words_(root, page_width) || wrapped;
}

bool unfit_page(const litehtml::element::ptr& root) {
    return root && unfit_(root);
}

} // namespace platform::html
