// Where the elements of a content file that navigation links name stand.
//
// A link into the middle of a file ("c7.xhtml#s7.1") starts a section of the
// reading order there. The sections of one file follow the file's own order
// whatever the order of the links, and a link to a place with nothing but
// headings shown between it and the section before it starts no section of
// its own: a chapter's heading followed directly by its first subsection's
// heading shows with the subsection's text, as a browser shows them. Both are
// read from the file's text without building a tree: content files are often
// not well-formed XML, and the pages lay them out leniently.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace vqm::applet {

struct anchor_place {
    std::size_t offset = 0; // of the start tag of the element that carries the id
    // How many things that show (runs of text outside tags, pictures and
    // other replaced elements) the body holds before that tag. Two places
    // with the same number have nothing shown between them.
    std::size_t shown_before = 0;
    // How many of those stand outside headings (h1 to h6). Two places with
    // the same number have nothing but headings, or nothing, shown between
    // them.
    std::size_t shown_outside_headings = 0;
};

// Every id of an (X)HTML text with the place of the first element that
// carries it, as a page's look-up by id finds it. Comments, processing
// instructions, the head and the text of scripts and style sheets show
// nothing.
std::unordered_map<std::string, anchor_place> find_anchor_places(const std::string& text);

} // namespace vqm::applet
