/*
 * Loads one XML file of a book into a tree under fixed limits and looks up elements and attributes
 * in it. A file that cannot be opened or is too large ends in an exception, while a malformed one
 * yields a partial tree, so callers must test root before using it. The attribute lookups hand out
 * addresses inside the tree, which must outlive them.
 */
#include "documents/epub/epub_xml.h"

#include "core/log/log.h"
#include "core/xml/dom_parser.h"

#include <climits>
#include <fstream>

namespace vqm::applet {

jj::xml::parse_limits book_document_limits() {
    jj::xml::parse_limits limits;
    limits.max_nodes = 500000;
    limits.max_bytes = 24 * 1024 * 1024;
    return limits;
}

book_document read_book_document(const std::string& path, const std::string& shown_path) {
    std::ifstream in;
    // An empty path leaves the stream closed, so it ends in the same open_error as a missing file.
    if (!path.empty())
        in.open(path, std::ios::binary);
    if (!in.is_open())
        throw open_error("unable to open the file: " + shown_path);
    jj::xml::dom_parser<std::istream, jj::xml::dom> parser(in, true, true, "epub_compiler");
    parser.set_limits(book_document_limits());
    book_document doc;
    doc.root = parser.parse();
    // Tested before the tree is handed over: a document cut off by a limit is discarded, unlike a
    // malformed one.
    if (parser.over_limit())
        throw std::runtime_error(shown_path + ": " + parser.error);
    doc.namespaces = std::move(parser.namespaces);
    // A malformed document still gives the tree read up to the fault; the
    // fault is worth a line when the book then misbehaves.
    if (!parser.error.empty()) {
        log_line line(product_prefix);
        line << "vqm::applet::read_book_document"
             << ": " << shown_path << ": " << parser.error;
        line.flush_error();
    }
    return doc;
}

const std::string* find_attribute(const jj::xml::dom& node, const std::string& name) {
    const auto* attributes = node.attributes();
    if (!attributes)
        return nullptr;
    for (const auto& a : *attributes)
        if (a.name == name)
            return &a.value;
    return nullptr;
}

const std::string& attribute_or_empty(const jj::xml::dom& node, const std::string& name) {
    const std::string* value = find_attribute(node, name);
    // The result is a reference, so the absent case needs a string that outlives the call.
    return value ? *value : jj::xml::shared_empty_string();
}

std::shared_ptr<jj::xml::dom> find_by_attribute(const jj::xml::dom& node, const std::string& name,
                                                const std::string& attr, const std::string& value) {
    // A direct child wins over a deeper match in an earlier sibling. The node itself is not
    // tested, and an element lacking the attribute does not match even an empty value.
    for (const auto& [child_name, child] : node.children) {
        if (child_name != name)
            continue;
        const std::string* a = find_attribute(*child, attr);
        if (a && *a == value)
            return child;
    }
    for (const auto& c : node.children)
        if (auto hit = find_by_attribute(*c.second, name, attr, value))
            return hit;
    return nullptr;
}

int leading_int(const std::string& text) {
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value far inside long long, so a long run of digits
        // gives INT_MAX. "10a" goes 1, 10 and stops at the letter; "-1" gives 0.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

} // namespace vqm::applet
