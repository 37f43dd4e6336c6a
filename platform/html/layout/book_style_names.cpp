// The scan of a page's text and style sheets for the styles book_styles.h
// applies.
#include "platform/html/layout/book_style_names.h"

namespace platform::html {
namespace {

bool contains_(std::string_view text, const char* word) {
    return text.find(word) != std::string_view::npos;
}

} // namespace

// Flags are only ever set, so calls for several texts add up; a mention in plain prose just costs
// a needless lookup later.
void book_style_names::add(std::string_view text) {
    small_caps = small_caps || contains_(text, "small-caps");
    caps_longhand = caps_longhand || contains_(text, "font-variant-caps");
    letter_spacing = letter_spacing || contains_(text, "letter-spacing");
    if (!glyph_languages)
        for (size_t at = text.find("lang="); at != std::string_view::npos;
             at = text.find("lang=", at + 5)) {
            // Cannot throw, as at + 5 is at most the text's length; a value cut short by the end
            // fails the size test.
            const std::string_view value = text.substr(at + 5, 3);
            // Only the opening quote and two letters are compared, so lang="ja-JP" counts too, as
            // does xml:lang, which ends in the same "lang=".
            if (value.size() == 3 && (value[0] == '"' || value[0] == '\'') &&
                (value.substr(1) == "ja" || value.substr(1) == "zh" || value.substr(1) == "ko")) {
                glyph_languages = true;
                break;
            }
        }
}

} // namespace platform::html
