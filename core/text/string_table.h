// The process-wide table of interface texts, by string id.
//
// Filled from string-resource ("rsd") documents: each direct child "string"
// (rsd namespace) of the root with an "id" attribute gives one text; when an
// id occurs twice the first text stays. Loading reads the whole document
// before it touches the table, and a document that cannot be read whole
// leaves the table as it was. Readers on any thread see either the old or the
// new table, never a table being replaced.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/xml/dom.h"

namespace vqm {

class string_table {
public:
    using map_type = std::map<std::string, std::string>;

    // Replaces the table with the strings of `input`. Returns false, logs
    // the fault and keeps the current table when the document is damaged or
    // holds no root element.
    static bool load(std::istream& input);

    // The strings of an rsd document. `complete`, when given, tells whether
    // the document was read to its end without a fault.
    static map_type read(std::istream& input, bool* complete = nullptr);

    // The strings below `root` (none for an empty root) into `out`.
    static void collect(const std::shared_ptr<jj::xml::dom>& root, map_type& out);

    // The text of `id`, if the table has it.
    static std::optional<std::string> find(const std::string& id);

    // The current table; it stays valid, unchanged, while held.
    static std::shared_ptr<const map_type> snapshot();

    // Markers replaced by table texts, escaped; unknown keys dropped.
    static std::string replace_markers(const std::string& text);

    // Empties the table (at exit).
    static void clear();

    // ---- Lookups for the interface (core/text/string_lookup.cpp) ----
    // Every lookup carries its own English text, so the interface works with
    // an empty or incomplete table. Format texts use Boost.Format
    // placeholders ("%s" for the next argument, "%1%" for a given one).
    // None of them throws on a text that does not fit its arguments: a
    // table text that does not is logged and the English text is used.

    // The table's text for `id`; `default_text` when the id is absent.
    static std::string lookup(const std::string& id, const std::string& default_text);
    // The table's text (or `default_text`) formatted with `arg`.
    static std::string lookup_format(const std::string& id, const std::string& default_text,
                                     const std::string& arg);
    // The table's text (or `default_text`) formatted with `arg1`, then `arg2`.
    static std::string lookup_format2(const std::string& id, const std::string& default_text,
                                      const std::string& arg1, const std::string& arg2);
    // Id absent: the id itself, unformatted. Present: its text, formatted
    // with `arg` unless `arg` is empty.
    static std::string lookup_or_key(const std::string& id, const std::string& arg);
};

} // namespace vqm
