// The prepared page of a web box: the page text on its way to the browser,
// with the base URL its relative links and pictures resolve against.
//
// Two edits are made on the way. With markers on, every start tag gets a
// `tag_posxx` attribute holding the number of text bytes before it, the key
// that maps a text selection back to the page source. Then the head gets the
// two meta tags that declare the document mode and UTF-8. Nothing is written
// to disk: the record holds the page in memory.
#pragma once

#include <string>

namespace pui {

struct temp_file {
    // From a page file: the base is the "file:" URL of the file's folder
    // with a "/" appended. Throws std::runtime_error "file failed" (after a
    // DEBUG line) when the file cannot be read.
    temp_file(const std::string& file_path, bool markers);
    // From page text in memory, with the base as given; never fails.
    temp_file(const std::string& base, const std::string& text, bool markers);

    void clear();

    std::string base;
    std::string html;
};

// The marker pass: the text with " tag_posxx=\"N\"" placed before the end of
// every start tag, N counting the bytes outside tags before it. Quotes are
// not recognised inside tags, so a '>' in an attribute value ends the tag.
std::string add_tag_positions(const std::string& text);

// The head pass: the meta tags inserted after the head start tag that comes
// before "<body", or a whole head after the html start tag when there is no
// such head (or no "<body" at all). Searches are exact and case-sensitive.
void add_head_block(std::string& html);

// The local path of a "file:" URL as a page reads it: unescaped, with the
// slashes after "file:" reduced to the one an absolute path begins with.
std::string file_path_of_url(const std::string& url);

} // namespace pui
