// Text markers: "[bc:" key "]" inside a text, replaced by values from a map.
//
// The UI string table is one such map; layout elements use markers to put
// the local file URLs of their dependencies into their HTML source.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/xml/layout_dom.h"

// The opening of a marker.
extern const char* const marker_open;

// `text` with each marker replaced by the value of its key: the value as it
// stands, or escaped for XML text and double-quoted attributes when `escape`
// is set. A key that the map lacks loses its marker when `drop_missing` is
// set and keeps it whole otherwise. Values are not scanned again. A "[bc:"
// without a closing "]" and the rest of the text after it stay as they are.
std::string replace_markers(const std::map<std::string, std::string>& values,
                            const std::string& text, bool drop_missing, bool escape);

// `text` as text of a page that a marker pass goes over afterwards (users'
// words, folder names): escaped for markup (and for a double-quoted
// attribute when `attribute` is set), with each "[" written as "&#91;" so
// that no marker in it is filled in or dropped.
std::string marker_safe_text(const std::string& text, bool attribute);

// `text` with each marker replaced by the value of its key as text of a
// page (marker_safe_text, escaped for a double-quoted attribute too): the
// way users' and books' words go into a page. Markers of other keys stay.
std::string replace_markers_as_text(const std::map<std::string, std::string>& values,
                                    const std::string& text);

// `text` with the markers of the layout element's dependencies (the `path`
// children of its `dep` child, by their `name`) replaced by the "file:" URLs
// of their resolved local files; markers of other keys stay.
std::string resolve_dependencies(const std::string& text, const jj::xml::layout_pointer& element);

// The element's `source` text with its dependencies resolved; empty when the
// element has no `source` child.
std::string source_text(const jj::xml::layout_pointer& element);
