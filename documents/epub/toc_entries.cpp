/*
 * Counts table of contents links by parsing the navigation document, from disk or from text held
 * in the package, and searching its nav elements for the one the package means.
 */
#include "documents/epub/toc_entries.h"

#include "core/xml/dom_parser.h"
#include "documents/epub/epub_xml.h"

#include <fstream>
#include <sstream>

namespace vqm::doc {

namespace {

const std::string xhtml_ns = "http://www.w3.org/1999/xhtml";
// Names are matched in expanded form, namespace, colon, local name, so the prefix a document
// chooses doesn't matter.
const std::string epub_type = "http://www.idpf.org/2007/ops:type";

std::shared_ptr<jj::xml::dom> parse_(std::istream& in) {
    jj::xml::dom_parser<std::istream, jj::xml::dom> parser(in, true, true, "toc_entries");
    return parser.parse();
}

} // namespace

std::size_t count_toc_entries(const package& p) {
    std::shared_ptr<jj::xml::dom> root;
    if (p.nav.is_file) {
        std::ifstream in(p.nav.document, std::ios::binary);
        if (!in)
            return 0;
        root = parse_(in);
    } else if (!p.nav.document.empty()) {
        std::istringstream in(p.nav.document);
        root = parse_(in);
    }
    // Root is still null here when the package has neither a file nor text.
    if (!root)
        return 0;
    for (const auto& nav : root->select_descendants(xhtml_ns + ":nav")) {
        // A given id is binding: with toc_id "n1", a nav of type "toc" but id "n2" is passed over,
        // and the result is 0 if no nav matches.
        const bool named =
            !p.nav.toc_id.empty() && applet::attribute_or_empty(*nav, "id") == p.nav.toc_id;
        const bool first_toc =
            p.nav.toc_id.empty() && applet::attribute_or_empty(*nav, epub_type) == "toc";
        if (named || first_toc)
            return nav->select_descendants(xhtml_ns + ":a").size();
    }
    return 0;
}

} // namespace vqm::doc
