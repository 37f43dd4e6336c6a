#include "platform/html/layout/book_styles.h"

#include "platform/html/common/element_access.h"
#include "platform/html/layout/page_container.h"

#include <cstring>

namespace platform::html {
namespace {

// The languages whose characters the fonts draw differently: their text
// asks for the font of the language.
std::string glyph_language_(const litehtml::element& el) {
    const char* lang = el.get_attr("lang");
    if (!lang)
        lang = el.get_attr("xml:lang");
    if (!lang)
        return {};
    const std::string tag = lower_case(lang);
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
    return v && strcasecmp(v, "inherit") != 0 ? v : nullptr;
}

void apply_(const litehtml::element::ptr& el, inherited from, page_container& container,
            litehtml::document& doc, const book_style_names& names) {
    // Words (the most of a page) have no styles of their own.
    if (el->get_display() == litehtml::display_inline_text)
        return;
    auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
    if (!tag)
        return;
    font_variant_wish& wish = from.wish;
    if (names.glyph_languages)
        if (std::string lang = glyph_language_(*el); !lang.empty())
            wish.language = lang;
    if (names.small_caps) {
        const char* caps = names.caps_longhand ? own_(*el, "font-variant-caps") : nullptr;
        if (!caps)
            caps = own_(*el, "font-variant");
        if (caps)
            wish.small_caps = lower_case(caps).find("small-caps") != std::string::npos;
    }
    if (const char* spacing = names.letter_spacing ? own_(*el, "letter-spacing") : nullptr) {
        wish.letter_spacing = 0;
        litehtml::css_length length;
        length.fromString(spacing, "normal", 0);
        if (!length.is_predefined())
            wish.letter_spacing = doc.cvt_units(length, el->get_font_size());
    }
    auto* font = reinterpret_cast<page_font*>(tag_access::font(*tag));
    page_font* wanted = container.font_variant(font, wish);
    if (wanted && wanted != font) {
        tag_access::font(*tag) = reinterpret_cast<litehtml::uint_ptr>(wanted);
        // Its words measured again in the new font.
        for (const auto& child : tag->children())
            if (is_text_element(*child))
                child->parse_styles(true);
    }
    for (const auto& child : tag->children())
        apply_(child, from, container, doc, names);
}

} // namespace

void apply_font_variants(const litehtml::element::ptr& root, page_container& container,
                         const book_style_names& names) {
    if (root && root->get_document() && names.any())
        apply_(root, {}, container, *root->get_document(), names);
}

} // namespace platform::html
