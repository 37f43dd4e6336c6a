/*
 * Resolves character references and predefined entities by parsing the text as the content of a
 * made-up root element and reading that element's text back.
 */
#include "core/xml/dom_search.h"

#include <sstream>

#include "core/xml/dom_parser.h"

namespace jj::xml {

const char* xml_default_encoding() {
    return "UTF-8";
}

} // namespace jj::xml

std::string xml_decode_text(const std::string& text) {
    std::istringstream in(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>") + text +
                          "</root>");
    jj::xml::dom_parser<std::istringstream, jj::xml::dom> builder(in, false, false);
    auto root = builder.parse();
    return root ? root->text() : text;
}
