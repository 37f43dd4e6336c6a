// Words of different elements that no line may break between (word chains)
// kept on one line, and words that a float made the engine put back on the
// line before set again where they belong.
#include "platform/html/text/line_breaks.h"

#include "platform/html/common/element_access.h"
#include "platform/html/text/engine_words.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

namespace platform::html {

namespace {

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
// in `out` (and so in `known`) are not added again.
void find_pulled_(const litehtml::element::ptr& el, std::vector<pulled_word>& out,
                  std::unordered_set<const litehtml::element*>& known) {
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
            if (known.insert(word.get()).second)
                out.push_back({word, tag, blank->get_position().width});
        }
    }
    for (const auto& kid : element_access::children(*el))
        if (!is_text_element(*kid))
            find_pulled_(kid, out, known);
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
    std::unordered_set<const litehtml::element*> known_pulled;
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
            find_pulled_(doc.root(), pulled, known_pulled);
            again = again || pulled.size() > known;
        }
        if (!again)
            return;
    }
}

} // namespace platform::html
