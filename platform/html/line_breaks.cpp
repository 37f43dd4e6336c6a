// Line breaks by the Unicode rules: the engine's words cut again where pango
// says a line may break, and words too wide for their line cut anywhere.
#include "platform/html/line_breaks.h"

#include "platform/html/document_impl.h"

#include <pango/pango.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace platform::html {

namespace {

struct element_access : litehtml::element {
    static litehtml::elements_vector& children(litehtml::element& e) {
        return e.*(&element_access::m_children);
    }
};

// A word of the engine: text between blanks (its blanks, line breaks and
// comments are elements of other kinds).
bool is_word_(const litehtml::element::ptr& el) {
    return typeid(*el) == typeid(litehtml::el_text) && !el->is_white_space() && !el->is_break();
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

// New words of `parent`: `text` cut at `cuts`, measured in its font.
void add_pieces_(const litehtml::element::ptr& parent, const std::string& text,
                 const std::vector<std::size_t>& cuts, litehtml::elements_vector& out) {
    const auto doc = parent->get_document();
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        auto piece = std::make_shared<litehtml::el_text>(text.substr(from, to - from).c_str(), doc);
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

void split_runs_(const litehtml::element::ptr& parent) {
    auto& kids = element_access::children(*parent);
    bool words = false;
    for (const auto& kid : kids)
        words = words || is_word_(kid);
    // Capitalised text keeps its words whole: each piece would get a capital.
    const char* transform = words ? parent->get_style_property("text-transform", true, "") : "";
    if (words && wraps_(*parent) && std::strcmp(transform ? transform : "", "capitalize") != 0) {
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
            const std::vector<std::size_t> cuts =
                unbreakable_ascii_(text) ? std::vector<std::size_t>{} : breaks_(text, false);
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

bool split_overwide_(const litehtml::element::ptr& parent) {
    auto& kids = element_access::children(*parent);
    bool changed = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const auto& kid = kids[i];
        if (!is_word_(kid)) {
            changed = split_overwide_(kid) || changed;
            continue;
        }
        const litehtml::box* line = element_box(*kid);
        if (!line || line->get_type() != litehtml::box_line || !wraps_(*parent))
            continue;
        const int room = box_right_limit(*line) - line->left();
        if (room <= 0 || kid->get_position().width <= room)
            continue;
        const std::string text = text_source(*kid);
        const std::vector<std::size_t> cuts = breaks_(text, true);
        if (cuts.empty())
            continue;
        litehtml::elements_vector pieces;
        add_pieces_(parent, text, cuts, pieces);
        kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
        kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
        i += pieces.size() - 1;
        changed = true;
    }
    return changed;
}

} // namespace

void split_at_line_breaks(const litehtml::element::ptr& root) {
    if (root)
        split_runs_(root);
}

bool split_overwide_words(const litehtml::element::ptr& root) {
    return root && split_overwide_(root);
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
    add_pieces_(parent, text_source(*word), cuts, pieces);
    const auto place = kids.erase(at);
    kids.insert(place, pieces.begin(), pieces.end());
}

} // namespace platform::html
