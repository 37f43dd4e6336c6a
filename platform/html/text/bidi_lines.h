#pragma once
// Right-to-left and mixed text on the page engine, which lays every line out
// left to right in the order of the source. Internal to platform/html.
//
// Before layout, blocks that read right to left get the opposite of their
// alignment (a block with no alignment of its own starts at the right); after
// each layout, every line of a block that reads right to left, or that holds
// right-to-left text, is turned about its middle (a right-to-left block) and
// its words are put in the order the Unicode bidirectional algorithm gives
// them (fribidi), words keeping their widths and the line its place. The
// direction of an element is its `dir` attribute, else its CSS `direction`,
// else, where no element above states one, a right-to-left language
// (`lang`/`xml:lang`: Arabic, Hebrew, Persian, Urdu ...). Inline elements
// that state a direction are isolated runs of it (<bdo> overrides).
#include <litehtml.h>

#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform::html {

// True when UTF-8 text holds a right-to-left letter (Hebrew, Arabic, Syriac,
// Thaana, N'Ko ...) or a right-to-left mark, embedding, override or isolate.
bool has_rtl_text(std::string_view utf8);

// True when a page or style sheet text says "rtl" (in any case, as a word
// of its own): only such pages, and pages with right-to-left letters, can
// hold right-to-left blocks.
bool mentions_rtl(std::string_view text);

// True for the languages written right to left (a BCP 47 tag: "ar",
// "he-IL", "fa", "ur-PK" ...).
bool is_rtl_language(std::string_view tag);

// The visual order of runs of the given embedding levels: from the highest
// level down to the lowest odd one, every stretch at that level or higher
// is reversed. out[i] is the run shown i-th from the left.
std::vector<int> visual_order(const std::vector<int>& levels);

// The embedding level of every character of a paragraph (UTF-32) whose base
// direction is right to left (`rtl`), left to right, or that of its first
// strong character (`automatic`).
std::vector<int> embedding_levels(const std::vector<char32_t>& text, bool rtl, bool automatic);

// Sets the alignment the engine lays each right-to-left block out with (see
// above); true when the document holds right-to-left blocks or text, so
// that order_lines must follow every layout. Safe to call again after the
// styles were computed anew.
bool prepare_directions(const litehtml::element::ptr& root);

// Cuts words whose characters the bidirectional algorithm gives different
// embedding levels where the level changes (a full stop after a bracket
// that closes Latin text in a right-to-left paragraph), so that every word
// is read in one direction. Once the directions are prepared, before layout.
void split_level_runs(const litehtml::element::ptr& root);

// The element a page with right-to-left text makes for a tag that the
// engine makes a plain tag, a link or a font of: the same, with boxes that
// follow its words as order_lines places them. Null for the engine's other
// elements.
std::shared_ptr<litehtml::element>
make_bidi_element(const char* tag, const litehtml::string_map& attributes,
                  const std::shared_ptr<litehtml::document>& doc);

// While one lives on a thread, the boxes of each element made by
// make_bidi_element are worked out once and kept (a span inside a hundred
// spans is otherwise worked out again for each of them): for a drawing of
// the page, during which nothing moves. The first one made on a thread
// keeps them until it ends; those made while it lives change nothing.
class inline_boxes_kept {
public:
    inline_boxes_kept();
    ~inline_boxes_kept();
    inline_boxes_kept(const inline_boxes_kept&) = delete;
    inline_boxes_kept& operator=(const inline_boxes_kept&) = delete;

private:
    bool owner_ = false;
};

// The text buffers of the words drawn right to left (the page container
// draws them from their right edge, with mirrored brackets).
using rtl_word_set = std::unordered_set<const char*>;

// Orders the lines of a laid-out document; the words drawn right to left
// go into `rtl_words`, emptied first.
void order_lines(const litehtml::element::ptr& root, rtl_word_set& rtl_words);

} // namespace platform::html
