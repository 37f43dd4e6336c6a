#include "platform/html/forms/form_control.h"

#include "platform/html/common/element_access.h"
#include "platform/html/text/bidi_lines.h"

#include <algorithm>
#include <cstring>

#include <fribidi.h>

namespace platform::html {

namespace {

// Appends `text` to `out` with each run of white space made one blank; no
// blank leads `out` or ends it.
void append_collapsed_(std::string& out, const std::string& text) {
    bool blank = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r') {
            blank = !out.empty();
        } else {
            if (blank)
                out += ' ';
            blank = false;
            out += ch;
        }
    }
}

// The byte after the character at `at` of UTF-8 text, at most its end.
size_t next_char_in_(const std::string& text, size_t at) {
    if (at >= text.size())
        return text.size();
    return std::min(text.size(),
                    static_cast<size_t>(g_utf8_next_char(text.c_str() + at) - text.c_str()));
}

// The bytes of a row that could fit a text area `width` pixels wide: a
// longer piece has more characters than pixels.
size_t most_row_bytes_(int width) {
    return 4 * static_cast<size_t>(std::max(width, 0)) + 4;
}

// How a text changed: the bytes the old and the new text begin with alike
// (`head`), and where the bytes they end with alike begin in each.
struct text_change_ {
    size_t head, old_tail, new_tail;
};

text_change_ change_between_(const std::string& before, const std::string& after) {
    const auto shorter = static_cast<std::ptrdiff_t>(std::min(before.size(), after.size()));
    const auto head = std::mismatch(before.begin(), before.begin() + shorter, after.begin()).first -
                      before.begin();
    const auto tail =
        std::mismatch(before.rbegin(), before.rbegin() + (shorter - head), after.rbegin()).first -
        before.rbegin();
    return {static_cast<size_t>(head), before.size() - static_cast<size_t>(tail),
            after.size() - static_cast<size_t>(tail)};
}

// Brings spans of a text (rows, pieces) up to date with a change of the
// text. Each span was made from where it starts by `make(from)`, which
// gives the span and where the next one starts (npos after the last), from
// the bytes of the text up to where `reach(i)` says for old span i (its
// `from` and `to` byte offsets; a reach grows from span to span). The spans
// whose making read only bytes before the change stay; from the first other
// one on they are made again, until one starts where an old one started
// after the change: that one and those after it stay, moved by the change in
// length. So a change costs the spans about it, not the whole text.
template <class span, class make_fn, class reach_fn>
void remake_spans_(std::vector<span>& spans, const text_change_& change, make_fn make,
                   reach_fn reach) {
    size_t first =
        static_cast<size_t>(std::upper_bound(spans.begin(), spans.end(), change.head,
                                             [](size_t at, const span& s) { return at < s.from; }) -
                            spans.begin());
    first = first > 0 ? first - 1 : 0;
    while (first > 0 && reach(first - 1) > change.head)
        --first;
    std::vector<span> made(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(first));
    for (size_t at = spans.empty() ? 0 : spans[first].from;;) {
        const std::pair<span, size_t> next = make(at);
        made.push_back(next.first);
        if (next.second == std::string::npos)
            break;
        if (next.second >= change.new_tail) {
            const size_t old_from = next.second - change.new_tail + change.old_tail;
            auto same =
                std::lower_bound(spans.begin() + static_cast<std::ptrdiff_t>(first), spans.end(),
                                 old_from, [](const span& s, size_t at) { return s.from < at; });
            if (same != spans.end() && same->from == old_from) {
                for (; same != spans.end(); ++same) {
                    span moved = *same;
                    moved.from = moved.from - change.old_tail + change.new_tail;
                    moved.to = moved.to - change.old_tail + change.new_tail;
                    made.push_back(moved);
                }
                break;
            }
        }
        at = next.second;
    }
    spans.swap(made);
}

// Whether a byte is inside a UTF-8 character, not at its start.
bool inside_char_(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The bidirectional type of the character that starts at `at`.
FriBidiCharType bidi_type_at_(const std::string& text, size_t at) {
    return fribidi_get_bidi_type(g_utf8_get_char(text.c_str() + at));
}

// Brings the embedding levels of the bytes of `before` up to `after`
// without working them out again, when the change between the two only
// puts in or takes out letters of one strong type, the type of the letter
// before it and of the one after it (if any): a letter typed into a word or
// at its end, or deleted there. Such letters take the level of the letter
// before them, and nothing else changes level, as every other character
// finds the same type of letter next to it in either direction, and the
// text starts with the same first letter. The change is widened to whole
// characters. False, changing nothing, for any other change.
bool follow_levels_(const std::string& before, const std::string& after, text_change_& change,
                    std::vector<unsigned char>& levels) {
    size_t head = change.head, old_tail = change.old_tail, new_tail = change.new_tail;
    while (head > 0 && ((head < before.size() && inside_char_(before[head])) ||
                        (head < after.size() && inside_char_(after[head]))))
        --head;
    for (; old_tail < before.size() && inside_char_(before[old_tail]); ++old_tail)
        ++new_tail;
    if (levels.size() != before.size() || head == 0 || (old_tail == head && new_tail == head))
        return false;
    size_t letter = head - 1;
    while (letter > 0 && inside_char_(before[letter]))
        --letter;
    const FriBidiCharType type = bidi_type_at_(before, letter);
    if (type != FRIBIDI_TYPE_LTR && type != FRIBIDI_TYPE_RTL && type != FRIBIDI_TYPE_AL)
        return false;
    if (old_tail < before.size() && bidi_type_at_(before, old_tail) != type)
        return false;
    const auto all_of_type = [type](const std::string& text, size_t from, size_t to) {
        for (size_t at = from; at < to; at = next_char_in_(text, at))
            if (bidi_type_at_(text, at) != type)
                return false;
        return true;
    };
    if (!all_of_type(before, head, old_tail) || !all_of_type(after, head, new_tail))
        return false;
    const unsigned char level = levels[head - 1];
    levels.erase(levels.begin() + static_cast<std::ptrdiff_t>(head),
                 levels.begin() + static_cast<std::ptrdiff_t>(old_tail));
    levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(head), new_tail - head, level);
    change = {head, old_tail, new_tail};
    return true;
}

} // namespace

form_control::form_control(const std::shared_ptr<litehtml::document>& doc,
                           page_container* container, kind_t k, int serial)
    : litehtml::el_image(doc), kind(k), container_(container),
      source_("quarlo-control:" + std::to_string(serial)) {}

const litehtml::tchar_t* form_control::get_attr(const litehtml::tchar_t* name,
                                                const litehtml::tchar_t* def) const {
    // The image machinery of the engine sizes the control through its source.
    if (kind != image && name && strcmp(name, "src") == 0)
        return source_.c_str();
    return litehtml::el_image::get_attr(name, def);
}

bool form_control::appendChild(const litehtml::element::ptr& el) {
    // Options and the text of a text area are the control's data, not boxes.
    if (el)
        children_.push_back(el);
    return true;
}

std::string form_control::name() const {
    const char* n = get_attr("name");
    return n ? n : "";
}

bool form_control::disabled() const {
    return get_attr("disabled") != nullptr;
}

std::string form_control::submit_value() const {
    if (kind == checkbox || kind == radio) {
        const char* v = get_attr("value");
        return v ? v : "on";
    }
    if (kind == select)
        return selected >= 0 && selected < static_cast<int>(options.size())
                   ? options[selected].value
                   : "";
    return value;
}

std::string form_control::shown_text() const {
    if (kind == password) {
        std::string dots;
        for (const char* p = value.c_str(); *p; p = g_utf8_next_char(p))
            dots += "\xE2\x80\xA2"; // bullet
        return dots;
    }
    if (kind == select)
        return selected >= 0 && selected < static_cast<int>(options.size())
                   ? options[selected].label
                   : "";
    if (is_button() && get_tagName() && strcasecmp(get_tagName(), "button") == 0)
        return label;
    return value;
}

void form_control::collect_children() {
    if (collected_)
        return;
    collected_ = true;
    if (kind == textarea) {
        for (auto& c : children_) {
            litehtml::tstring t;
            c->get_text(t);
            value += t;
        }
        if (!value.empty() && value[0] == '\n')
            value.erase(0, 1);
        caret = value.size();
    } else if (is_button()) {
        // a <button> shows its text, collapsed to single blanks
        std::string text;
        for (auto& c : children_) {
            litehtml::tstring t;
            c->get_text(t);
            text += t;
        }
        append_collapsed_(label, text);
    } else if (kind == select) {
        std::vector<litehtml::element::ptr> found;
        std::function<void(const litehtml::element::ptr&)> walk =
            [&](const litehtml::element::ptr& e) {
                if (e->get_tagName() && strcasecmp(e->get_tagName(), "option") == 0) {
                    found.push_back(e);
                    return;
                }
                for (size_t i = 0; i < e->get_children_count(); ++i)
                    walk(e->get_child(static_cast<int>(i)));
            };
        for (auto& c : children_)
            walk(c);
        for (auto& o : found) {
            option op;
            litehtml::tstring t;
            o->get_text(t);
            // collapse white space of the label
            std::string label;
            append_collapsed_(label, t);
            op.label = label;
            const char* v = o->get_attr("value");
            op.value = v ? v : label;
            op.el = o;
            if (o->get_attr("selected") && selected < 0)
                selected = static_cast<int>(options.size());
            options.push_back(op);
        }
        if (selected < 0 && !options.empty())
            selected = 0;
    }
}

litehtml::size form_control::intrinsic_size() {
    collect_children();
    auto* font = reinterpret_cast<page_font*>(get_font());
    int line = font ? font->height : 16;
    int avg = font ? std::max(1, container_->text_width_of("0", font)) : 7;
    litehtml::size sz;
    switch (kind) {
    case text:
    case password: {
        const char* s = get_attr("size");
        int cols = s ? std::max(1, atoi(s)) : 20;
        sz.width = cols * avg;
        sz.height = line;
        break;
    }
    case textarea: {
        const char* c = get_attr("cols");
        const char* r = get_attr("rows");
        sz.width = (c ? std::max(1, atoi(c)) : 20) * avg;
        sz.height = (r ? std::max(1, atoi(r)) : 2) * line;
        break;
    }
    case checkbox:
    case radio:
        sz.width = sz.height = 13;
        break;
    case select: {
        int w = 0;
        for (auto& o : options)
            w = std::max(w, container_->text_width_of(o.label, font));
        sz.width = w + 18; // room for the drop-down arrow
        sz.height = line;
        break;
    }
    case submit:
    case reset:
    case button:
        sz.width = container_->text_width_of(shown_text(), font);
        sz.height = line;
        break;
    default:
        break;
    }
    return sz;
}

size_t form_control::selection_start() const {
    if (anchor == no_anchor)
        return std::min(caret, value.size());
    return std::min({anchor, caret, value.size()});
}

size_t form_control::selection_end() const {
    if (anchor == no_anchor)
        return std::min(caret, value.size());
    return std::min(std::max(anchor, caret), value.size());
}

std::string form_control::selected_text() const {
    return value.substr(selection_start(), selection_end() - selection_start());
}

void form_control::erase_selection() {
    const size_t from = selection_start();
    value.erase(from, selection_end() - from);
    caret = from;
    anchor = no_anchor;
}

void form_control::insert_text(const std::string& text) {
    erase_selection();
    value.insert(caret, text);
    caret += text.size();
}

void form_control::select_all() {
    anchor = 0;
    caret = value.size();
}

int form_control::line_height_() {
    auto* font = reinterpret_cast<page_font*>(get_font());
    return font && font->height > 0 ? font->height : 16;
}

std::string form_control::shown_between_(size_t from, size_t to) const {
    to = std::min(to, value.size());
    from = std::min(from, to);
    if (kind != password)
        return value.substr(from, to - from);
    std::string dots;
    for (const char* p = value.c_str() + from; p < value.c_str() + to; p = g_utf8_next_char(p))
        dots += "\xE2\x80\xA2";
    return dots;
}

int form_control::width_of_(size_t from, size_t to) {
    return container_->text_width_of(shown_between_(from, to),
                                     reinterpret_cast<page_font*>(get_font()));
}

size_t form_control::next_char_(size_t at) const {
    return next_char_in_(value, at);
}

std::pair<form_control::row_span, size_t> form_control::make_row_(size_t from) {
    const int width = m_pos.width;
    size_t end = value.find('\n', from);
    if (end == std::string::npos)
        end = value.size();
    const size_t after_line = end < value.size() ? end + 1 : std::string::npos;
    if (from == end)
        return {{from, from}, after_line}; // an empty line
    // A piece of more bytes than four times the width has more characters
    // than pixels: it cannot fit, and is not measured.
    const size_t most = most_row_bytes_(width);
    const auto fits = [&](size_t a, size_t b) { return b - a <= most && width_of_(a, b) <= width; };
    // The words that fit, each with the blank after it.
    size_t cut = from;
    while (cut < end) {
        const size_t blank = value.find(' ', cut);
        const size_t word_end = blank == std::string::npos || blank >= end ? end : blank + 1;
        if (width > 0 && !fits(from, word_end))
            break;
        cut = word_end;
    }
    if (cut == from) {
        // A word wider than the box: the characters that fit, at least one.
        cut = std::min(next_char_(from), end);
        while (cut < end && fits(from, std::min(next_char_(cut), end)))
            cut = std::min(next_char_(cut), end);
    }
    return {{from, cut}, cut < end ? cut : after_line};
}

const std::vector<form_control::row_span>& form_control::rows() {
    const int width = m_pos.width;
    const litehtml::uint_ptr font = get_font();
    if (rows_width_ == width && rows_font_ == font && rows_value_ == value)
        return rows_;
    if (kind != textarea) {
        rows_.assign(1, {0, value.size()});
    } else {
        if (rows_width_ != width || rows_font_ != font)
            rows_.clear();
        const std::string& before = rows_value_;
        const size_t most = most_row_bytes_(width);
        // What the wrapping of row i read of the text before: a row that
        // ends its line read the line break, the last row the text's end;
        // a row cut inside its line read the word after the cut up to its
        // blank or the line's end (while the row stays under `most` bytes),
        // and the character after the cut.
        const auto reach = [&](size_t i) {
            const row_span& r = rows_[i];
            if (i + 1 == rows_.size())
                return before.size() + 1;
            if (rows_[i + 1].from != r.to)
                return r.to + 1;
            const size_t bound = std::min(r.from + most + 1, before.size());
            size_t end = r.to;
            while (end < bound && before[end] != ' ' && before[end] != '\n')
                ++end;
            return std::max(end + 1, next_char_in_(before, r.to));
        };
        remake_spans_(
            rows_,
            rows_.empty() ? text_change_{0, 0, value.size()} : change_between_(before, value),
            [this](size_t from) { return make_row_(from); }, reach);
    }
    rows_value_ = value;
    rows_width_ = width;
    rows_font_ = font;
    return rows_;
}

bool form_control::may_cut_before_(size_t from, size_t at) const {
    const char* text = value.c_str();
    const gunichar next = g_utf8_get_char(text + at);
    // What clings to the character before: marks, joiners, variation
    // selectors, skin tones and the second of a pair of regional letters.
    const auto clings = [](gunichar c) {
        return g_unichar_ismark(c) || c == 0x200D || c == 0x200C || (c >= 0xFE00 && c <= 0xFE0F) ||
               (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) ||
               (c >= 0x1F1E6 && c <= 0x1F1FF);
    };
    if (at <= from || clings(next))
        return false;
    const char* p = g_utf8_prev_char(text + at);
    gunichar before = g_utf8_get_char(p);
    // A virama joins the letters about it into one cluster.
    if (before == 0x200D || g_unichar_combining_class(before) == 9)
        return false;
    // The letter before, across the marks that sit on it (a few: a longer
    // heap of marks is not cut after).
    for (int marks = 0;
         g_unichar_ismark(before) || fribidi_get_joining_type(before) == FRIBIDI_JOINING_TYPE_T;
         ++marks) {
        if (marks == 16 || p <= text + from)
            return false;
        p = g_utf8_prev_char(p);
        before = g_utf8_get_char(p);
    }
    if (before >= 0x1F1E6 && before <= 0x1F1FF)
        return false;
    return !(FRIBIDI_JOINS_LEFT(fribidi_get_joining_type(before)) &&
             FRIBIDI_JOINS_RIGHT(fribidi_get_joining_type(next)));
}

std::pair<form_control::piece, size_t> form_control::make_piece_(size_t from) {
    const size_t end = value.size();
    const int level = level_at_(from);
    const auto same_level = [&](size_t at) { return at < end && level_at_(at) == level; };
    const auto is_char_start = [&](size_t at) {
        return (static_cast<unsigned char>(value[at]) & 0xC0) != 0x80;
    };
    // Up to `piece_most` bytes of the level: after the last blank of their
    // second half, or where the level ends.
    size_t to = 0, at = from, blank_cut = 0;
    for (; same_level(at) && at - from < piece_most; ++at)
        if (value[at] == ' ' && at >= from + piece_least)
            blank_cut = at + 1;
    if (!same_level(at)) {
        to = at;
    } else if (blank_cut) {
        to = blank_cut;
    } else {
        // A word longer than that: to its end, or where the level ends; a
        // word longer than `piece_long` bytes at the last place inside them
        // that shaping lets apart, else at the first after them.
        size_t safe = 0;
        for (; same_level(at); ++at) {
            if (value[at] == ' ') {
                to = at + 1;
                break;
            }
            if (is_char_start(at) && may_cut_before_(from, at)) {
                if (at - from > piece_long) {
                    to = safe ? safe : at;
                    break;
                }
                safe = at;
            }
        }
        if (!to)
            to = at;
    }
    // What the making read: up to the character at which it stopped (the
    // text's end for the last piece).
    const size_t read = std::max(at, to) + 4 - from;
    return {{from, to, width_of_(from, to), 0, level, read}, to < end ? to : std::string::npos};
}

const std::vector<form_control::piece>& form_control::pieces_() {
    const litehtml::uint_ptr font = get_font();
    if (pieces_made_ && pieces_font_ == font && pieces_value_ == value)
        return pieces_list_;
    if (!pieces_made_ || pieces_font_ != font)
        pieces_list_.clear();
    text_change_ change = pieces_list_.empty() ? text_change_{0, 0, value.size()}
                                               : change_between_(pieces_value_, value);
    // The embedding levels of the new value, as one paragraph: followed
    // from the old ones over a letter typed or deleted inside a word, else
    // worked out afresh, and then a change of level outside the changed
    // bytes (a first strong letter typed, turning the text's direction)
    // widens the change to it.
    std::vector<unsigned char> levels;
    const bool followed = kind != password && !pieces_list_.empty() && !levels_.empty() &&
                          follow_levels_(pieces_value_, value, change, levels_);
    if (followed) {
        levels.swap(levels_);
    } else if (kind != password && has_rtl_text(value)) {
        std::vector<char32_t> chars;
        chars.reserve(value.size());
        for (const char* p = value.c_str(); *p; p = g_utf8_next_char(p))
            chars.push_back(static_cast<unsigned char>(*p) < 0x80 ? static_cast<char32_t>(*p)
                                                                  : g_utf8_get_char(p));
        const std::vector<int> of_chars = embedding_levels(chars, false, true);
        levels.resize(value.size());
        for (size_t at = 0, i = 0; at < value.size(); ++at) {
            if (at > 0 && !inside_char_(value[at]))
                ++i;
            levels[at] = static_cast<unsigned char>(of_chars[i]);
        }
    }
    if (!followed && !pieces_list_.empty() && (!levels.empty() || !levels_.empty())) {
        // A text without right-to-left letters is all of level 0.
        if (levels.empty())
            levels.assign(value.size(), 0);
        if (levels_.empty())
            levels_.assign(pieces_value_.size(), 0);
        change.head = static_cast<size_t>(
            std::mismatch(levels_.begin(),
                          levels_.begin() + static_cast<std::ptrdiff_t>(change.head),
                          levels.begin())
                .first -
            levels_.begin());
        const size_t tail = levels_.size() - change.old_tail;
        const size_t alike = static_cast<size_t>(
            std::mismatch(levels_.rbegin(), levels_.rbegin() + static_cast<std::ptrdiff_t>(tail),
                          levels.rbegin())
                .first -
            levels_.rbegin());
        if (alike < tail) {
            change.old_tail = levels_.size() - alike;
            change.new_tail = levels.size() - alike;
        }
        if (std::all_of(levels.begin(), levels.end(), [](unsigned char l) { return l == 0; }))
            levels.clear();
    }
    const auto reach = [&](size_t i) { return pieces_list_[i].from + pieces_list_[i].reach; };
    levels_.swap(levels); // the new value's, for making the pieces
    remake_spans_(
        pieces_list_, change, [this](size_t from) { return make_piece_(from); }, reach);
    // Where the pieces stand: in the visual order of their levels.
    std::vector<int> of_pieces(pieces_list_.size());
    for (size_t i = 0; i < pieces_list_.size(); ++i)
        of_pieces[i] = pieces_list_[i].level;
    pieces_shown_.clear();
    int x = 0;
    for (const int i : visual_order(of_pieces)) {
        piece& p = pieces_list_[static_cast<size_t>(i)];
        p.x = x;
        x += p.width;
        pieces_shown_.push_back(static_cast<size_t>(i));
    }
    pieces_width_ = x;
    pieces_value_ = value;
    pieces_font_ = font;
    pieces_made_ = true;
    return pieces_list_;
}

int form_control::x_in_(const piece& p, size_t at) {
    const int into = width_of_(p.from, std::min(std::max(at, p.from), p.to));
    // A right-to-left piece's characters run leftwards from its right edge.
    return p.level % 2 ? p.x + p.width - into : p.x + into;
}

size_t form_control::row_of(size_t at) {
    const auto& shown = rows();
    const auto after = std::upper_bound(shown.begin(), shown.end(), at,
                                        [](size_t a, const row_span& r) { return a < r.from; });
    return after == shown.begin() ? 0 : static_cast<size_t>(after - shown.begin()) - 1;
}

int form_control::x_at(size_t at) {
    at = std::min(at, value.size());
    if (kind == textarea)
        return width_of_(rows()[row_of(at)].from, at);
    const auto& list = pieces_();
    const auto holder = std::upper_bound(list.begin(), list.end(), at,
                                         [](size_t a, const piece& p) { return a < p.from; }) -
                        1;
    return x_in_(*holder, at);
}

litehtml::position form_control::caret_place() {
    const int line = line_height_();
    const size_t row = row_of(caret);
    return litehtml::position(x_at(caret) - scroll_x,
                              (static_cast<int>(row) - static_cast<int>(first_row)) * line, 1,
                              line);
}

size_t form_control::caret_from_point(int x, int y) {
    x += scroll_x;
    // The offsets to choose from: those of the row under the point, or of
    // the piece of a text field under it (its end being where the next
    // piece starts).
    size_t from = 0, to = 0;
    const piece* shown_piece = nullptr;
    bool wrapped = false;
    if (kind == textarea) {
        const auto& shown = rows();
        size_t row = first_row + static_cast<size_t>(std::max(y, 0) / line_height_());
        row = std::min(row, shown.size() - 1);
        // A wrapped row's end is where the next row starts: not this row's.
        wrapped = row + 1 < shown.size() && shown[row + 1].from == shown[row].to;
        from = shown[row].from;
        to = shown[row].to;
    } else {
        const auto& list = pieces_();
        const auto under = std::upper_bound(pieces_shown_.begin(), pieces_shown_.end(), x,
                                            [&list](int at, size_t i) { return at < list[i].x; });
        shown_piece = &list[under == pieces_shown_.begin() ? pieces_shown_.front() : *(under - 1)];
        from = shown_piece->from;
        to = shown_piece->to;
    }
    size_t best = from;
    int best_d = 1 << 30;
    for (const char* p = value.c_str() + from;; p = g_utf8_next_char(p)) {
        const size_t at = static_cast<size_t>(p - value.c_str());
        if (at > to || (wrapped && at == to))
            break;
        const int d = std::abs((shown_piece ? x_in_(*shown_piece, at) : width_of_(from, at)) - x);
        if (d < best_d) {
            best_d = d;
            best = at;
        }
        if (!*p)
            break;
    }
    return best;
}

void form_control::follow_caret() {
    if (!focused) {
        // A field left shows its start again: at the right of a text that
        // reads right to left.
        scroll_x = 0;
        first_row = 0;
        if (kind != textarea)
            scroll_x = std::max(0, x_at(0) - std::max(m_pos.width, 1) + 1);
        return;
    }
    if (kind == textarea) {
        const size_t row = row_of(caret);
        const size_t shown = static_cast<size_t>(std::max(1, m_pos.height / line_height_()));
        if (row < first_row)
            first_row = row;
        else if (row >= first_row + shown)
            first_row = row + 1 - shown;
        const size_t count = rows().size();
        first_row = std::min(first_row, count > shown ? count - shown : 0);
        return;
    }
    const int width = std::max(m_pos.width, 1);
    const int at = x_at(caret);
    pieces_();
    const int whole = pieces_width_;
    if (at - scroll_x > width - 1)
        scroll_x = at - width + 1;
    if (at < scroll_x)
        scroll_x = at;
    scroll_x = std::max(0, std::min(scroll_x, whole - width + 1));
}

void form_control::draw_value_(cairo_t* cr, const litehtml::position& pos, int left,
                               page_font* font, litehtml::web_color colour) {
    const size_t from = selection_start(), to = selection_end();
    const bool selected = has_selection();
    if (kind == textarea) {
        const auto& shown_rows = rows();
        // The rows the content box shows, the last maybe in part.
        const size_t end = std::min(
            shown_rows.size(),
            first_row + static_cast<size_t>(std::max(pos.height, 0) / std::max(font->height, 1)) +
                1);
        // The selected text lies on a highlight, row by row.
        for (size_t i = first_row; selected && i < end; ++i) {
            const row_span& r = shown_rows[i];
            const size_t a = std::max(from, r.from), b = std::min(to, r.to);
            const bool line_end = r.to < value.size() && value[r.to] == '\n' && a == r.to &&
                                  from <= r.to && to > r.to;
            if (a < b || line_end) {
                const int x = width_of_(r.from, a);
                const int w = a < b ? width_of_(r.from, b) - x : 4; // a selected line end
                cairo_set_source_rgb(cr, 0.70, 0.82, 1.0);
                cairo_rectangle(cr, left + x,
                                pos.y + static_cast<int>(i - first_row) * font->height, w,
                                font->height);
                cairo_fill(cr);
            }
        }
        for (size_t i = first_row; i < end; ++i) {
            const row_span& r = shown_rows[i];
            container_->show_text(cr, value.substr(r.from, r.to - r.from), font, colour, left,
                                  pos.y + static_cast<int>(i - first_row) * font->height +
                                      font->ascent);
        }
        return;
    }
    // The pieces that show between the box's edges, from the left (with a
    // line's height to spare on each side for ink beyond a glyph's
    // advance): the selected text of each on a highlight, then their text.
    const auto& list = pieces_();
    const int spare = font->height;
    const auto first_shown =
        std::upper_bound(pieces_shown_.begin(), pieces_shown_.end(), scroll_x - spare,
                         [&list](int at, size_t i) { return at < list[i].x + list[i].width; });
    const auto shown_end =
        std::lower_bound(first_shown, pieces_shown_.end(), scroll_x + pos.width + spare,
                         [&list](size_t i, int at) { return list[i].x < at; });
    for (auto i = first_shown; selected && i != shown_end; ++i) {
        const piece& p = list[*i];
        if (std::max(from, p.from) >= std::min(to, p.to))
            continue;
        const int a = x_in_(p, std::max(from, p.from)), b = x_in_(p, std::min(to, p.to));
        cairo_set_source_rgb(cr, 0.70, 0.82, 1.0);
        cairo_rectangle(cr, left + std::min(a, b), pos.y, std::abs(b - a), font->height);
        cairo_fill(cr);
    }
    for (auto i = first_shown; i != shown_end; ++i) {
        const piece& p = list[*i];
        container_->show_text(cr, shown_between_(p.from, p.to), font, colour, left + p.x,
                              pos.y + font->ascent, p.level % 2 != 0);
    }
}

void form_control::draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
    litehtml::html_tag::draw(hdc, x, y, clip); // background and borders
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    if (!cr)
        return;
    collect_children();
    litehtml::position pos = m_pos;
    pos.x += x;
    pos.y += y;
    auto* font = reinterpret_cast<page_font*>(get_font());
    if (!font)
        return;
    litehtml::web_color colour = get_color("color", true, litehtml::web_color(0, 0, 0));
    cairo_save(cr);
    switch (kind) {
    case checkbox:
    case radio:
        if (checked) {
            cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
            if (kind == radio)
                cairo_arc(cr, pos.x + pos.width / 2.0, pos.y + pos.height / 2.0, pos.width / 4.0, 0,
                          2 * G_PI);
            else
                cairo_rectangle(cr, pos.x + 3, pos.y + 3, pos.width - 6, pos.height - 6);
            cairo_fill(cr);
        }
        break;
    case select: {
        cairo_rectangle(cr, pos.x, pos.y, pos.width, pos.height);
        cairo_clip(cr);
        container_->show_text(cr, shown_text(), font, colour, pos.x + 1, pos.y + font->ascent);
        // the drop-down arrow
        double ax = pos.right() - 12, ay = pos.y + pos.height / 2.0 - 2;
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, ax + 8, ay);
        cairo_line_to(cr, ax + 4, ay + 4);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    }
    case text:
    case password:
    case textarea:
    case submit:
    case reset:
    case button: {
        cairo_rectangle(cr, pos.x, pos.y, pos.width, pos.height);
        cairo_clip(cr);
        // An empty field shows its placeholder, grey, until something is typed.
        const char* placeholder = is_text_field() ? get_attr("placeholder") : nullptr;
        const bool hint = value.empty() && placeholder && *placeholder;
        if (is_text_field())
            follow_caret();
        if (is_text_field() && !hint) {
            draw_value_(cr, pos, pos.x - scroll_x, font, colour);
        } else {
            const std::string shown = hint ? std::string(placeholder) : shown_text();
            if (hint)
                colour = litehtml::web_color(0x8C, 0x8C, 0x8C);
            int line = 0;
            size_t start = 0;
            while (start <= shown.size()) {
                size_t nl = kind == textarea ? shown.find('\n', start) : std::string::npos;
                std::string part =
                    shown.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
                container_->show_text(cr, part, font, colour, pos.x,
                                      pos.y + line * font->height + font->ascent);
                if (nl == std::string::npos)
                    break;
                start = nl + 1;
                ++line;
            }
        }
        if (focused && is_text_field()) {
            const litehtml::position at = caret_place();
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_rectangle(cr, pos.x + at.x, pos.y + at.y, 1, at.height);
            cairo_fill(cr);
        }
        break;
    }
    default:
        break;
    }
    cairo_restore(cr);
}

} // namespace platform::html
