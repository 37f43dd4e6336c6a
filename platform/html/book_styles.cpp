/*
 * Gives the elements of a litehtml tree fonts that follow their small caps, letter spacing and
 * East Asian language. mentions_book_styles is a plain text search that tells whether a text names
 * any of these, and apply_font_variants walks the tree from its root. On the way down each tag
 * adds its own values to the wish handed to it, asks the page_container for the matching font and
 * stores that in the tag.
 */
#include "platform/html/book_styles.h"

#include "platform/html/document_impl.h"

#include <cstring>

namespace platform::html {
namespace {

// Names the member through the derived type, which may access it, yet gets a pointer to a member
// of html_tag. It therefore works on any html_tag without casting the object, and the returned
// reference lets apply_ replace the font.
struct tag_font : litehtml::html_tag {
    static litehtml::uint_ptr& font(litehtml::html_tag& t) { return t.*(&tag_font::m_font); }
};

bool contains_(std::string_view text, const char* word) {
    return text.find(word) != std::string_view::npos;
}

std::string lower_(const char* s) {
    std::string out = s ? s : "";
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The languages whose characters the fonts draw differently: their text
// asks for the font of the language.
std::string glyph_language_(const litehtml::element& el) {
    const char* lang = el.get_attr("lang");
    if (!lang)
        lang = el.get_attr("xml:lang");
    if (!lang)
        return {};
    const std::string tag = lower_(lang);
    // The third character must end the subtag: "zh-Hant" gives "zh-hant", while "jav" is refused.
    // tag[2] is read only when the tag is longer than two characters.
    for (const char* l : {"ja", "ko", "zh"})
        if (tag.compare(0, 2, l) == 0 && (tag.size() == 2 || tag[2] == '-' || tag[2] == '_'))
            return tag;
    return {};
}

// What an element's children inherit.
struct inherited {
    font_variant_wish wish;
};

// An element's own value of a property (not its parent's), or null.
const char* own_(const litehtml::element& el, const char* property) {
    const char* v = el.get_style_property(property, false, nullptr);
    // A written "inherit" counts as no value, so the wish handed down from the parent stands.
    return v && strcasecmp(v, "inherit") != 0 ? v : nullptr;
}

// `from` is taken by value: what a tag changes reaches its descendants but not its siblings.
// Elements that are not an html_tag end the descent.
void apply_(const litehtml::element::ptr& el, inherited from, page_container& container,
            litehtml::document& doc) {
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return;
    font_variant_wish& wish = from.wish;
    if (std::string lang = glyph_language_(*el); !lang.empty())
        wish.language = lang;
    const char* caps = own_(*el, "font-variant-caps");
    if (!caps)
        caps = own_(*el, "font-variant");
    if (caps)
        wish.small_caps = lower_(caps).find("small-caps") != std::string::npos;
    if (const char* spacing = own_(*el, "letter-spacing")) {
        // Cleared first, so that "normal" cancels the parent's spacing. Other lengths are resolved
        // with this element's font size, and children inherit the result: 0.1em at 20px gives 2,
        // and a child at 10px keeps 2.
        wish.letter_spacing = 0;
        litehtml::css_length length;
        length.fromString(spacing, "normal", 0);
        if (!length.is_predefined())
            wish.letter_spacing = doc.cvt_units(length, el->get_font_size());
    }
    auto* font = reinterpret_cast<page_font*>(tag_font::font(*tag));
    page_font* wanted = container.font_variant(font, wish);
    if (wanted && wanted != font) {
        // Stored before the loop below, since text elements take their font from the parent when
        // their styles are parsed.
        tag_font::font(*tag) = reinterpret_cast<litehtml::uint_ptr>(wanted);
        // Its words measured again in the new font.
        for (size_t i = 0, n = el->get_children_count(); i < n; ++i) {
            auto child = el->get_child(static_cast<int>(i));
            if (is_text_element(*child))
                child->parse_styles(true);
        }
    }
    // `wish` refers into `from`, so the children receive the updated values.
    for (size_t i = 0, n = el->get_children_count(); i < n; ++i)
        apply_(el->get_child(static_cast<int>(i)), from, container, doc);
}

} // namespace

bool mentions_book_styles(std::string_view text) {
    // The quote after the language is left out so that "ja-JP" matches too, and xml:lang="ja" is
    // found by its ending. A match in ordinary prose also counts.
    return contains_(text, "small-caps") || contains_(text, "letter-spacing") ||
           contains_(text, "lang=\"ja") || contains_(text, "lang=\"zh") ||
           contains_(text, "lang=\"ko") || contains_(text, "lang='ja") ||
           contains_(text, "lang='zh") || contains_(text, "lang='ko");
}

void apply_font_variants(const litehtml::element::ptr& root, page_container& container) {
    if (root && root->get_document())
        apply_(root, {}, container, *root->get_document());
}

} // namespace platform::html
