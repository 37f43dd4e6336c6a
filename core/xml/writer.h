// Piecewise XML output.
//
// `jj::xml::writer` writes the declaration, tags, escaped text and raw text
// straight to a stream, without any white space of its own and without
// checking the order of the pieces. Characters that XML 1.0 does not allow in
// a document (control characters other than tab, line feed and carriage
// return; U+FFFE, U+FFFF and lone surrogates) are left out of everything it
// writes, so that a stored text can never make the file unreadable.
#pragma once

#include <ostream>
#include <string>

#include "core/xml/event.h"

namespace jj::xml {

// Appends `text` with "&", "<" and ">" as references; all other bytes as they are.
void escape_text(const std::string& text, std::string& out);
// Appends `text` with '"' as "&quot;"; all other bytes as they are.
void escape_attribute(const std::string& text, std::string& out);
// Appends `text` without the characters that XML 1.0 forbids in a document.
void drop_forbidden_chars(const std::string& text, std::string& out);

class writer {
public:
    explicit writer(std::ostream& out) : out_(out) {}

    // <?xml version="..." encoding="UTF-8"?>; the encoding is always UTF-8.
    writer& write_declaration(const event::xml_decl& decl);
    // "<name" and each attribute as ` name=` quote escaped-value quote, then ">".
    writer& start_tag(const event::start_element& element);
    writer& end_tag(const std::string& name);
    writer& write_text(const std::string& text);
    // Text that the caller has already escaped.
    writer& write_raw(const std::string& text);

private:
    std::ostream& out_;
};

} // namespace jj::xml
