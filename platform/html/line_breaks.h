#pragma once
// Where lines of text may break. The page engine cuts text into words at
// blanks (and around every Han character) and breaks lines only between its
// words; these passes cut its words again at the places the Unicode
// line-breaking rules allow (pango's): between kana, after a hyphen or a
// dash, never before a closing mark such as "，" or "”"; and they keep the
// words of different elements together where the rules allow no break
// between them, which the engine would break between. Internal to
// platform/html.
#include <litehtml.h>

#include <cstddef>
#include <vector>

namespace platform::html {

// Cuts every run of words (text between blanks, within one element) at the
// line breaks the Unicode rules allow inside it, and joins words that the
// rules keep together (a Han character and the comma after it). The new
// words are measured in their element's font.
void split_at_line_breaks(const litehtml::element::ptr& root);

// After a layout: a word wider than the line it was placed on is cut
// between every two characters (grapheme clusters), so that it fills lines
// instead of running past their end. True when a word was cut: the document
// is to be laid out again. Text that may not wrap (white-space: nowrap or
// pre) is left whole.
bool split_overwide_words(const litehtml::element::ptr& root);

// Words of different elements that no line may break between, in order:
// nothing between them shows a blank and the Unicode rules allow no break
// there (a word in a link and the "," or ")" after it, the "[", "2" and "]"
// of a note mark in three elements), or they are words of one ruby (its
// base and its annotation in brackets), or pieces of one word (cut_word).
// The engine would break a line between any two elements.
struct word_chain {
    std::vector<litehtml::element::ptr> words;
    // The widest layout at which the chain did not fit on one line: at that
    // width or less its words break where they come.
    int loose_up_to = 0;
};
std::vector<word_chain> find_word_chains(const litehtml::element::ptr& root);

// Lays the document out `width` wide, each chain's words on one line: the
// first word of a chain goes on a line only where the rest fits after it.
// A word that a float made the engine put back on the line before, after
// the blank that ended that line, is laid out again at the start of its own
// line.
void render_keeping_chains(litehtml::document& doc, int width, std::vector<word_chain>& chains);

// True for a word of the engine: a text element that is no blank.
bool is_engine_word(const litehtml::element::ptr& el);

// Puts the pieces of a word, cut at the given byte offsets (ascending,
// inside the word), in its place in its parent, measured in its font. The
// pieces stay one word for line breaking: find_word_chains keeps them on
// one line ("(HAT)" cut where a right-to-left paragraph's brackets and the
// Latin letters inside them change direction).
void cut_word(const litehtml::element::ptr& word, const std::vector<std::size_t>& cuts);

} // namespace platform::html
