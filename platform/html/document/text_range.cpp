// Text ranges, the selection and the walk from a text position to the
// nearest element start on its left.
#include "platform/html/common/markup_escape.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/source/css_namespaces.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::html {
namespace {

std::string substr_chars_(std::string_view s, int from, int to) {
    const char* base = s.data();
    const char* end = base + s.size();
    const char* a = from > 0 ? g_utf8_offset_to_pointer(base, from) : base;
    const char* b = g_utf8_offset_to_pointer(base, to);
    if (a > end)
        a = end;
    if (b > end)
        b = end;
    return std::string(a, b);
}

// The characters a note counts for the first `offset` characters (code
// points) of a run.
int units_into_(const text_run& run, int offset) {
    if (offset <= 0)
        return 0;
    if (run.space || offset >= run.chars)
        return run.units;
    return utf16_units(substr_chars_(run.text, 0, offset));
}

} // namespace

text_position document_impl::position_at(int x, int y) {
    ensure_text_model();
    if (runs.empty())
        return {};
    // The run under the point, else the nearest run on the point's line, else
    // the nearest run above or below.
    int best = -1;
    long best_score = LONG_MAX;
    for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
        litehtml::position p = run_box(i);
        long dy = y < p.top() ? p.top() - y : y >= p.bottom() ? y - p.bottom() + 1 : 0;
        long dx = x < p.left() ? p.left() - x : x >= p.right() ? x - p.right() + 1 : 0;
        long score = dy * 100000 + dx;
        if (score < best_score) {
            best_score = score;
            best = i;
        }
        if (score == 0)
            break;
    }
    const text_run& run = runs[static_cast<size_t>(best)];
    litehtml::position p = run_box(best);
    auto* font = reinterpret_cast<page_font*>(run.el->get_font());
    int offset = 0;
    // A word that reads right to left starts at its right edge: the place
    // is measured from there, leftwards.
    const bool rtl = run.key && !container.rtl_words.empty() && container.rtl_words.count(run.key);
    const int along = rtl ? p.right() - 1 - x : x - p.left();
    if (run.space) {
        offset = along >= p.width / 2 ? 1 : 0;
    } else {
        int prev = 0;
        offset = run.chars;
        for (int c = 1; c <= run.chars; ++c) {
            int w = container.text_width_of(substr_chars_(run.text, 0, c), font);
            if (along < (prev + w) / 2) {
                offset = c - 1;
                break;
            }
            prev = w;
        }
    }
    return {best, offset};
}

bool document_impl::run_is_word_(int run) const {
    return run >= 0 && run < static_cast<int>(runs.size()) && !runs[static_cast<size_t>(run)].space;
}

std::string document_impl::text_between(const text_position& a, const text_position& b) const {
    std::string out;
    for (int r = a.run; r <= b.run && r < static_cast<int>(runs.size()); ++r) {
        const text_run& run = runs[static_cast<size_t>(r)];
        if (r > a.run) {
            const text_run& before = runs[static_cast<size_t>(r - 1)];
            if (run.block != before.block)
                out += "\r\n";
            else if (!run.space && !before.space && run.dropped_blank_before)
                out += " ";
        }
        int from = r == a.run ? a.offset : 0;
        int to = r == b.run ? b.offset : run.chars;
        if (from < to)
            out += substr_chars_(run.text, from, to);
    }
    return out;
}

namespace {

std::string start_tag_(const litehtml::element& el) {
    std::string out = "<" + upper_case(el.get_tagName() ? el.get_tagName() : "");
    if (const auto* attrs = element_attributes(el))
        for (auto& [k, v] : *attrs)
            if (!is_namespaced_attribute_name(k))
                out += " " + k + "=\"" + markup_escaped(v, true) + "\"";
    return out + ">";
}

std::string end_tag_(const litehtml::element& el) {
    return "</" + upper_case(el.get_tagName() ? el.get_tagName() : "") + ">";
}

bool is_void_(const litehtml::element& el) {
    const char* t = el.get_tagName();
    if (!t)
        return false;
    static const char* const names[] = {"br",   "img",  "hr",  "input", "meta",
                                        "link", "area", "col", "wbr"};
    for (const char* n : names)
        if (strcasecmp(n, t) == 0)
            return true;
    return false;
}

} // namespace

std::string document_impl::html_between(const text_position& a, const text_position& b) const {
    if (runs.empty() || a.run >= static_cast<int>(runs.size()) ||
        b.run >= static_cast<int>(runs.size()))
        return {};
    auto first = runs[static_cast<size_t>(a.run)].el;
    auto last = runs[static_cast<size_t>(b.run)].el;
    // the elements holding the start, outermost first, below the common ancestor
    std::vector<litehtml::element::ptr> start_chain, end_chain;
    for (auto p = first->parent(); p; p = p->parent())
        start_chain.insert(start_chain.begin(), p);
    for (auto p = last->parent(); p; p = p->parent())
        end_chain.insert(end_chain.begin(), p);
    size_t common = 0;
    while (common < start_chain.size() && common < end_chain.size() &&
           start_chain[common] == end_chain[common])
        ++common;
    std::vector<litehtml::element*> open;
    std::string out;
    for (size_t i = common; i < start_chain.size(); ++i) {
        out += start_tag_(*start_chain[i]);
        open.push_back(start_chain[i].get());
    }
    int from = run_token[static_cast<size_t>(a.run)], to = run_token[static_cast<size_t>(b.run)];
    for (int t = from; t <= to; ++t) {
        const markup_token& tok = tokens[static_cast<size_t>(t)];
        if (tok.kind == markup_token::text) {
            const text_run& run = runs[static_cast<size_t>(tok.run)];
            int f = tok.run == a.run ? a.offset : 0;
            int e = tok.run == b.run ? b.offset : run.chars;
            if (f < e)
                out += markup_escaped(substr_chars_(run.text, f, e), false);
        } else if (tok.kind == markup_token::start) {
            out += start_tag_(*tok.el);
            if (!is_void_(*tok.el))
                open.push_back(tok.el.get());
        } else {
            auto it = std::find(open.begin(), open.end(), tok.el.get());
            if (it == open.end())
                continue;
            while (!open.empty()) {
                litehtml::element* top = open.back();
                open.pop_back();
                out += end_tag_(*top);
                if (top == tok.el.get())
                    break;
            }
        }
    }
    while (!open.empty()) {
        out += end_tag_(*open.back());
        open.pop_back();
    }
    return out;
}

// ---- text_range ---------------------------------------------------------------

bool text_range::move_to_point(int x, int y) {
    if (!doc_ || generation_ != doc_->generation)
        return false;
    doc_->ensure_text_model();
    if (doc_->runs.empty())
        return false;
    start = end = doc_->position_at(x + doc_->scroll_x, y + doc_->scroll_y);
    return true;
}

bool text_range::expand_to_word() {
    if (!doc_ || generation_ != doc_->generation || doc_->runs.empty())
        return false;
    const auto& runs = doc_->runs;
    int r = start.run;
    // a position at the very end of a word belongs to that word
    if (!doc_->run_is_word_(r) && start.offset == 0 && doc_->run_is_word_(r - 1))
        --r;
    // and one at the end of a blank belongs to the word that follows
    else if (!doc_->run_is_word_(r) && r >= 0 && r < static_cast<int>(runs.size()) &&
             start.offset >= runs[static_cast<size_t>(r)].chars && doc_->run_is_word_(r + 1))
        ++r;
    if (!doc_->run_is_word_(r)) {
        start = {r, 0};
        end = {r, runs[static_cast<size_t>(r)].chars};
        return true;
    }
    int first = r, last = r;
    // a word split by markup (<b>wo</b>rd) is several runs without a blank
    while (doc_->run_is_word_(first - 1) &&
           runs[static_cast<size_t>(first - 1)].block == runs[static_cast<size_t>(r)].block)
        --first;
    while (doc_->run_is_word_(last + 1) &&
           runs[static_cast<size_t>(last + 1)].block == runs[static_cast<size_t>(r)].block)
        ++last;
    start = {first, 0};
    end = {last, runs[static_cast<size_t>(last)].chars};
    // the blanks after a word belong to it, as in the system's word selection
    while (end.run + 1 < static_cast<int>(runs.size()) &&
           runs[static_cast<size_t>(end.run + 1)].space &&
           runs[static_cast<size_t>(end.run + 1)].block == runs[static_cast<size_t>(r)].block)
        end = {end.run + 1, runs[static_cast<size_t>(end.run + 1)].chars};
    return true;
}

void text_range::set_end_point(end_point how, const text_range& other) {
    switch (how) {
    case end_point::start_to_start:
        start = other.start;
        break;
    case end_point::start_to_end:
        start = other.end;
        break;
    case end_point::end_to_start:
        end = other.start;
        break;
    case end_point::end_to_end:
        end = other.end;
        break;
    }
    if (end < start) {
        if (how == end_point::start_to_start || how == end_point::start_to_end)
            end = start;
        else
            start = end;
    }
}

void text_range::collapse(bool to_start) {
    if (to_start)
        end = start;
    else
        start = end;
}

std::string text_range::text() const {
    if (!doc_ || generation_ != doc_->generation)
        return {};
    return doc_->text_between(start, end);
}

std::string text_range::html_text() const {
    if (!doc_ || generation_ != doc_->generation || empty())
        return {};
    return doc_->html_between(start, end);
}

bool text_range::select() const {
    if (!doc_ || generation_ != doc_->generation)
        return false;
    doc_->sel_start = start;
    doc_->sel_end = end;
    doc_->has_selection = !empty();
    doc_->invalidate();
    return true;
}

// ---- document: selection and the anchor walk ------------------------------

text_range document::body_range() const {
    auto& d = *impl_;
    d.ensure_text_model();
    text_range r;
    r.doc_ = impl_;
    r.generation_ = d.generation;
    if (!d.runs.empty())
        r.end = {static_cast<int>(d.runs.size()) - 1, d.runs.back().chars};
    return r;
}

text_range document::selection() const {
    auto& d = *impl_;
    d.ensure_text_model();
    text_range r;
    r.doc_ = impl_;
    r.generation_ = d.generation;
    if (d.has_selection) {
        r.start = d.sel_start;
        r.end = d.sel_end;
    }
    return r;
}

std::string document::selection_type() const {
    return impl_->has_selection && !(impl_->sel_start == impl_->sel_end) ? "Text" : "None";
}

void document::clear_selection() {
    if (!impl_->has_selection)
        return;
    impl_->has_selection = false;
    impl_->invalidate();
}

anchor_point document::anchor_before(const text_position& position,
                                     const std::string& skip_id) const {
    auto& d = *impl_;
    d.ensure_text_model();
    anchor_point result;
    if (position.run < 0 || position.run >= static_cast<int>(d.runs.size()))
        return result;
    const int first = d.run_token[static_cast<size_t>(position.run)];
    const auto skipped = [&](const markup_token& tok) {
        const char* id = tok.el->get_attr("id");
        return !skip_id.empty() && id && skip_id == id;
    };
    // Characters are counted in the unit a note stores, which the book walks
    // in the page's source to mark the passage: UTF-16 units (a character
    // beyond the basic plane counts two), and the blank where a line wraps
    // counts as the blank it is in the text.
    const int own = d.tokens[static_cast<size_t>(first)].hidden_units +
                    units_into_(d.runs[static_cast<size_t>(position.run)], position.offset);
    // As the browser's markup pointer moves: a stretch of text up to the
    // next tag is one step, each tag another.
    int chars = own;
    int steps = 0;
    bool text_left = position.offset > 0; // part of the position's run lies to the left
    int t = first - 1;
    while (true) {
        bool passed_text = text_left;
        for (; t >= 0 && d.tokens[static_cast<size_t>(t)].kind == markup_token::text; --t) {
            const markup_token& tok = d.tokens[static_cast<size_t>(t)];
            chars += d.runs[static_cast<size_t>(tok.run)].units + tok.hidden_units;
            passed_text = true;
        }
        text_left = false;
        if (passed_text && ++steps > anchor_walk_steps)
            break;
        if (t < 0 || ++steps > anchor_walk_steps)
            break;
        const markup_token& tok = d.tokens[static_cast<size_t>(t--)];
        if (tok.kind == markup_token::start && !skipped(tok)) {
            result.anchor = d.wrap(tok.el);
            result.offset = chars;
            result.found = true;
            return result;
        }
        chars += tok.hidden_units; // what lies between this tag and the one before it
    }
    // No element within reach: the element that holds the position, with the
    // characters from its start.
    const auto scope = d.runs[static_cast<size_t>(position.run)].el->parent();
    chars = own;
    for (t = first - 1; t >= 0; --t) {
        const markup_token& tok = d.tokens[static_cast<size_t>(t)];
        if (tok.kind == markup_token::start && tok.el == scope)
            break;
        chars += tok.hidden_units;
        if (tok.kind == markup_token::text)
            chars += d.runs[static_cast<size_t>(tok.run)].units;
    }
    result.anchor = d.wrap(scope);
    result.offset = chars;
    return result;
}

} // namespace platform::html
