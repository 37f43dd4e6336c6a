// Hostile books for the benchmarks, written at run time (none is stored):
// small files that ask the reader for a great deal of memory or time.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

// Writes the hostile books into `folder` and returns their paths, in order:
//   deep_nesting.epub    a chapter of 100 000 elements open inside each other
//   huge_picture.epub    a 7000 x 7000 PNG (a few hundred kilobytes) drawn at 100 x 100
//   ratio_bomb.epub      200 MB of zeros packed into a few hundred kilobytes
//   many_items.epub      20 000 tiny chapters in the spine
//   long_selectors.epub  selectors of 5000 parts, rules nested 900 deep, a
//                        font of a million pixels and a 30 MB style sheet
//   huge_chapter.epub    a chapter of 23 MB
//   svg_entities.epub    an SVG picture of 2 KB whose text is 10 million
//                        characters of entities (100 of one of 100 of one of
//                        1000 characters)
//   svg_held_entities.epub  an SVG picture whose one <image> holds that
//                        picture as a data: URL
//   svg_long_line.epub   an SVG text line of 20 000 characters
//   svg_longer_line.epub and one of 200 000
//   svg_placed_glyphs.epub  a 1 MB SVG text with one x per glyph
//   epub_type_nesting.epub  200 000 elements open inside each other, each
//                        with an epub:type attribute
//   namespace_selectors.epub  a page of 5000 attributes each in a namespace
//                        of its own, its style sheet 5000 namespaces and 5000
//                        selectors of an attribute of any namespace
//   namespaced_svgs.epub a page of 342 KB whose root declares 4000 namespace
//                        prefixes and which holds 4000 empty inline <svg/>
//   svg_encoded_entities.epub  the picture of svg_entities.epub, its XML
//                        declaration naming windows-1252
//   svg_held_svgz.epub   an SVG picture holding 20 SVGZ pictures as data:
//                        URLs, each unpacking to 31 MB
//   svg_use_tree.epub    an SVG picture of <use> of groups of ten <use>, ten
//                        levels deep (3 KB)
//   nested_heights.epub  250 blocks of a fixed height of 2 pixels nested
//                        inside each other around 200 paragraphs (0.3 MB)
//   many_imports.epub    20 000 style elements of one @import each and one of
//                        20 000 @import rules (1 MB)
//   long_word.epub       a word of 30 000 letters with no place to break
//   wide_words.epub      a paragraph of 20 000 words each wider than the page
//   long_pre_line.epub   a preformatted line of 60 000 words (0.4 MB)
//   rtl_mixed_words.epub a right-to-left paragraph of 20 000 words that each
//                        change direction inside
//   rtl_nested_spans.epub  a right-to-left paragraph of 8000 words inside 100
//                        nested spans
//   scrolled_wide_words.epub  a paragraph of 4000 words wider than the page
//                        inside 250 nested blocks made to scroll
//   deep_float_words.epub  a right float holding 20 000 words 250 blocks down
//   many_sheet_links.epub  20 000 links to one small vertical style sheet and
//                        one to a horizontal alternate
//   svg_include_text.epub  an SVG text of 20 000 characters taken from an
//                        XInclude of text (a data: URL; 27 KB)
//   svg_include_xml.epub the same characters spliced in as markup
//   svg_named_fill.epub, svg_named_mask.epub, svg_named_style.epub  a
//                        rectangle whose fill, mask or style sheet names a
//                        whole document by url(data:image/svg+xml...#p),
//                        its pattern and mask a text of those characters
//   inline_svg_include.epub  an inline <svg> of the page holding the
//                        XInclude of text
//   svg_blurs_widths.epub  one picture with two blurs drawn at 80 widths
//                        on one page
// From nested_heights.epub on, each book is written beside the same page
// without what makes it hostile, as plain/NAME.epub in `folder`, whose time
// and memory the book's are held to.
// Throws std::runtime_error when a book cannot be written.
std::vector<std::string> write_hostile_books(const std::string& folder);

// The SVG pictures of the hostile books above, by the books' names without
// ".epub" (svg_entities, svg_held_entities, svg_long_line, svg_longer_line,
// svg_placed_glyphs, svg_encoded_entities, svg_held_svgz, svg_use_tree),
// also decoded as a book's cover picture is (picture_bench).
std::vector<std::pair<std::string, std::string>> hostile_svg_pictures();

// `bytes` packed with gzip (as an SVGZ picture is). Throws
// std::runtime_error when zlib fails.
std::string gzipped(const std::string& bytes);

} // namespace bench
