#pragma once
// What a page's text and style sheets name of the styles that book_styles.h
// applies, found by a scan of the text as it is read. Internal to
// platform/html.
#include <string_view>

namespace platform::html {

// The styles book_styles.h applies that a page's text and style sheets name,
// so that only those are looked up (and pages naming none skip the walk).
struct book_style_names {
    bool small_caps = false;      // "small-caps" (font-variant, its longhand, font)
    bool caps_longhand = false;   // "font-variant-caps"
    bool letter_spacing = false;  // "letter-spacing"
    bool glyph_languages = false; // lang="ja", "zh" or "ko"
    void add(std::string_view text);
    bool any() const { return small_caps || letter_spacing || glyph_languages; }
};

} // namespace platform::html
