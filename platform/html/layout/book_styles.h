#pragma once
// Styles that books use and the page engine (litehtml 0.6) reads but never
// applies, applied to a document once its styles are computed: the font
// variants of font-variant: small-caps (font-variant-caps too), of
// letter-spacing and of the language of Chinese, Japanese and Korean text
// (whose characters look different in each), given to every element that
// asks for one. Directions and alignment are bidi_lines.h's. Internal to
// platform/html.
#include <litehtml.h>

#include <string_view>

namespace platform::html {

class page_container;

// The styles applied here that a page's text and style sheets name, so that
// only those are looked up (and pages naming none skip the walk).
struct book_style_names {
    bool small_caps = false;      // "small-caps" (font-variant, its longhand, font)
    bool caps_longhand = false;   // "font-variant-caps"
    bool letter_spacing = false;  // "letter-spacing"
    bool glyph_languages = false; // lang="ja", "zh" or "ko"
    void add(std::string_view text);
    bool any() const { return small_caps || letter_spacing || glyph_languages; }
};

// Gives the elements of a styled document the font variants they ask for;
// their words are measured again in them. Safe to call again after the
// styles were computed anew.
void apply_font_variants(const litehtml::element::ptr& root, page_container& container,
                         const book_style_names& names);

} // namespace platform::html
