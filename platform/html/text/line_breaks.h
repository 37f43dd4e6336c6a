#pragma once
// Where lines of text may break. The page engine cuts text into words at
// blanks (and around every Han character) and breaks lines only between its
// words; these passes cut its words again at the places the Unicode
// line-breaking rules allow (pango's): between kana, after a hyphen or a
// dash, never before a closing mark such as "，" or "”"; and they keep the
// words of different elements together where the rules allow no break
// between them, which the engine would break between; and they cut words
// and wrap preformatted lines that would pass the page's edge. Internal to
// platform/html.
#include <litehtml.h>

#include <cstddef>
#include <vector>

namespace platform::html {

// Cuts every run of words (text between blanks, within one element) at the
// line breaks the Unicode rules allow inside it, and joins words that the
// rules keep together (a Han character and the comma after it); in text
// whose book lets lines break inside words (word-break: break-all), between
// every two characters. The new words are measured in their element's font.
void split_at_line_breaks(const litehtml::element::ptr& root);

// After a layout `page_width` wide (CSS pixels), makes what would pass the
// edge where it is no longer seen fit inside it: the page's right edge, or
// that of a box made to scroll (overflow: auto or scroll), which a page
// cannot do:
// - a word that would pass it is cut into pieces that each fit between its
//   line's start and that edge; any other word stays whole and may run past
//   its box, as in a browser, unless the book lets long words break
//   (overflow-wrap or word-wrap: break-word or anywhere; word-break:
//   break-word), where a word too long for its line is cut into pieces as
//   wide as its line. Text that may not wrap (white-space: nowrap or pre) is
//   left whole here.
// - a line of preformatted text (white-space: pre) that would pass it goes
//   on on the next line, at its last blank before the edge with every blank
//   kept, or inside its word where it has none. Lines that fit are unchanged.
// - a table that passes it although the engine narrowed its columns as far
//   as their words allow has its widest words cut, down to the width that
//   narrows it enough, so that it fits at the next layout and a column of
//   narrower words keeps them whole, breaking its lines at blanks.
// True when something was cut or wrapped: the document is to be laid out
// again (and checked again). Undone by unfit_page.
bool fit_page(const litehtml::element::ptr& root, int page_width);

// Before a layout at another width: the words fit_page cut and the lines it
// wrapped are made whole again, as the page wrote them. True when anything
// changed (the chains are to be found again).
bool unfit_page(const litehtml::element::ptr& root);

// Words of different elements that no line may break between, in order:
// nothing between them shows a blank and the Unicode rules allow no break
// there (a word in a link and the "," or ")" after it, the "[", "2" and "]"
// of a note mark in three elements), or they are words of one ruby (its
// base and its annotation in brackets), or pieces of one word (cut_words).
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

// A word and the byte offsets (ascending, inside the word) to cut it at.
struct word_cut {
    litehtml::element::ptr word;
    std::vector<std::size_t> at;
};

// Puts the pieces of each word, cut at its offsets, in its place in its
// parent, measured in its font; each parent's children are laid out anew
// once, however many of its words are cut. The pieces stay one word for
// line breaking: find_word_chains keeps them on one line ("(HAT)" cut where
// a right-to-left paragraph's brackets and the Latin letters inside them
// change direction).
void cut_words(const std::vector<word_cut>& words);

} // namespace platform::html
