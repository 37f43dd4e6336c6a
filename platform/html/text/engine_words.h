#pragma once
// The engine's words as the line-breaking passes see them (line_breaks.cpp,
// word_chains.cpp, page_fit.cpp): the members of its elements they reach,
// the kinds of word they put in the place of its own, and where the Unicode
// rules let a line break inside a run of text. Internal to platform/html/text.
#include "platform/html/common/element_access.h"

#include <pango/pango.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace platform::html {

// The rest of a word cut where its characters change direction (cut_words):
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

// A word of the engine: text between blanks (its blanks, line breaks and
// comments are elements of other kinds).
inline bool is_word_(const litehtml::element::ptr& el) {
    const std::type_info& type = typeid(*el);
    return (type == typeid(litehtml::el_text) || type == typeid(word_rest) ||
            type == typeid(word_piece)) &&
           !el->is_white_space() && !el->is_break();
}

// Text in which the Unicode rules allow no break between blanks: ASCII
// letters, digits and the marks that hold on to them.
inline bool unbreakable_ascii_(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80 || !(std::isalnum(c) || std::strchr(".,;:'\"()[]&*", c)))
            return false;
    return true;
}

// The byte offsets inside `text` (neither 0 nor its end) where a line may
// break: by the line-breaking rules (`anywhere` false) or between any two
// grapheme clusters (`anywhere` true).
inline std::vector<std::size_t> breaks_(const std::string& text, bool anywhere) {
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

// Whether the element's lines may wrap at all.
inline bool wraps_(const litehtml::element& el) {
    const litehtml::white_space ws = el.get_white_space();
    return ws != litehtml::white_space_nowrap && ws != litehtml::white_space_pre;
}

// The value of the nearest of the element and its ancestors that declares
// one of `names` (an inherited property and its other names, the first name
// first where one element declares both); "" where none does.
inline std::string inherited_(const litehtml::element& el,
                              std::initializer_list<const char*> names) {
    for (const litehtml::element* e = &el; e; e = e->parent().get())
        for (const char* name : names)
            if (const char* value = e->get_style_property(name, false, nullptr))
                if (lower_case(value) != "inherit")
                    return lower_case(value);
    return {};
}

} // namespace platform::html
