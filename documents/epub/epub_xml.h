// Small helpers over the parsed documents of a book.
#pragma once

#include "core/xml/dom.h"
#include "core/xml/parser.h"
#include "documents/epub/book_path.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace vqm::applet {

// The reader's sources name the book-path helpers without their namespace.
using doc::find_book_file;
using doc::join_book_path;
using doc::normalise_book_path;
using doc::parent_of_book_path;
using doc::resolve_book_path;

// One XML file of the book read into a tree.
struct book_document {
    std::shared_ptr<jj::xml::dom> root;                 // null when the file holds no element
    std::multimap<std::string, std::string> namespaces; // declared URI -> prefix

    bool declares(const std::string& uri) const { return namespaces.count(uri) > 0; }
};

// Opening a file of the book failed (as opposed to reading it).
struct open_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What one document of a book (container, package, navigation, NCX) may
// hold. Far above any real book's (a table of contents of 50,000 entries
// takes about a fifth), and low enough that the documents a compilation
// holds at once stay within a few hundred megabytes and parse in well under
// a second whatever the unpacker admits.
jj::xml::parse_limits book_document_limits();

// Reads the file at `path` with namespace processing on. An empty `path`
// stands for a name that leaves the book. Throws open_error "unable to open
// the file: " followed by `shown_path` when the file cannot be opened, and
// std::runtime_error (`shown_path`, ": " and the reader's error) when the
// document goes past book_document_limits. A malformed document is logged
// and gives the tree read before the fault.
book_document read_book_document(const std::string& path, const std::string& shown_path);

// The attribute `name` of an element; null when absent.
const std::string* find_attribute(const jj::xml::dom& node, const std::string& name);
// The attribute's value, or an empty text when absent.
const std::string& attribute_or_empty(const jj::xml::dom& node, const std::string& name);

// The first element named `name` whose attribute `attr` equals `value`: the
// direct children first, then each child's subtree in turn.
std::shared_ptr<jj::xml::dom> find_by_attribute(const jj::xml::dom& node, const std::string& name,
                                                const std::string& attr, const std::string& value);

// The leading decimal integer of a text; 0 when it starts with no digit.
int leading_int(const std::string& text);

} // namespace vqm::applet
