// Line breaks by the Unicode rules: the engine's words cut again where pango
// says a line may break.
#include "platform/html/text/line_breaks.h"

#include "platform/html/common/element_access.h"
#include "platform/html/text/engine_words.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::html {

namespace {

// New words of `parent`: `text` cut at `cuts`, measured in its font. The
// pieces after the first are rests of one word (`whole`) or words of their
// own.
void add_pieces_(const litehtml::element::ptr& parent, const std::string& text,
                 const std::vector<std::size_t>& cuts, litehtml::elements_vector& out,
                 bool whole = false) {
    const auto doc = parent->get_document();
    std::size_t from = 0;
    // One round more than there are cuts, the last running to the end of the text: cuts 3 and 5 in
    // 8 bytes give the pieces 0-3, 3-5 and 5-8. No cuts give the whole text as one piece.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        const std::string piece_text = text.substr(from, to - from);
        std::shared_ptr<litehtml::el_text> piece;
        if (whole && i > 0)
            piece = std::make_shared<word_rest>(piece_text.c_str(), doc);
        else
            piece = std::make_shared<litehtml::el_text>(piece_text.c_str(), doc);
        // The parent comes first, because parse_styles takes the font from it to measure the text.
        piece->parent(parent);
        piece->parse_styles(false);
        out.push_back(piece);
        from = to;
    }
}

// Whether the book lets a line break between any two characters of the
// element's words (word-break: break-all).
bool breaks_all_(const litehtml::element& el) {
    return inherited_(el, {"word-break"}) == "break-all";
}

// Goes through the tree from `parent` down. Neighbouring words with no other element between them
// are joined into one text, and that text is cut afresh where a line may break, so a break the
// engine put in the wrong place disappears as well as a missing one being added. Children that are
// not words stay in their places and end a run.
void split_runs_(const litehtml::element::ptr& parent) {
    auto& kids = element_access::children(*parent);
    bool words = false;
    for (const auto& kid : kids)
        words = words || is_word_(kid);
    // Capitalised text keeps its words whole: each piece would get a capital.
    const char* transform = words ? parent->get_style_property("text-transform", true, "") : "";
    if (words && wraps_(*parent) && std::strcmp(transform ? transform : "", "capitalize") != 0) {
        // Asked once for the element, since its words all inherit the same value from it.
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
            // Plain ASCII runs skip pango and get no cuts, which joins them again if the engine
            // had cut them. With break-all even these go through breaks_, as a break may then fall
            // inside a Latin word.
            const std::vector<std::size_t> cuts = anywhere ? breaks_(text, true)
                                                  : unbreakable_ascii_(text)
                                                      ? std::vector<std::size_t>{}
                                                      : breaks_(text, false);
            // Both lists hold byte offsets into the joined text, so they compare directly: words
            // of 3 and 6 bytes give `now` as {3}. When they agree the engine's own elements are
            // kept and nothing is measured again.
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
    // `kids` refers to the parent's own list, so this walks the new children where they were
    // replaced. It also runs when the element's own words were left alone, as under nowrap or
    // capitalize, for an element inside may differ.
    for (const auto& kid : kids)
        if (!is_word_(kid))
            split_runs_(kid);
}

} // namespace

void split_at_line_breaks(const litehtml::element::ptr& root) {
    if (root)
        split_runs_(root);
}

bool is_engine_word(const litehtml::element::ptr& el) {
    return el && is_word_(el);
}

// Works in two passes: the cuts are gathered by word and the parents listed once each, then every
// parent's children are rebuilt in one go. So several words of one parent can be cut in the same
// call. The pieces after the first become word_rest, before which no line may break.
void cut_words(const std::vector<word_cut>& words) {
    std::unordered_map<const litehtml::element*, const std::vector<std::size_t>*> cuts_of;
    std::vector<litehtml::element::ptr> parents;
    std::unordered_set<const litehtml::element*> seen;
    for (const word_cut& cut : words) {
        const auto parent = cut.word->parent();
        if (!parent || cut.at.empty())
            continue;
        // Points into the caller's `words`, which outlives the map; a word given twice keeps its
        // later cuts.
        cuts_of[cut.word.get()] = &cut.at;
        if (seen.insert(parent.get()).second)
            parents.push_back(parent);
    }
    for (const auto& parent : parents) {
        auto& kids = element_access::children(*parent);
        litehtml::elements_vector out;
        out.reserve(kids.size());
        for (const auto& kid : kids) {
            const auto cut = cuts_of.find(kid.get());
            if (cut == cuts_of.end())
                out.push_back(kid);
            else
                add_pieces_(parent, text_source(*kid), *cut->second, out, true);
        }
        // Replaced only after the loop, since `kid` refers into the old list while it is read.
        kids = std::move(out);
    }
}

} // namespace platform::html
