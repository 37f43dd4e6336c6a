// Line breaks by the Unicode rules: the engine's words cut again where pango
// says a line may break; words and preformatted lines that would pass the
// page's edge cut there.
#include "platform/html/text/line_breaks.h"

#include "platform/html/common/element_access.h"

#include <pango/pango.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::html {

namespace {

struct element_access : litehtml::element {
    static litehtml::elements_vector& children(litehtml::element& e) {
        return e.*(&element_access::m_children);
    }
    static litehtml::margins& margins(litehtml::element& e) {
        return e.*(&element_access::m_margins);
    }
};

struct tag_access : litehtml::html_tag {
    static litehtml::box::vector& boxes(litehtml::html_tag& t) { return t.*(&tag_access::m_boxes); }
    static litehtml::text_align align(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_text_align);
    }
    static litehtml::overflow overflow(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_overflow);
    }
    static const litehtml::css_length& width(const litehtml::html_tag& t) {
        return t.*(&tag_access::m_css_width);
    }
};

struct text_access : litehtml::el_text {
    // The width the engine measured for the text when its style was set.
    static int width(litehtml::el_text& t) { return (t.*(&text_access::m_size)).width; }
};

// The rest of a word cut where its characters change direction (cut_word):
// a word of the engine like any other, but no line may break before it, for
// the whole word held no place where the rules allow a break.
class word_rest : public litehtml::el_text {
public:
    using el_text::el_text;
};

// A piece of a word cut to fit the page or its line (fit_page): a word of
// the engine like any other, which keeps the word it was cut from, so that
// a layout at another width starts again from the word as written.
class word_piece : public litehtml::el_text {
public:
    word_piece(const char* text, const std::shared_ptr<litehtml::document>& doc,
               litehtml::element::ptr whole)
        : el_text(text, doc), whole(std::move(whole)) {}
    const litehtml::element::ptr whole;
};

// Where a preformatted line that would pass the page's edge goes on on the
// next line: an empty text that the engine takes for a forced break, as it
// takes the line ends of preformatted text. It is no character of the page:
// the line it ends drops it, and the text model counts nothing for it.
class line_wrap : public litehtml::el_text {
public:
    explicit line_wrap(const std::shared_ptr<litehtml::document>& doc) : el_text("", doc) {}
    bool is_break() const override { return true; }
};

// A word of the engine: text between blanks (its blanks, line breaks and
// comments are elements of other kinds).
bool is_word_(const litehtml::element::ptr& el) {
    const std::type_info& type = typeid(*el);
    return (type == typeid(litehtml::el_text) || type == typeid(word_rest) ||
            type == typeid(word_piece)) &&
           !el->is_white_space() && !el->is_break();
}

// Text in which the Unicode rules allow no break between blanks: ASCII
// letters, digits and the marks that hold on to them.
bool unbreakable_ascii_(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || !(std::isalnum(c) || std::strchr(".,;:'\"()[]&*", c)))
            return false;
    return true;
}

// The byte offsets inside `text` (neither 0 nor its end) where a line may
// break: by the line-breaking rules (`anywhere` false) or between any two
// grapheme clusters (`anywhere` true).
std::vector<std::size_t> breaks_(const std::string& text, bool anywhere) {
    std::vector<std::size_t> out;
    const glong chars = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
    if (chars < 2)
        return out;
    std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
    pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1,
                        pango_language_get_default(), attrs.data(), static_cast<int>(attrs.size()));
    const char* at = text.c_str();
    for (glong k = 1; k < chars; ++k) {
        at = g_utf8_next_char(at);
        const PangoLogAttr& a = attrs[static_cast<std::size_t>(k)];
        if (anywhere ? a.is_cursor_position : a.is_line_break)
            out.push_back(static_cast<std::size_t>(at - text.c_str()));
    }
    return out;
}

// New words of `parent`: `text` cut at `cuts`, measured in its font. The
// pieces after the first are rests of one word (`whole`) or words of their
// own.
void add_pieces_(const litehtml::element::ptr& parent, const std::string& text,
                 const std::vector<std::size_t>& cuts, litehtml::elements_vector& out,
                 bool whole = false) {
    const auto doc = parent->get_document();
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        const std::string piece_text = text.substr(from, to - from);
        std::shared_ptr<litehtml::el_text> piece;
        if (whole && i > 0)
            piece = std::make_shared<word_rest>(piece_text.c_str(), doc);
        else
            piece = std::make_shared<litehtml::el_text>(piece_text.c_str(), doc);
        piece->parent(parent);
        piece->parse_styles(false);
        out.push_back(piece);
        from = to;
    }
}

// Whether the element's lines may wrap at all.
bool wraps_(const litehtml::element& el) {
    const litehtml::white_space ws = el.get_white_space();
    return ws != litehtml::white_space_nowrap && ws != litehtml::white_space_pre;
}

// The value of the nearest of the element and its ancestors that declares
// one of `names` (an inherited property and its other names, the first name
// first where one element declares both); "" where none does.
std::string inherited_(const litehtml::element& el, std::initializer_list<const char*> names) {
    for (const litehtml::element* e = &el; e; e = e->parent().get())
        for (const char* name : names)
            if (const char* value = e->get_style_property(name, false, nullptr))
                if (lower_case(value) != "inherit")
                    return lower_case(value);
    return {};
}

// Whether the book lets a line break between any two characters of the
// element's words (word-break: break-all).
bool breaks_all_(const litehtml::element& el) {
    return inherited_(el, {"word-break"}) == "break-all";
}

// Whether the book lets a word too long for its line break inside
// (overflow-wrap, or its older name word-wrap, break-word or anywhere; the
// older word-break: break-word).
bool breaks_long_words_(const litehtml::element& el) {
    const std::string wrap = inherited_(el, {"overflow-wrap", "word-wrap"});
    return wrap == "break-word" || wrap == "anywhere" ||
           inherited_(el, {"word-break"}) == "break-word";
}

void split_runs_(const litehtml::element::ptr& parent) {
    auto& kids = element_access::children(*parent);
    bool words = false;
    for (const auto& kid : kids)
        words = words || is_word_(kid);
    // Capitalised text keeps its words whole: each piece would get a capital.
    const char* transform = words ? parent->get_style_property("text-transform", true, "") : "";
    if (words && wraps_(*parent) && std::strcmp(transform ? transform : "", "capitalize") != 0) {
        const bool anywhere = breaks_all_(*parent);
        litehtml::elements_vector out;
        bool changed = false;
        for (std::size_t i = 0; i < kids.size();) {
            if (!is_word_(kids[i])) {
                out.push_back(kids[i++]);
                continue;
            }
            std::size_t j = i;
            std::string text;
            std::vector<std::size_t> now; // where the engine cut the run
            for (; j < kids.size() && is_word_(kids[j]); ++j) {
                if (j > i)
                    now.push_back(text.size());
                text += text_source(*kids[j]);
            }
            const std::vector<std::size_t> cuts = anywhere ? breaks_(text, true)
                                                  : unbreakable_ascii_(text)
                                                      ? std::vector<std::size_t>{}
                                                      : breaks_(text, false);
            if (cuts == now) {
                out.insert(out.end(), kids.begin() + static_cast<std::ptrdiff_t>(i),
                           kids.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                add_pieces_(parent, text, cuts, out);
                changed = true;
            }
            i = j;
        }
        if (changed)
            kids = std::move(out);
    }
    for (const auto& kid : kids)
        if (!is_word_(kid))
            split_runs_(kid);
}

// The word a word of the engine was cut from, or the word itself.
litehtml::element::ptr whole_of_(const litehtml::element::ptr& word) {
    const auto* piece = dynamic_cast<const word_piece*>(word.get());
    return piece ? piece->whole : word;
}

// Puts `word` cut at `cuts` in its place among `kids` (at `at`): pieces
// that keep the word they come from, with a line_wrap between every two
// where `wrapped`. The index of its last piece.
std::size_t put_pieces_(litehtml::elements_vector& kids, std::size_t at,
                        const std::vector<std::size_t>& cuts, bool wrapped) {
    const litehtml::element::ptr word = kids[at];
    const auto parent = word->parent();
    const auto doc = word->get_document();
    const litehtml::element::ptr whole = whole_of_(word);
    const std::string text = text_source(*word);
    litehtml::elements_vector pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        if (i > 0 && wrapped) {
            auto wrap = std::make_shared<line_wrap>(doc);
            wrap->parent(parent);
            wrap->parse_styles(false);
            pieces.push_back(wrap);
        }
        auto piece = std::make_shared<word_piece>(text.substr(from, to - from).c_str(), doc, whole);
        piece->parent(parent);
        piece->parse_styles(false);
        pieces.push_back(piece);
        from = to;
    }
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(at));
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin(), pieces.end());
    return at + pieces.size() - 1;
}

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
        out.last_width = width(from, end);
        if (out.last_width <= room || from + 1 == end)
            break;
        // The most clusters that fit, one at least.
        std::size_t lo = from + 1, hi = end - 1;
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
int seen_right_(const litehtml::element::ptr& el, int page_width) {
    int right = page_width;
    for (litehtml::element::ptr e = el; e; e = e->parent()) {
        const auto* tag = dynamic_cast<const litehtml::html_tag*>(e.get());
        if (!tag)
            continue;
        const litehtml::overflow overflow = tag_access::overflow(*tag);
        if (overflow == litehtml::overflow_auto || overflow == litehtml::overflow_scroll)
            right = std::min(right, e->get_placement().right() + e->padding_right());
    }
    return right;
}

bool fit_words_(const litehtml::element::ptr& parent, int page_width) {
    auto& kids = element_access::children(*parent);
    bool changed = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& kid = kids[i];
        if (!is_word_(kid)) {
            if (!is_text_element(*kid))
                changed = fit_words_(kid, page_width) || changed;
            continue;
        }
        const litehtml::box* line = element_box(*kid);
        if (!line || line->get_type() != litehtml::box_line ||
            kid->get_position().width <= box_right_limit(*line) - line->left() || !wraps_(*parent))
            continue;
        // A word too long for its line runs past it as far as the edge
        // where it would no longer be seen, or, where the book lets long
        // words break, to its line's end.
        const int block = block_left_(*kid);
        const int line_left = block + line->left();
        const int limit = breaks_long_words_(*parent) ? block + box_right_limit(*line)
                                                      : seen_right_(parent, page_width);
        // Aligned to the right or the middle, a word wider than its line
        // starts before the line does; it is measured from the line's start.
        const int left = std::max(line_left, kid->get_placement().x);
        if (limit - line_left <= 0 || left + kid->get_position().width <= limit)
            continue;
        const word_cuts cuts = fitting_cuts_(*kid, limit - left, limit - line_left);
        if (cuts.at.empty())
            continue;
        i = put_pieces_(kids, i, cuts.at, false);
        changed = true;
    }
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
        for (const auto& before : fit.breaks) {
            const auto parent = before->parent();
            if (!parent)
                continue;
            auto& kids = element_access::children(*parent);
            const auto at = std::find(kids.begin(), kids.end(), before);
            if (at == kids.end())
                continue;
            auto wrap = std::make_shared<line_wrap>(el->get_document());
            wrap->parent(parent);
            wrap->parse_styles(false);
            kids.insert(at, wrap);
            changed = true;
        }
        for (const auto& [word, cuts] : fit.cuts) {
            const auto parent = word->parent();
            if (!parent)
                continue;
            auto& kids = element_access::children(*parent);
            const auto at = std::find(kids.begin(), kids.end(), word);
            if (at == kids.end())
                continue;
            put_pieces_(kids, static_cast<std::size_t>(at - kids.begin()), cuts, true);
            changed = true;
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

// Finds the chains of a tree: the words of each stretch of inline content
// with nothing between them that a line may break at (a blank, a forced
// break, a picture, an inline block or anything laid out apart) form a run,
// and a run is cut into chains where a line may break inside it.
struct chain_finder {
    std::vector<word_chain>& out;
    std::vector<litehtml::element::ptr> run;
    std::vector<const litehtml::element*> ruby_of; // the innermost ruby of each word

    void block(const litehtml::element::ptr& el) {
        end_run();
        for (const auto& kid : element_access::children(*el))
            inline_(kid, nullptr);
        end_run();
    }

    void inline_(const litehtml::element::ptr& el, const litehtml::element* ruby) {
        if (is_word_(el)) {
            run.push_back(el);
            ruby_of.push_back(ruby);
            return;
        }
        if (is_text_element(*el) || el->is_break() || el->is_replaced()) {
            end_run();
            return;
        }
        const litehtml::style_display display = el->get_display();
        if (display == litehtml::display_none)
            return;
        const litehtml::element_position place = el->get_element_position();
        if (display != litehtml::display_inline || el->get_float() != litehtml::float_none ||
            place == litehtml::element_position_absolute ||
            place == litehtml::element_position_fixed) {
            block(el);
            return;
        }
        const char* tag = el->get_tagName();
        if (tag && lower_case(tag) == "ruby")
            ruby = el.get();
        for (const auto& kid : element_access::children(*el))
            inline_(kid, ruby);
    }

    void end_run() {
        if (run.size() > 1)
            cut_run_();
        run.clear();
        ruby_of.clear();
    }

    void cut_run_() {
        std::string text;
        std::vector<std::size_t> starts; // the byte each word starts at
        for (const auto& word : run) {
            starts.push_back(text.size());
            text += text_source(*word);
        }
        const std::vector<std::size_t> breaks =
            unbreakable_ascii_(text) ? std::vector<std::size_t>{} : breaks_(text, false);
        word_chain chain;
        const auto flush = [&] {
            if (chain.words.size() > 1)
                out.push_back(std::move(chain));
            chain = word_chain{};
        };
        for (std::size_t k = 0; k < run.size(); ++k) {
            // Words of one element were cut where a line may break (or,
            // too wide for their line, anywhere), except the rests of a
            // word cut where its direction changes, which stay with what
            // comes before them; the engine breaks only between elements,
            // so otherwise only what lies between two elements is looked at.
            const bool kept =
                k > 0 && (typeid(*run[k]) == typeid(word_rest) ||
                          (ruby_of[k] && ruby_of[k] == ruby_of[k - 1]) ||
                          (run[k]->parent() != run[k - 1]->parent() &&
                           !std::binary_search(breaks.begin(), breaks.end(), starts[k])));
            if (!kept)
                flush();
            chain.words.push_back(run[k]);
        }
        flush();
    }
};

// The room the words of a chain after its first take on a line, as the
// engine counts it (the text's width, and the padding and border of the
// inline elements a word begins or ends).
int rest_width_(const word_chain& chain) {
    int width = 0;
    for (std::size_t k = 1; k < chain.words.size(); ++k) {
        litehtml::element& word = *chain.words[k];
        width += text_access::width(static_cast<litehtml::el_text&>(word)) +
                 word.get_inline_shift_left() + word.get_inline_shift_right();
    }
    return width;
}

// The first word takes the room of the rest as its right margin, so that
// the engine puts it on a line only where the whole chain fits; the second
// word gives that room back as a negative left margin, so that it stands
// right after the first word and the others after it, which then always
// fit. Words of the engine have no margins of their own.
void hold_(const word_chain& chain) {
    const int rest = rest_width_(chain);
    element_access::margins(*chain.words[0]).right = rest;
    element_access::margins(*chain.words[1]).left = -rest;
}

void release_(const word_chain& chain) {
    element_access::margins(*chain.words[0]).right = 0;
    element_access::margins(*chain.words[1]).left = 0;
}

bool on_one_line_(const word_chain& chain) {
    const litehtml::box* line = element_box(*chain.words[0]);
    for (const auto& word : chain.words)
        if (!line || element_box(*word) != line)
            return false;
    return true;
}

// A word that the engine put back on the line before its own. A float
// met inside a line makes the engine lay that line's words out again from
// its first, and the line before, which stopped counting the blank at its
// end when it ended, takes those of them that fit without that blank: they
// stand right after its last word with no room between ("sunlight,into").
// The next layout holds such a word where it belongs with the blank's width
// as its left margin, which the line before has no room for.
struct pulled_word {
    litehtml::element::ptr word;
    const litehtml::html_tag* block = nullptr; // whose lines hold it
    int blank = 0;
};

// The words of the block's lines, and of the blocks in it, that stand after
// a blank the line no longer shows (one that ended a line) with nothing
// shown between them: words pulled back onto an ended line. Those already
// in `out` are not added again.
void find_pulled_(const litehtml::element::ptr& el, std::vector<pulled_word>& out) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return;
    for (const auto& box : tag_access::boxes(*tag)) {
        if (box->get_type() != litehtml::box_line)
            continue;
        litehtml::elements_vector items;
        box->get_elements(items);
        // A line drops a blank of its own only at its start and after
        // another blank; a dropped blank right after a word ended the line.
        for (std::size_t k = 1; k + 1 < items.size(); ++k) {
            const auto& blank = items[k];
            const auto& before = items[k - 1];
            if (!blank->is_white_space() || !blank->skip() || before->is_white_space() ||
                before->is_break() || before->skip())
                continue;
            std::size_t j = k + 1;
            while (j < items.size() && items[j]->skip())
                ++j;
            if (j == items.size() || items[j]->is_white_space() || items[j]->is_break())
                continue;
            const auto& word = items[j];
            const bool known = std::any_of(out.begin(), out.end(),
                                           [&](const pulled_word& p) { return p.word == word; });
            if (!known)
                out.push_back({word, tag, blank->get_position().width});
        }
    }
    for (const auto& kid : element_access::children(*el))
        if (!is_text_element(*kid))
            find_pulled_(kid, out);
}

// After a layout holding `p`: its margin goes, and the words of its line
// stand where the line would have put them without it (the line's content
// was that much wider: aligned to the left the words after the margin move
// back by it, aligned to the right those before it move on by it, centred
// both by half).
void let_go_(const pulled_word& p) {
    element_access::margins(*p.word).left -= p.blank;
    litehtml::box* line = element_box(*p.word);
    if (!line || line->get_type() != litehtml::box_line)
        return;
    int before = 0, after = 0;
    switch (tag_access::align(*p.block)) {
    case litehtml::text_align_right:
        before = p.blank;
        break;
    case litehtml::text_align_center:
        before = p.blank - p.blank / 2;
        after = -(p.blank / 2);
        break;
    default:
        after = -p.blank;
    }
    litehtml::elements_vector items;
    line->get_elements(items);
    bool seen = false;
    for (const auto& item : items) {
        seen = seen || item == p.word;
        item->get_position().x += seen ? after : before;
    }
}

// Layouts after which words pulled back are looked for (fewer than those
// that hold chains, so that chains are held in the layouts they cause).
constexpr int pulling_layouts = 2;

// Layouts in which chains are held; after that many, a layout in which
// chains still break lets them all go.
constexpr int holding_layouts = 3;

} // namespace

std::vector<word_chain> find_word_chains(const litehtml::element::ptr& root) {
    std::vector<word_chain> chains;
    if (root) {
        chain_finder finder{chains, {}, {}};
        finder.block(root);
    }
    return chains;
}

void render_keeping_chains(litehtml::document& doc, int width, std::vector<word_chain>& chains) {
    std::vector<pulled_word> pulled;
    for (int layout = 0;; ++layout) {
        std::vector<word_chain*> held;
        if (layout < holding_layouts)
            for (word_chain& chain : chains)
                if (width > chain.loose_up_to) {
                    hold_(chain);
                    held.push_back(&chain);
                }
        for (const pulled_word& p : pulled)
            element_access::margins(*p.word).left += p.blank;
        doc.render(width);
        // The margins go at once: what reads the lines later (justified
        // lines, right-to-left order, selections) sees the words as they
        // stand. A chain wider than its line, broken anyway, left its second
        // word misplaced: the layout is made again without holding it.
        bool again = false;
        for (word_chain* chain : held) {
            release_(*chain);
            if (!on_one_line_(*chain)) {
                chain->loose_up_to = width;
                again = true;
            }
        }
        for (const pulled_word& p : pulled)
            let_go_(p);
        if (layout < pulling_layouts) {
            const std::size_t known = pulled.size();
            find_pulled_(doc.root(), pulled);
            again = again || pulled.size() > known;
        }
        if (!again)
            return;
    }
}

void split_at_line_breaks(const litehtml::element::ptr& root) {
    if (root)
        split_runs_(root);
}

namespace {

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
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& kid = kids[i];
        if (!is_word_(kid)) {
            if (!is_text_element(*kid) && kid->get_display() != litehtml::display_table &&
                kid->get_display() != litehtml::display_inline_table)
                changed = cut_wider_words_(kid, room) || changed;
            continue;
        }
        if (kid->get_position().width <= room || !wraps_(*el))
            continue;
        const word_cuts cuts = fitting_cuts_(*kid, room, room);
        if (cuts.at.empty())
            continue;
        i = put_pieces_(kids, i, cuts.at, false);
        changed = true;
    }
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

bool is_engine_word(const litehtml::element::ptr& el) {
    return el && is_word_(el);
}

void cut_word(const litehtml::element::ptr& word, const std::vector<std::size_t>& cuts) {
    const auto parent = word->parent();
    if (!parent || cuts.empty())
        return;
    auto& kids = element_access::children(*parent);
    const auto at = std::find(kids.begin(), kids.end(), word);
    if (at == kids.end())
        return;
    litehtml::elements_vector pieces;
    add_pieces_(parent, text_source(*word), cuts, pieces, true);
    const auto place = kids.erase(at);
    kids.insert(place, pieces.begin(), pieces.end());
}

} // namespace platform::html
