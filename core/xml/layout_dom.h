// Layout documents: XML trees whose every node carries a `bat::node_state`.
//
// Built with `layout_parser<Stream>::dom_parser_ns` (UTF-8 forced, namespaces
// on) over a string stream for fragments made in memory or a file stream for
// layout files; copied and changed with the operations of `jj::xml::dom_t`.
#pragma once

#include <istream>
#include <memory>
#include <string>

#include "core/xml/dom.h"
#include "core/xml/dom_parser.h"
#include "core/xml/node_state.h"

namespace jj::xml {

using layout_node = dom_t<bat::node_state>;
using layout_pointer = std::shared_ptr<layout_node>;

template <class Stream> using layout_parser = dom_parser<Stream, layout_node>;

// Parses a layout document or fragment; `name` names the reading module.
template <class Stream>
layout_pointer parse_layout(Stream& input, const std::string& name = "bat") {
    auto builder = layout_parser<Stream>::dom_parser_ns(input, name);
    return builder.parse();
}

} // namespace jj::xml
