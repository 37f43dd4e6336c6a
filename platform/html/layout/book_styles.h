#pragma once
// Styles that books use and the page engine (litehtml 0.6) reads but never
// applies, applied to a document once its styles are computed: the font
// variants of font-variant: small-caps (font-variant-caps too), of
// letter-spacing and of the language of Chinese, Japanese and Korean text
// (whose characters look different in each), given to every element that
// asks for one. Directions and alignment are bidi_lines.h's. Internal to
// platform/html.
#include "platform/html/layout/book_style_names.h"

#include <litehtml.h>

namespace platform::html {

class page_container;

// Gives the elements of a styled document the font variants they ask for;
// their words are measured again in them. Safe to call again after the
// styles were computed anew.
void apply_font_variants(const litehtml::element::ptr& root, page_container& container,
                         const book_style_names& names);

} // namespace platform::html
