// Item-tree files (".hcl"): a collection written as XML in the item-tree
// namespace, without white space between markup.
//
//   <collection xmlns="..."><item type=".." id=".." created="..">
//     <value name=".." mime=".." created=".." modified="..">text</value>
//     <value name=".."><path>file</path></value>
//     <value name=".."><collection xmlns="...">...</collection></value>
//   </item></collection>
//
// Times are written as 2012-05-01T10:20:30, with ".250000" only when there is
// a fraction of a second.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "core/itemtree/item.h"

namespace hicl {

// Appends the items of the document on `input` to `items`. A damaged or cut
// document is a failed read: false (the fault logged) and `items` left as
// it was, so that a caller never writes the part it got over the whole.
[[nodiscard]] bool read(collection& items, std::istream& input);

// Keeps a copy of the damaged file at `path` beside it (`path` + ".damaged",
// numbered when that exists) so that what it holds can still be recovered;
// the copy's path, empty when it could not be made (logged either way).
std::string keep_aside(const std::string& path);

// Writes `items` as one document; false when the stream failed.
bool write(const collection& items, std::ostream& output);

// The text form of a time in the files; empty for a time that is not set.
std::string time_text(const time& t);

// Replaces the file at `path` with what `fill` writes, or leaves it as it
// was: the new content goes to a temporary file in the same folder, which is
// flushed, checked and then renamed over `path`. False (and the fault
// logged) when `fill` returns false or throws, or the file cannot be
// written, flushed or renamed.
bool replace_file(const std::string& path, const std::function<bool(std::ostream&)>& fill);

// Whether `file_name` is the name `replace_file` gives its temporary file
// (".hcl-" and six letters or digits). A program killed mid-write leaves
// one behind; nothing else is named so.
bool is_replace_temporary(const std::string& file_name);

// Copies the file `from` over `to` through `replace_file`, so that a reader
// of `to` never sees half a copy and a failed copy leaves `to` as it was.
bool replace_with_copy(const std::string& from, const std::string& to);

// Writes `items` to the file at `path` through `replace_file`.
bool write_file(const collection& items, const std::string& path);

} // namespace hicl
